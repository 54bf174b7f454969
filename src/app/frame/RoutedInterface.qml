import QtQuick
import Brontavela.Widgets
import Brontavela.Frame

// What the router shows: the shell while a tab is at the bottom of the stack, and every full-screen
// page above it, topmost last.
Item {
    id: routed
    required property AppRouter router
    objectName: "routedInterface"

    Loader {
        anchors.fill: parent
        active: routed.router.shellActive
        sourceComponent: AppShell { router: routed.router }
    }

    Repeater {
        model: routed.router.stack
        delegate: Loader {
            id: slot
            required property bool inShell
            required property string screen
            required property string pageKey
            required property int index
            anchors.fill: parent
            active: !inShell
            z: index + 1
            sourceComponent: Component {
                PlaceholderPage { screen: slot.screen }
            }
        }
    }
}
