import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Updates

// The update offer: the held release with its notes, the download's progress and the last failure.
// A tap outside does not close it, and nothing closes it while an installation runs.
Dialog {
    id: dialog
    objectName: "updateDialog"
    readonly property AppUpdates updates: AppUpdates
    readonly property bool busy: updates.installing
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 468, 468)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)
    padding: 24
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    background: Rectangle {
        color: AppColors.surface
        radius: 20
        border.color: AppColors.border
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    header: Text {
        leftPadding: 24
        rightPadding: 24
        topPadding: 20
        wrapMode: Text.Wrap
        text: I18n.tr("Ενημέρωση Brontavela")
        font.family: Theme.fontFamily
        font.pixelSize: 18
        font.bold: true
        color: AppColors.text
    }

    contentItem: Flickable {
        implicitWidth: 420
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 12

            component Line: Text {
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
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "updateCancelDownload"
            Layout.bottomMargin: 16
            visible: dialog.busy && !dialog.updates.hasFile
            text: I18n.tr("Διακοπή λήψης")
            onClicked: dialog.updates.cancelDownload()
        }
        TextButton {
            objectName: "updateLater"
            Layout.bottomMargin: 16
            Layout.rightMargin: dialog.updates.hasRelease || dialog.updates.error.length > 0 ? 0 : 24
            enabled: !dialog.busy
            text: I18n.tr("Αργότερα")
            onClicked: dialog.close()
        }
        GradientButton {
            objectName: "updateInstall"
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            visible: dialog.updates.hasRelease
            label: dialog.updates.hasFile ? I18n.tr("Εγκατάσταση") : I18n.tr("Ενημέρωση")
            handler: dialog.busy ? null : function() { dialog.updates.startInstall() }
        }
        GradientButton {
            objectName: "updateRetry"
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            visible: !dialog.updates.hasRelease && dialog.updates.error.length > 0
            label: I18n.tr("Ξανά")
            handler: dialog.updates.checking ? null : function() { dialog.updates.startCheck() }
        }
    }
}
