import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// A bold heading inside a company box.
Text {
    Layout.fillWidth: true
    color: AppColors.text
    font.pixelSize: 14
    font.weight: Font.Bold
    wrapMode: Text.Wrap
}
