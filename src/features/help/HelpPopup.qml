import QtQuick
import QtQuick.Controls

// The help assistant over the current screen: a dialog 520 wide at the centre right on windows of
// 700 pixels or more (a press outside closes it), else a page over the whole window.
Popup {
    id: popup
    objectName: "helpPopup"

    property var routeLabel: function (route) { return "" }
    /** Called with an answer's route after the help has closed. */
    signal navigate(string route)

    readonly property Item host: parent
    readonly property bool wide: host ? host.width >= 700 : false

    parent: Overlay.overlay
    modal: true
    padding: 0
    width: wide ? 520 : (host ? host.width : 0)
    height: wide ? (host ? host.height - 48 : 0) : (host ? host.height : 0)
    x: wide ? host.width - width - 24 : 0
    y: wide ? 24 : 0
    closePolicy: wide ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.CloseOnEscape
    background: Rectangle { radius: popup.wide ? 16 : 0; color: "transparent" }

    property string pendingRoute: ""

    /** Opens the help with a new conversation. */
    function show() {
        pendingRoute = ""
        page.restart()
        open()
    }

    contentItem: HelpPage {
        id: page
        clip: true
        radius: popup.wide ? 16 : 0
        showBack: !popup.wide
        routeLabel: popup.routeLabel
        onCloseRequested: popup.close()
        onRouteChosen: function (route) {
            popup.pendingRoute = route
            popup.close()
        }
    }
    onOpened: if (wide) page.focusField()

    onClosed: {
        const route = pendingRoute
        pendingRoute = ""
        if (route.length > 0)
            navigate(route)
    }
}
