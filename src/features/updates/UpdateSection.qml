import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Updates

// The settings card of the update channel: what happens on its own, and a check on request that
// ends in the update dialog, whatever the check found.
Glass {
    id: section
    objectName: "updateSection"
    readonly property AppUpdates updates: AppUpdates
    radius: 16
    padding: 20
    implicitWidth: 420
    implicitHeight: column.implicitHeight + 2 * padding

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 10

        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: I18n.tr("Ενημερώσεις εφαρμογής")
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.bold: true
            color: AppColors.text
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: I18n.tr("Αυτόματος έλεγχος σε κάθε άνοιγμα. Η εγκατάσταση ξεκινά όταν πατήσεις «Ενημέρωση».")
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: AppColors.textMuted
        }
        Button {
            id: checkButton
            objectName: "updateCheck"
            property bool awaiting: false
            enabled: !section.updates.checking && !section.updates.installing
            leftPadding: 14
            rightPadding: 16
            contentItem: Row {
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\ue923" // update
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 18
                    color: checkButton.enabled ? AppColors.accent : AppColors.textMuted
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: section.updates.checking ? I18n.tr("Έλεγχος…") : I18n.tr("Έλεγχος ενημερώσεων")
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    color: checkButton.enabled ? AppColors.text : AppColors.textMuted
                }
            }
            background: Rectangle {
                implicitHeight: 40
                radius: 10
                color: checkButton.hovered ? AppColors.tint(0.06) : "transparent"
                border.width: 1
                border.color: AppColors.border
            }
            onClicked: {
                awaiting = true
                section.updates.startCheck()
                // A check that could not start (one is running) still ends in the dialog.
                if (!section.updates.checking)
                    finish()
            }
            function finish() {
                awaiting = false
                dialog.open()
            }
            Connections {
                target: section.updates
                function onChanged() {
                    if (checkButton.awaiting && !section.updates.checking)
                        checkButton.finish()
                }
            }
        }
    }

    UpdateDialog {
        id: dialog
        parent: Overlay.overlay
    }
}
