import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Shell
import Brontavela.Team
import Brontavela.Settings

// The team's daily call goal per seller, as the day summary holds it; the owner changes it.
TeamCard {
    id: card
    objectName: "callGoalCard"
    signal snack(string text)
    padding: 12

    CallGoalModel {
        id: goal
        objectName: "callGoalModel"
        controller: ShellScope.maybeController
        onSnack: text => card.snack(text)
    }

    RowLayout {
        width: parent.width
        spacing: 14
        Text {
            textFormat: Text.PlainText
            text: "\ue153" // flag
            font.family: Theme.iconFontFamily
            font.pixelSize: 24
            color: AppColors.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: I18n.tr("Ημερήσιος στόχος κλήσεων")
                color: AppColors.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                objectName: "callGoalSubtitle"
                Layout.fillWidth: true
                text: goal.subtitle
                color: AppColors.textMuted
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
        TextButton {
            objectName: "callGoalChange"
            variant: "tonal"
            visible: goal.isOwner
            enabled: !goal.saving
            text: I18n.tr("Αλλαγή")
            onClicked: { goalField.text = String(goal.goal); goalDialog.open() }
        }
    }

    DialogFrame {
        id: goalDialog
        objectName: "goalDialog"
        title: I18n.tr("Ημερήσιος στόχος κλήσεων")
        bodyWidth: 320
        onOpened: goalField.forceActiveFocus()
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: goalField
                objectName: "goalField"
                Accessible.name: I18n.tr("Ημερήσιος στόχος κλήσεων")
                Layout.fillWidth: true
                placeholderText: "1–500"
                inputMethodHints: Qt.ImhDigitsOnly
                onAccepted: if (goal.goalValue(text) > 0) saveGoal.clicked()
            }
            Text {
                textFormat: Text.PlainText
                text: I18n.tr("κλήσεις")
                color: AppColors.textMuted
                font.pixelSize: 14
            }
        }
        actions: [
            TextButton {
                objectName: "goalCancel"
                text: I18n.tr("Άκυρο")
                onClicked: goalDialog.close()
            },
            TextButton {
                id: saveGoal
                objectName: "goalSave"
                variant: "filled"
                enabled: goal.goalValue(goalField.text) > 0
                text: I18n.tr("Αποθήκευση")
                onClicked: { goalDialog.close(); goal.save(goal.goalValue(goalField.text)) }
            }
        ]
    }
}
