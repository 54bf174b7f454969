import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A round icon button of the icon font, with its tooltip.
ToolButton {
    property string glyph
    property string tip
    property bool tipShown: true
    font.family: Theme.iconFontFamily
    font.pixelSize: 22
    text: glyph
    Accessible.name: tip
    ToolTip.visible: hovered && tip.length > 0 && tipShown
    ToolTip.text: tip
    ToolTip.delay: 500
}
