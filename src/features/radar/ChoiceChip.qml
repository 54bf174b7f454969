import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A rounded, checkable chip; an optional glyph stands before the text.
AbstractButton {
    id: chip
    property string glyph: ""
    property color glyphColor: AppColors.text
    checkable: true
    hoverEnabled: true
    implicitHeight: 34
    implicitWidth: row.implicitWidth + 24
    background: Rectangle {
        radius: 17
        color: chip.checked ? AppColors.withAlpha(AppColors.accent, 0.22) : (chip.hovered ? AppColors.tint(0.08) : "transparent")
        border.color: chip.checked ? AppColors.accent : AppColors.borderStrong
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            IconText {
                visible: chip.glyph.length > 0
                anchors.verticalCenter: parent.verticalCenter
                glyph: chip.glyph
                color: chip.glyphColor
                font.pixelSize: 18
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                color: chip.checked ? AppColors.accent : AppColors.text
                font.family: Theme.data.fontFamily
                font.pixelSize: 13
            }
        }
    }
}
