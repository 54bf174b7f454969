import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// The favourite star: filled amber when on, outlined otherwise.
ToolButton {
    id: star
    property bool on: false
    implicitWidth: 40
    implicitHeight: 40
    ToolTip.visible: hovered
    ToolTip.text: on ? I18n.tr("Αφαίρεση από αγαπημένα") : I18n.tr("Προσθήκη στα αγαπημένα")
    contentItem: Text {
        textFormat: Text.PlainText
        text: star.on ? "\ue838" : "\ue83a" // star, star_border
        font.family: "Material Icons"
        font.pixelSize: 24
        color: star.on ? "#F5B83D" : AppColors.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
