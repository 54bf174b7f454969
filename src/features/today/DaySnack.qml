import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A short message at the bottom of a page that goes away by itself.
Popup {
    id: snack
    objectName: "snackBar"
    property string text
    function show(message) {
        text = message
        open()
        timer.restart()
    }
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 24 : 0
    closePolicy: Popup.NoAutoClose
    padding: 14
    background: Rectangle { radius: 8; color: AppColors.light ? "#323232" : "#E5E7EB" }
    contentItem: Text {
        textFormat: Text.PlainText
        objectName: "snackText"
        text: snack.text
        color: AppColors.light ? "white" : "#111827"
        font.family: Theme.data.fontFamily
        font.pixelSize: 14
    }
    Timer { id: timer; interval: 4000; onTriggered: snack.close() }
}
