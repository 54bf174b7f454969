import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// The deal's four steps with the current one marked; all red when the deal was lost.
ColumnLayout {
    id: progress
    objectName: "stageProgress"
    /** 0..3, or -1 without a current step. */
    property int step: -1
    property bool lost: false
    Layout.fillWidth: true
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        Repeater {
            model: ["Ενδιαφέρον", "Προσφορά", "Διαπραγμ.", "Κλείσιμο"]
            Text {
                textFormat: Text.PlainText
                required property string modelData
                required property int index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: I18n.tr(modelData)
                horizontalAlignment: index === 0 ? Text.AlignLeft : index === 3 ? Text.AlignRight : Text.AlignHCenter
                font.pixelSize: 12
                font.weight: index === progress.step ? Font.Bold : Font.Normal
                color: index === progress.step ? AppColors.text : AppColors.textMuted
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            model: 4
            Rectangle {
                required property int index
                objectName: "stageBar_" + index
                readonly property bool filled: !progress.lost && index <= progress.step
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                height: 6
                radius: 3
                color: progress.lost ? "#55EF4444" : filled ? AppColors.accent : AppColors.track
                gradient: filled ? fill : null
                Gradient {
                    id: fill
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppColors.gradientFrom }
                    GradientStop { position: 1; color: AppColors.gradientTo }
                }
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        visible: progress.lost
        text: I18n.tr("Η ευκαιρία χάθηκε")
        color: "#E5484D"
        font.pixelSize: 12
    }
}
