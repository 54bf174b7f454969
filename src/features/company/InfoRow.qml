import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// A muted icon and a muted text on one row.
RowLayout {
    property string glyph
    property alias text: label.text
    property alias textColor: label.color
    Layout.fillWidth: true
    spacing: 10
    Text {
        textFormat: Text.PlainText
        Layout.alignment: Qt.AlignTop
        text: parent.glyph
        font.family: Theme.iconFontFamily
        font.pixelSize: 18
        color: AppColors.textMuted
    }
    Text {
        textFormat: Text.PlainText
        id: label
        Layout.fillWidth: true
        color: AppColors.textMuted
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
}
