import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets

// Asks for an optional note before a consequential action. The caller gives the texts; a confirm
// answers the note trimmed (possibly empty), any other way of closing answers nothing.
Dialog {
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

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 440, 440)
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (!answered) cancelled()
    background: Rectangle {
        color: AppColors.surface
        radius: 20
        border.color: AppColors.border
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    header: Label {
        textFormat: Text.PlainText
        objectName: "reasonTitle"
        text: dialog.title
        padding: 24
        bottomPadding: 0
        wrapMode: Text.Wrap
        font.pixelSize: 18
        font.weight: Font.Bold
        color: AppColors.text
    }
    contentItem: ColumnLayout {
        spacing: 14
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
    }
    footer: DialogButtonBox {
        padding: 16
        background: Item {}
        TextButton {
            objectName: "reasonCancel"
            text: I18n.tr("Άκυρο")
            onClicked: dialog.close()
        }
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
    }
}
