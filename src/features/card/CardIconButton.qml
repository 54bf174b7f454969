import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A round icon button with a tooltip that is also its accessible name.
ToolButton {
    id: button
    property string glyph
    property string tip
    property color glyphColor: AppColors.textMuted
    implicitWidth: 40
    implicitHeight: 40
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 600
    Accessible.name: tip
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.glyph
        font.family: Theme.iconFontFamily
        font.pixelSize: 22
        color: button.glyphColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
