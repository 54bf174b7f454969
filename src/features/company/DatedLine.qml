import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// A dated line of a record: the date in the 120-pixel column, the text and a document button.
RowLayout {
    id: line
    property string date
    property string text
    property string link
    signal openLink(string link)
    Layout.fillWidth: true
    spacing: 8
    Text {
        textFormat: Text.PlainText
        Layout.preferredWidth: 120
        Layout.alignment: Qt.AlignTop
        text: line.date
        color: AppColors.textMuted
        font.pixelSize: 13
    }
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: line.text
        color: AppColors.text
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    TextButton {
        visible: line.link.length > 0
        compact: true
        glyph: "\ue873" // description
        text: I18n.tr("Έγγραφο")
        onClicked: line.openLink(line.link)
    }
}
