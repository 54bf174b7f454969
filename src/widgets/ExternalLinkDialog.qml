import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// Asks before a link that a business declared about itself opens in the browser.
Dialog {
    id: dialog
    required property ExternalLinkOpener opener
    objectName: "externalLinkDialog"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    Connections {
        target: dialog.opener
        function onAskingChanged() {
            if (dialog.opener.asking)
                dialog.open()
        }
    }
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Any way of closing but the open button is a no.
    onClosed: opener.answer(false)
    padding: 24
    background: Rectangle {
        color: AppColors.surface
        radius: 20
        border.color: AppColors.border
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    header: RowLayout {
        spacing: 10
        Text {
            Layout.leftMargin: 24
            Layout.topMargin: 20
            text: "\ue89e" // open in browser
            font.family: "Material Icons"
            font.pixelSize: 24
            color: AppColors.accent
        }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 20
            Layout.fillWidth: true
            Layout.rightMargin: 24
            wrapMode: Text.Wrap
            text: I18n.tr("Άνοιγμα εξωτερικού site;")
            font.family: Theme.data.fontFamily
            font.pixelSize: 18
            font.bold: true
            color: AppColors.text
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        TextEdit {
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
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: I18n.tr("Το site το έχει δηλώσει η επιχείρηση και δεν ελέγχεται από το Brontavela. Θα ανοίξει στον browser σου, όπου σε προστατεύει το antivirus.")
            font.family: Theme.data.fontFamily
            font.pixelSize: 14
            color: AppColors.textMuted
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "externalLinkCancel"
            Layout.bottomMargin: 16
            flat: true
            text: I18n.tr("Άκυρο")
            contentItem: Text {
                textFormat: Text.PlainText
                text: parent.text
                font.family: Theme.data.fontFamily
                font.pixelSize: 14
                color: AppColors.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: dialog.close()
        }
        GradientButton {
            objectName: "externalLinkOpen"
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            label: I18n.tr("Άνοιγμα")
            handler: function() {
                dialog.opener.answer(true)
                dialog.close()
            }
        }
    }
}
