import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A short message floating at the bottom of its parent that goes away by itself; one that comes
// while another is shown waits its turn.
Popup {
    id: snack
    objectName: "snackBar"
    // Milliseconds a message stays; show() can give one message its own.
    property alias timeout: queue.timeout
    readonly property alias text: queue.text
    function show(message, timeoutMs) {
        queue.show(message, timeoutMs === undefined ? 0 : timeoutMs)
    }
    function dismiss() { queue.dismiss() }

    SnackQueue {
        id: queue
        onShowingChanged: showing ? snack.open() : snack.close()
    }

    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - Theme.data.spaceXl : 0
    width: parent ? Math.min(implicitWidth, parent.width - 2 * Theme.data.spaceL) : implicitWidth
    closePolicy: Popup.NoAutoClose
    leftPadding: Theme.data.spaceL
    rightPadding: Theme.data.spaceL
    topPadding: Theme.data.spaceM
    bottomPadding: Theme.data.spaceM
    // Floating: a soft shadow lifts it off cards of nearly its own colour in the dark theme.
    background: Item {
        SoftShadow {
            anchors.fill: parent
            radius: Theme.data.snackBarRadius
            offsetY: 3
            blur: 12
            color: Qt.rgba(0, 0, 0, AppColors.light ? 0.22 : 0.45)
        }
        Rectangle {
            objectName: "snackGround"
            anchors.fill: parent
            radius: Theme.data.snackBarRadius
            color: Theme.data.snackBarBackground
        }
    }
    contentItem: Text {
        textFormat: Text.PlainText
        objectName: "snackText"
        // Read out as it appears: often the only word on how the work ended.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
        text: queue.text
        wrapMode: Text.Wrap
        color: Theme.data.snackBarText
        font.family: Theme.data.fontFamily
        font.pixelSize: Theme.data.bodySize
    }
}
