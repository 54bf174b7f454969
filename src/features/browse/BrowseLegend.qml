// The map's legend of lead colours.
import QtQuick
import Brontavela.Widgets

Glass {
    radius: 999
    width: legendRow.implicitWidth + 32
    height: legendRow.implicitHeight + 18
    Row {
        id: legendRow
        x: 16
        y: 9
        spacing: 14
        Repeater {
            model: [["Ανοιχτό", "#9AA0AE"], ["Πελάτης", "#2FBF71"], ["Απόρριψη", "#E5484D"], ["Νέα", "#F5B83D"]]
            Row {
                required property var modelData
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 9
                    height: 9
                    radius: 4.5
                    color: parent.modelData[1]
                }
                Text {
                    textFormat: Text.PlainText
                    text: I18n.tr(parent.modelData[0])
                    font.pixelSize: 12
                    color: AppColors.textMuted
                }
            }
        }
    }
}
