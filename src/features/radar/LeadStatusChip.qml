import QtQuick
import Brontavela.Widgets

// A lead's status as a rounded chip in the status's colour.
Rectangle {
    id: chip
    required property string label
    required property color tone
    implicitWidth: text.implicitWidth + 20
    implicitHeight: text.implicitHeight + 8
    radius: 20
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.15)
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.6)
    Text {
        textFormat: Text.PlainText
        id: text
        anchors.centerIn: parent
        text: chip.label
        color: chip.tone
        font.family: Theme.data.fontFamily
        font.pixelSize: 12
        font.weight: 600
    }
}
