import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// A label in the muted colour in a 120-pixel column, then a selectable value.
RowLayout {
    property alias label: labelText.text
    property alias value: valueText.text
    Layout.fillWidth: true
    spacing: 8
    Text {
        textFormat: Text.PlainText
        id: labelText
        Layout.preferredWidth: 120
        Layout.alignment: Qt.AlignTop
        color: AppColors.textMuted
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    TextEdit {
        textFormat: TextEdit.PlainText
        id: valueText
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        color: AppColors.text
        font.pixelSize: 13
        wrapMode: TextEdit.Wrap
    }
}
