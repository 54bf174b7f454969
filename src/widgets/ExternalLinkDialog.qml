import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// Asks before a link that a business declared about itself opens in the browser.
DialogFrame {
    id: dialog
    required property ExternalLinkOpener opener
    objectName: "externalLinkDialog"
    bodyWidth: 372
    dismissOnOutside: true
    glyph: "\ue89e" // open_in_new
    title: I18n.tr("Άνοιγμα εξωτερικού site;")
    Connections {
        target: dialog.opener
        function onAskingChanged() {
            if (dialog.opener.asking)
                dialog.open()
        }
    }
    // Any way of closing but the open button is a no.
    onClosed: opener.answer(false)
    bodySpacing: 12
    TextEdit {
        textFormat: TextEdit.PlainText
        objectName: "externalLinkTarget"
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        text: dialog.opener.target
        font.family: Theme.data.fontFamily
        font.pointSize: 18
        font.weight: 600
        color: AppColors.text
    }
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: I18n.tr("Το site το έχει δηλώσει η επιχείρηση και δεν ελέγχεται από το Brontavela. Θα ανοίξει στον browser σου, όπου σε προστατεύει το antivirus.")
        font.family: Theme.data.fontFamily
        font.pixelSize: 14
        color: AppColors.textMuted
    }

    actions: [
        Button {
            id: cancelButton
            objectName: "externalLinkCancel"
            flat: true
            text: I18n.tr("Άκυρο")
            contentItem: Text {
                textFormat: Text.PlainText
                text: cancelButton.text
                font.family: Theme.data.fontFamily
                font.pixelSize: 14
                color: AppColors.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: dialog.close()
        },
        GradientButton {
            objectName: "externalLinkOpen"
            label: I18n.tr("Άνοιγμα")
            handler: function() {
                dialog.opener.answer(true)
                dialog.close()
            }
        }
    ]
}
