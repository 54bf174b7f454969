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
        Button {
            objectName: "reasonCancel"
            flat: true
            text: I18n.tr("Άκυρο")
            contentItem: Text {
                textFormat: Text.PlainText
                text: parent.text
                font.pixelSize: 14
                color: AppColors.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: dialog.close()
        },
        Button {
            id: confirm
            objectName: "reasonConfirm"
            text: dialog.confirmLabel
            highlighted: true
            // The style writes a highlighted button in its theme's own text colour when one is
            // given: the inverted theme's is the one that reads on the accent.
            Material.theme: Theme.data.light ? Material.Dark : Material.Light
            Material.foreground: Theme.data.onPrimary
            palette.button: dialog.danger ? "#E5484D" : AppColors.accent
            palette.buttonText: "white"
            background: Rectangle {
                implicitHeight: 40
                implicitWidth: 96
                radius: 10
                color: dialog.danger ? "#E5484D" : AppColors.accent
            }
            contentItem: Text {
                textFormat: Text.PlainText
                text: confirm.text
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                dialog.answered = true
                dialog.close()
                dialog.confirmed(note.text.trim())
            }
        }
    ]
}
