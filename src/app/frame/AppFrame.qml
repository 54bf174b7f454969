import QtQuick
import Brontavela.Widgets
import Brontavela.Frame

// Follows the start-up: nothing until it ends, then the application, or the view that says why not.
Item {
    id: frame
    required property StartupSequence startup
    /** The root view; present once the backend client runs. */
    property BrontavelaApp app: null
    objectName: "appFrame"

    Loader {
        id: missing
        anchors.fill: parent
        active: frame.startup.state === StartupSequence.MissingConfig
        sourceComponent: MissingConfigView {}
    }
    Loader {
        anchors.fill: parent
        active: frame.startup.state === StartupSequence.Failed
        sourceComponent: StartFailureView {
            message: frame.startup.failureMessage
            onRetry: frame.startup.retry()
        }
    }
    // Built anew on every settings revision; the router, and with it the location, stays. The
    // interface as it was lies on top for 200 ms and fades out (linear): a palette, light-mode or
    // language change blends into the new look instead of jumping.
    Item {
        id: routed
        objectName: "routedLoader"
        anchors.fill: parent
        readonly property bool wanted: frame.startup.state === StartupSequence.App && frame.app !== null
        readonly property int revision: frame.app ? frame.app.revision : 0
        property Item current: null

        function rebuild() {
            const old = current
            current = wanted ? routedComponent.createObject(live, { router: frame.app.router }) : null
            if (!old)
                return
            if (!wanted) {
                old.destroy()
                return
            }
            old.parent = leaving
            old.enabled = false
            fadeOut.createObject(old, { target: old })
        }
        onWantedChanged: rebuild()
        onRevisionChanged: if (wanted) rebuild()
        Component.onCompleted: if (wanted) rebuild()

        Item { id: live; anchors.fill: parent }
        Item { id: leaving; anchors.fill: parent }

        Component {
            id: routedComponent
            RoutedInterface { anchors.fill: parent }
        }
        Component {
            id: fadeOut
            NumberAnimation {
                property: "opacity"
                from: 1
                to: 0
                duration: 200
                easing.type: Easing.Linear
                running: true
                onFinished: target.destroy()
            }
        }
    }
}
