import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// The one chip of every screen: a stadium holding a leading mark (a dot or a glyph, or the check
// of a selected filter chip), the label and a trailing mark (clear, or the drop-down arrow of a
// chip that opens a menu). Three looks:
// - plain: the theme's chip colours, for choices and filters on a page or in a dialog;
// - `glass`: the translucent, shadowed card of the chips that float over the map;
// - `tone`: a read-only chip filled and written in a status colour.
// A chip that only shows (`interactive` false; every toned chip) takes no press, focus or hover.
AbstractButton {
    id: chip
    // The selected look. It follows `checked`; a chip that shows a state it does not own (the
    // map's filter chips: a tap sends an edit and the new filters come back) binds it instead.
    property bool active: checked
    property bool glass: false
    property color tone: "transparent"
    /** A toned chip's ground: the tone at this alpha, bordered by the tone unless turned off. */
    property real toneAlpha: 0.15
    property bool toneBorder: true
    property string glyph: ""
    property color glyphColor: toned ? tone : glass ? (active ? AppColors.text : AppColors.textMuted) : AppColors.text
    property color dot: "transparent"
    // A selected chip shows a check in its leading mark's place, so toggling keeps its width and the
    // chips of a group do not flow onto other rows under the pointer.
    property bool showCheck: false
    property bool clearable: false
    property string clearName: "chipClear"
    property string clearTooltip: ""
    property bool dropdown: false
    property string tooltip: ""
    // Longer labels are cut with an ellipsis; the chips over the map cut theirs by default.
    // (Qt 6.4's qmllint takes Number for the function and misses its constants.)
    property real labelMaxWidth: glass ? Theme.data.chipLabelMaxWidth : Number.POSITIVE_INFINITY // qmllint disable type
    signal cleared()

    readonly property bool toned: tone.a > 0
    property bool interactive: !toned
    readonly property bool hasLead: dot.a > 0 || glyph.length > 0 || (showCheck && active)

    // A chip that only shows lets presses through to what it lies on (a row that opens).
    enabled: interactive
    hoverEnabled: interactive
    opacity: enabled || !interactive ? 1 : 0.5
    focusPolicy: interactive ? Qt.StrongFocus : Qt.NoFocus
    font.family: Theme.data.fontFamily
    font.pixelSize: !interactive ? Theme.data.captionSize : Theme.data.chipLabelSize
    font.weight: !interactive ? 600 : Font.Normal
    leftPadding: Theme.data.spaceM
    rightPadding: Theme.data.spaceM
    topPadding: !interactive ? Theme.data.spaceXs : 0
    bottomPadding: !interactive ? Theme.data.spaceXs : 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: !interactive ? implicitContentHeight + topPadding + bottomPadding : Theme.data.chipHeight

    Accessible.role: !interactive ? Accessible.StaticText : (checkable ? Accessible.CheckBox : Accessible.Button)
    Accessible.name: text
    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 500
    Keys.onDeletePressed: if (clearable) chip.cleared()

    background: Item {
        implicitHeight: Theme.data.chipHeight
        Glass {
            visible: chip.glass
            anchors.fill: parent
            radius: height / 2
            color: chip.active ? Theme.data.chipGlassSelected : Theme.data.chipGlass
        }
        Rectangle {
            visible: !chip.glass
            anchors.fill: parent
            radius: height / 2
            color: chip.toned ? AppColors.withAlpha(chip.tone, chip.toneAlpha) : Theme.data.chip
            border.color: chip.toned ? AppColors.withAlpha(chip.tone, 0.6) : Theme.data.chipBorder
            border.width: chip.toned && !chip.toneBorder ? 0 : 1
            Rectangle {
                visible: !chip.toned
                anchors.fill: parent
                radius: parent.radius
                color: chip.active ? Theme.data.chipSelected : (chip.hovered && chip.interactive ? AppColors.tint(0.06) : "transparent")
            }
        }
        // Where the keyboard is.
        Rectangle {
            visible: chip.visualFocus
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: AppColors.accent
        }
    }

    contentItem: RowLayout {
        spacing: Theme.data.chipSpacing
        Item {
            visible: chip.hasLead
            implicitWidth: chip.glass ? Theme.data.chipGlassIconSize
                                      : chip.interactive ? Theme.data.chipIconSize : Theme.data.chipCompactIconSize
            implicitHeight: implicitWidth
            Text {
                textFormat: Text.PlainText
                objectName: "chipCheck"
                visible: chip.showCheck && chip.active
                anchors.centerIn: parent
                text: "\ue5ca" // check
                font.family: Theme.iconFontFamily
                font.pixelSize: Theme.data.chipIconSize
                color: AppColors.text
            }
            Rectangle {
                objectName: "chipDot"
                visible: chip.dot.a > 0 && !(chip.showCheck && chip.active)
                anchors.centerIn: parent
                // The chips over the map carry a smaller dot.
                width: chip.glass ? 9 : Theme.data.chipDotSize
                height: width
                radius: width / 2
                color: chip.dot
            }
            Text {
                textFormat: Text.PlainText
                visible: chip.dot.a === 0 && chip.glyph.length > 0 && !(chip.showCheck && chip.active)
                anchors.centerIn: parent
                text: chip.glyph
                font.family: Theme.iconFontFamily
                font.pixelSize: parent.implicitWidth
                color: chip.glyphColor
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "chipLabel"
            text: chip.text
            font: chip.font
            color: chip.toned ? chip.tone : AppColors.text
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.maximumWidth: chip.labelMaxWidth
        }
        // Takes the press for itself, so clearing does not also run the chip's own action.
        AbstractButton {
            id: clearButton
            objectName: chip.clearName
            visible: chip.clearable
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            implicitWidth: Theme.data.chipIconSize
            implicitHeight: Theme.data.chipIconSize
            Accessible.name: chip.clearTooltip.length > 0 ? chip.clearTooltip : I18n.tr("Καθαρισμός")
            ToolTip.visible: hovered && chip.clearTooltip.length > 0
            ToolTip.text: chip.clearTooltip
            contentItem: Text {
                textFormat: Text.PlainText
                text: "\ue5cd" // close
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.iconFontFamily
                font.pixelSize: chip.glass ? 15 : Theme.data.chipGlassIconSize
                color: clearButton.hovered || (chip.active && !chip.glass) ? AppColors.text : AppColors.textMuted
            }
            onClicked: chip.cleared()
        }
        Text {
            textFormat: Text.PlainText
            visible: !chip.clearable && chip.dropdown
            text: "\ue5cf" // expand more
            font.family: Theme.iconFontFamily
            font.pixelSize: chip.glass ? Theme.data.chipGlassIconSize : Theme.data.chipIconSize
            color: chip.active ? AppColors.text : AppColors.textMuted
        }
    }
}
