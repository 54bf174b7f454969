import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// The pill-shaped chip of the map's chip bar.
Glass {
    id: chip
    property string label
    property bool active: false
    property string glyph: ""
    property color dot: "transparent"
    property bool clearable: false
    property bool dropdown: false
    property string tooltip: ""
    signal tapped()
    signal cleared()
    Accessible.role: Accessible.Button
    Accessible.name: label

    readonly property color strong: AppColors.light ? "#111827" : "#ffffff"
    radius: 999
    height: 36
    width: row.implicitWidth + 24
    color: active ? Qt.tint(AppColors.withAlpha(AppColors.surface, 0.98), AppColors.withAlpha(AppColors.accent, 0.28))
                  : AppColors.withAlpha(AppColors.surface, 0.98)

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && tooltip.length > 0
    ToolTip.text: tooltip
    MouseArea { anchors.fill: parent; onClicked: chip.tapped() }

    RowLayout {
        id: row
        x: 12
        height: chip.height
        spacing: 6
        Rectangle {
            visible: chip.dot.a > 0
            width: 9
            height: 9
            radius: 4.5
            color: chip.dot
        }
        Text {
            textFormat: Text.PlainText
            visible: chip.dot.a === 0 && chip.glyph.length > 0
            text: chip.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: 17
            color: chip.active ? chip.strong : AppColors.textMuted
        }
        Text {
            textFormat: Text.PlainText
            objectName: "chipLabel"
            text: chip.label
            font.pixelSize: 13
            color: AppColors.text
            elide: Text.ElideRight
            Layout.maximumWidth: 220
        }
        Text {
            objectName: "chipClear"
            visible: chip.clearable
            text: "\ue5cd" // close
            font.family: Theme.iconFontFamily
            font.pixelSize: 15
            color: AppColors.textMuted
            // Takes the press for itself, so clearing does not also open the chip's dialog.
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                onClicked: chip.cleared()
            }
        }
        Text {
            visible: !chip.clearable && chip.dropdown
            text: "\ue5cf" // expand more
            font.family: Theme.iconFontFamily
            font.pixelSize: 17
            color: AppColors.textMuted
        }
    }
}
