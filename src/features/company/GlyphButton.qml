import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A button with an icon-font glyph before its label; `busy` shows a small progress circle instead.
Button {
    font.capitalization: Font.MixedCase
    id: button
    property string glyph
    property bool busy: false
    Accessible.name: text
    contentItem: Row {
        spacing: 6
        BusyIndicator {
            visible: button.busy
            running: visible
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 18
            implicitHeight: 18
        }
        Text {
            textFormat: Text.PlainText
            visible: !button.busy && button.glyph.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: button.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: 18
            color: button.highlighted ? AppColors.accent : AppColors.text
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: button.highlighted ? AppColors.accent : AppColors.text
        }
    }
}
