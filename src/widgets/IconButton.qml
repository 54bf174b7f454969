import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// The icon button of every screen: a glyph of the icon font in a round touch target, with its
// tooltip as its accessible name. A toggle (the favourite star) binds `checked` and gives the
// glyph, colour and tooltip of its checked state; "filled" puts it on the accent ground.
// Plain rectangles only: the software renderer draws no shader effects.
AbstractButton {
    id: button
    property string glyph
    property string tip
    /** Off while something the tooltip would cover is shown (a menu the button opened). */
    property bool tipShown: true
    property color glyphColor: filled ? Theme.data.buttonFillLabel : Theme.data.iconButtonGlyph
    property string checkedGlyph: glyph
    property color checkedColor: glyphColor
    property string checkedTip: tip
    property bool filled: false
    /** A smaller button for a line of text or a dense row. */
    property bool compact: false
    readonly property string shownTip: checked ? checkedTip : tip
    readonly property color shownColor: checked ? checkedColor : glyphColor

    implicitWidth: compact ? Theme.data.buttonCompactHeight : Theme.data.touchTarget
    implicitHeight: implicitWidth
    padding: 0
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : Theme.data.buttonDisabledOpacity
    Accessible.role: Accessible.Button
    Accessible.name: shownTip
    ToolTip.visible: hovered && shownTip.length > 0 && tipShown
    ToolTip.text: shownTip
    ToolTip.delay: 500

    background: Rectangle {
        radius: width / 2
        color: button.filled ? Theme.data.buttonFill : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: button.shownColor
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.filled ? Theme.data.buttonFillLayer : button.shownColor
            opacity: button.down ? Theme.data.buttonPressedLayer : button.hovered ? Theme.data.buttonHoverLayer : 0
        }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        text: button.checked ? button.checkedGlyph : button.glyph
        font.family: Theme.iconFontFamily
        font.pixelSize: button.compact ? Theme.data.iconSizeSmall : Theme.data.iconSize
        color: button.shownColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
