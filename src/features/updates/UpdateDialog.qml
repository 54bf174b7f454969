import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Updates

// The update offer: the held release with its notes, the download's progress and the last failure.
// A tap outside does not close it, and nothing closes it while an installation runs.
DialogFrame {
    id: dialog
    objectName: "updateDialog"
    readonly property AppUpdates updates: AppUpdates
    readonly property bool busy: updates.installing
    bodyWidth: 420
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    title: I18n.tr("Ενημέρωση Brontavela")

    bodySpacing: 12

    component Line: Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 14
        color: AppColors.text
    }

    Line {
        objectName: "updateVersion"
        visible: dialog.updates.hasRelease
        text: I18n.trf("Νέα έκδοση {0}", [dialog.updates.version])
        font.bold: true
    }
    Line {
        objectName: "updateNotes"
        visible: dialog.updates.hasRelease
        text: I18n.isEnglish ? dialog.updates.notesEn : dialog.updates.notes
        textFormat: Text.PlainText
    }
    Line {
        visible: dialog.updates.hasRelease
        text: I18n.tr("Αποθήκευσε πρώτα τις αλλαγές σου. Η εφαρμογή θα κλείσει και θα ανοίξει ξανά μετά την εγκατάσταση.")
        color: AppColors.textMuted
    }
    Line {
        objectName: "updateLatest"
        visible: !dialog.updates.hasRelease && dialog.updates.error.length === 0
        text: I18n.tr("Έχεις την τελευταία έκδοση.")
    }
    ProgressBar {
        objectName: "updateProgress"
        Layout.fillWidth: true
        Material.accent: Theme.data.primary
        visible: dialog.busy
        from: 0
        to: 1
        value: dialog.updates.progress
        // Once the installer is held, what is left is its last check and its start.
        indeterminate: dialog.updates.hasFile
    }
    Line {
        objectName: "updateProgressText"
        visible: dialog.busy
        text: I18n.trf("Λήψη ενημέρωσης: {0}%", [Math.round(dialog.updates.progress * 100)])
        color: AppColors.textMuted
    }
    Line {
        objectName: "updateError"
        visible: dialog.updates.error.length > 0
        text: dialog.updates.error
        color: "#E5484D"
    }

    actions: [
        TextButton {
            objectName: "updateCancelDownload"
            visible: dialog.busy && !dialog.updates.hasFile
            text: I18n.tr("Διακοπή λήψης")
            onClicked: dialog.updates.cancelDownload()
        },
        TextButton {
            objectName: "updateLater"
            enabled: !dialog.busy
            text: I18n.tr("Αργότερα")
            onClicked: dialog.close()
        },
        GradientButton {
            objectName: "updateInstall"
            visible: dialog.updates.hasRelease
            label: dialog.updates.hasFile ? I18n.tr("Εγκατάσταση") : I18n.tr("Ενημέρωση")
            handler: dialog.busy ? null : function() { dialog.updates.startInstall() }
        },
        GradientButton {
            objectName: "updateRetry"
            visible: !dialog.updates.hasRelease && dialog.updates.error.length > 0
            label: I18n.tr("Ξανά")
            handler: dialog.updates.checking ? null : function() { dialog.updates.startCheck() }
        }
    ]
}
