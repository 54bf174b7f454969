import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// The page's snack bar: one line at the bottom for four seconds.
Popup {
    id: snack
    objectName: "snackBar"
    property string text
    function show(message) {
        text = message
        open()
        timer.restart()
    }
    x: (parent.width - width) / 2
    y: parent.height - height - 24
    closePolicy: Popup.NoAutoClose
    padding: 14
    background: Rectangle { radius: 8; color: AppColors.light ? "#323232" : "#E5E7EB" }
    contentItem: Text {
        textFormat: Text.PlainText
        objectName: "snackText"
        // Read out as it appears: it is the only word on how the work ended.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
        text: snack.text
        color: AppColors.light ? "white" : "#111827"
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
    Timer { id: timer; interval: 4000; onTriggered: snack.close() }
}
