import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// An outlined button with an optional leading glyph, for the tabs' actions.
Button {
    id: button
    property string glyph: ""
    property color tone: AppColors.text
    implicitHeight: 40
    leftPadding: 14
    rightPadding: 14
    background: Rectangle {
        radius: 10
        color: button.down ? AppColors.tint(0.08) : AppColors.tint(0.04)
        border.width: 1
        border.color: AppColors.border
        opacity: button.enabled ? 1 : 0.5
    }
    contentItem: RowLayout {
        spacing: 8
        Text {
            textFormat: Text.PlainText
            visible: button.glyph.length > 0
            text: button.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: 18
            color: button.tone
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: button.text
            color: button.tone
            font.pixelSize: 13
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
    }
}
