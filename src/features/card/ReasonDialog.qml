import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets

// Asks for an optional note before a consequential action. The caller gives the texts; a confirm
// answers the note trimmed (possibly empty), any other way of closing answers nothing.
DialogFrame {
    id: dialog
    objectName: "reasonDialog"
    property string message: ""
    property string confirmLabel: ""
    property bool danger: false
    /** The size the note's column takes. */
    property int noteLimit: 1000
    /** The user confirmed, with the trimmed note. */
    signal confirmed(string note)
    /** Cancelled or dismissed. */
    signal cancelled()

    /** Opens with these texts and an empty note. */
    function ask(title, message, confirmLabel, danger) {
        dialog.title = title
        dialog.message = message
        dialog.confirmLabel = confirmLabel
        dialog.danger = danger
        note.text = ""
        answered = false
        open()
        note.forceActiveFocus()
    }
    property bool answered: false

    bodyWidth: 392
    bodySpacing: 14
    titleName: "reasonTitle"
    dismissOnOutside: true
    onClosed: if (!answered) cancelled()
    Text {
        textFormat: Text.PlainText
        objectName: "reasonMessage"
        Layout.fillWidth: true
        Layout.preferredWidth: 380
        text: dialog.message
        wrapMode: Text.Wrap
        color: AppColors.text
        font.pixelSize: 14
    }
    TextField {
        id: note
        objectName: "reasonNote"
        Layout.fillWidth: true
        placeholderText: I18n.tr("Σημείωση (προαιρετικά)")
        color: AppColors.text
        placeholderTextColor: AppColors.textMuted
        onAccepted: confirm.clicked()
    }
    TextLimit { objectName: "reasonNoteCount"; Layout.fillWidth: true; field: note; maximum: dialog.noteLimit }
    actions: [
        TextButton {
            objectName: "reasonCancel"
            text: I18n.tr("Άκυρο")
            onClicked: dialog.close()
        },
        TextButton {
            id: confirm
            objectName: "reasonConfirm"
            variant: dialog.danger ? "danger" : "filled"
            text: dialog.confirmLabel
            onClicked: {
                dialog.answered = true
                dialog.close()
                dialog.confirmed(note.text.trim())
            }
        }
    ]
}
