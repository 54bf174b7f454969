import QtQuick
import Brontavela.Widgets

// Stands in for a screen of another part of the application until it exists: its name, nothing else.
Rectangle {
    id: page
    required property string screen
    objectName: "page:" + screen
    color: AppColors.background

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: page.screen
        color: AppColors.text
        font.family: Theme.data.fontFamily
        font.pixelSize: 20
    }
}
