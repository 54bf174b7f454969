import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brontavela.Widgets

// The text button of every screen, in four variants:
//   "text"      the label in the accent on no ground (the quiet actions, a dialog's cancel),
//   "outlined"  the same inside a thin frame,
//   "tonal"     a faint accent ground under the text colour,
//   "filled"    the accent ground under the theme's text-on-accent colour (the main action),
//   "danger"    the same on the theme's danger ground, for an action that cannot be undone.
// Every colour comes from the theme, so each variant reads in both themes on its own. The ground
// is plain rectangles: the software renderer draws no shader effects.
Button {
    id: button
    property string variant: "text"
    /** An icon-font glyph before the label. */
    property string glyph: ""
    /** Shows a small progress circle in the glyph's place. */
    property bool busy: false
    /** A shorter button with smaller type, for actions inside a line of text or a list row. */
    property bool compact: false
    /** Qt.AlignHCenter, or Qt.AlignLeft for a wide button that reads like a list entry. */
    property int alignment: Qt.AlignHCenter
    readonly property bool danger: variant === "danger"
    readonly property bool filled: variant === "filled" || danger
    readonly property bool tonal: variant === "tonal"
    /** The label's colour; a text or outlined button may be given a state colour instead. */
    property color tone: danger ? Theme.data.buttonDangerLabel : filled ? Theme.data.buttonFillLabel : tonal ? Theme.data.buttonTonalLabel
                              : active ? Theme.data.buttonLabelActive : Theme.data.buttonLabel
    readonly property bool active: down || hovered

    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    topPadding: 0
    bottomPadding: 0
    leftPadding: compact ? Theme.data.spaceS : Theme.data.buttonPadding
    rightPadding: leftPadding
    implicitHeight: compact ? Theme.data.buttonCompactHeight : Theme.data.buttonHeight
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    font.family: Theme.data.fontFamily
    font.pixelSize: compact ? Theme.data.captionSize : Theme.data.bodySize
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase
    opacity: enabled ? 1 : Theme.data.buttonDisabledOpacity
    Accessible.name: text

    background: Rectangle {
        radius: Theme.data.buttonRadius
        color: button.danger ? Theme.data.buttonDangerFill : button.filled ? Theme.data.buttonFill : button.tonal ? Theme.data.buttonTonalFill : "transparent"
        border.width: button.visualFocus ? 2 : button.variant === "outlined" ? 1 : 0
        border.color: button.visualFocus ? button.tone : Theme.data.outlinedButtonBorder
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.danger ? Theme.data.buttonDangerLayer : button.filled ? Theme.data.buttonFillLayer : button.tone
            opacity: button.down ? Theme.data.buttonPressedLayer : button.hovered ? Theme.data.buttonHoverLayer : 0
        }
    }

    contentItem: Item {
        // From the label's own width: the row's follows the width it is given, which follows this.
        implicitWidth: row.leading + label.implicitWidth
        implicitHeight: Math.max(lead.height, label.implicitHeight)
        Row {
            id: row
            spacing: button.compact ? Theme.data.spaceXs : Theme.data.spaceS
            x: button.alignment === Qt.AlignLeft ? 0 : Math.max(0, (parent.width - width) / 2)
            anchors.verticalCenter: parent.verticalCenter
            readonly property real leading: lead.visible ? lead.width + spacing : 0
            Item {
                id: lead
                visible: button.busy || button.glyph.length > 0
                width: button.compact ? Theme.data.iconSizeSmall - Theme.data.spaceXs : Theme.data.iconSizeSmall
                height: width
                anchors.verticalCenter: parent.verticalCenter
                // Made only while busy: most buttons never are, and a screen holds many.
                Loader {
                    anchors.fill: parent
                    active: button.busy
                    sourceComponent: BusyIndicator {
                        running: true
                        padding: 0
                        Material.accent: button.tone
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: !button.busy
                    text: button.glyph
                    font.family: Theme.iconFontFamily
                    font.pixelSize: lead.width
                    color: button.tone
                }
            }
            Text {
                id: label
                textFormat: Text.PlainText
                visible: text.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(0, button.availableWidth - row.leading))
                text: button.text
                font: button.font
                color: button.tone
                elide: Text.ElideRight
            }
        }
    }
}
