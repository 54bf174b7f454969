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
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: I18n.tr("Ενημερώσεις εφαρμογής")
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.bold: true
            color: AppColors.text
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: I18n.tr("Αυτόματος έλεγχος σε κάθε άνοιγμα. Η εγκατάσταση ξεκινά όταν πατήσεις «Ενημέρωση».")
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: AppColors.textMuted
        }
        TextButton {
            id: checkButton
            objectName: "updateCheck"
            property bool awaiting: false
            variant: "outlined"
            enabled: !section.updates.checking && !section.updates.installing
            glyph: "\ue923" // update
            text: section.updates.checking ? I18n.tr("Έλεγχος…") : I18n.tr("Έλεγχος ενημερώσεων")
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
