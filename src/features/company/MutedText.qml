import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// Secondary text of the company boxes: muted, wrapping, hidden when empty.
Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    visible: text.length > 0
    color: AppColors.textMuted
    font.pixelSize: 12
    wrapMode: Text.Wrap
}
