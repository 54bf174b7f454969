import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Radar

// One new company in full, with the team's status, favourite mark and note. Nothing is sent
// before "Αποθήκευση"; however it closes, the model says finished and the page reloads.
DialogFrame {
    id: dialog
    objectName: "leadDialogPopup"
    required property LeadDialogModel model
    required property ExternalLinkOpener opener
    bodyWidth: 560
    onClosed: model.cancel()
    title: dialog.model.name
    titleTrailing: [
        IconButton {
            objectName: "leadDialogStar"
            checked: dialog.model.favorite
            glyph: "\ue83a" // star_border
            checkedGlyph: "\ue838" // star
            checkedColor: "#F5B83D"
            tip: I18n.tr("Προσθήκη στα αγαπημένα")
            checkedTip: I18n.tr("Αφαίρεση από αγαπημένα")
            onClicked: dialog.model.favorite = !dialog.model.favorite
        }
    ]

    ColumnLayout {
        id: content
        objectName: "leadDialog"
        Layout.fillWidth: true
        spacing: 10

        Text {
            textFormat: Text.PlainText
            visible: dialog.model.matchReason.length > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: I18n.trf("Βρέθηκε από: {0}", [dialog.model.matchReason])
            color: AppColors.accent
            font.family: Theme.data.fontFamily
            font.pixelSize: 13
        }
        Repeater {
            model: dialog.model.rows
            delegate: Row {
                id: dataRow
                required property var modelData
                Layout.fillWidth: true
                spacing: 8
                Row {
                    width: 110
                    spacing: 6
                    IconText { glyph: dataRow.modelData.icon; color: AppColors.textMuted; font.pixelSize: 16 }
                    Text {
                        textFormat: Text.PlainText
                        width: 110 - 22
                        text: dataRow.modelData.label
                        wrapMode: Text.Wrap
                        color: AppColors.textMuted
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 13
                    }
                }
                TextEdit {
                    textFormat: TextEdit.PlainText
                    width: dataRow.width - 118
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: dataRow.modelData.value
                    color: AppColors.text
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 14
                }
            }
        }
        ItemDelegate {
            objectName: "leadEmail"
            visible: dialog.model.email.length > 0
            Layout.fillWidth: true
            onClicked: dialog.opener.open(dialog.model.mailLink)
            contentItem: RowLayout {
                spacing: 8
                IconText { glyph: "\ue0be"; color: AppColors.accent; font.pixelSize: 18 }
                Text { textFormat: Text.PlainText; Layout.fillWidth: true; text: dialog.model.email; color: AppColors.accent; elide: Text.ElideRight; font.family: Theme.data.fontFamily; font.pixelSize: 14 }
            }
        }
        ItemDelegate {
            objectName: "leadWebsite"
            visible: dialog.model.website.length > 0
            Layout.fillWidth: true
            onClicked: dialog.opener.open(dialog.model.websiteLink)
            contentItem: RowLayout {
                spacing: 8
                IconText { glyph: "\ue80b"; color: AppColors.accent; font.pixelSize: 18 }
                Text { textFormat: Text.PlainText; Layout.fillWidth: true; text: dialog.model.website; color: AppColors.accent; elide: Text.ElideRight; font.family: Theme.data.fontFamily; font.pixelSize: 14 }
                IconText { glyph: "\ue89e"; color: AppColors.accent; font.pixelSize: 16 }
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "leadNoContact"
            visible: dialog.model.email.length === 0 && dialog.model.website.length === 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: I18n.tr("Η εταιρεία δεν έχει δηλώσει email ή ιστοσελίδα στο ΓΕΜΗ.")
            color: AppColors.textMuted
            font.family: Theme.data.fontFamily
            font.pixelSize: 12
        }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 6
            text: I18n.tr("Κατάσταση")
            color: AppColors.text
            font.family: Theme.data.fontFamily
            font.pixelSize: 14
            font.weight: 600
        }
        ChipGroup {
            prefix: "leadStatus:"
            exclusive: true
            choices: dialog.model.statuses.map(s => ({ name: s.key, label: s.label, chosen: dialog.model.status === s.key })) // qmllint disable type
            onPicked: name => dialog.model.status = name
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 96
            TextArea {
                textFormat: TextEdit.PlainText
                id: noteField
                objectName: "leadNote"
                placeholderText: I18n.tr("Σημείωση (τη βλέπει η ομάδα)")
                wrapMode: TextArea.Wrap
                color: AppColors.text
                background: Rectangle {
                    radius: Theme.data.inputRadius
                    color: Theme.data.inputFill
                    border.color: noteField.activeFocus ? Theme.data.inputFocusedBorder : Theme.data.inputBorder
                }
                text: dialog.model.note
                font.family: Theme.data.fontFamily
                onTextChanged: {
                    if (text !== dialog.model.note && !dialog.model.setNote(text)) {
                        const at = Math.min(cursorPosition, dialog.model.note.length)
                        text = dialog.model.note
                        cursorPosition = at
                    }
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignRight
            text: noteField.length + "/4000"
            color: AppColors.textMuted
            font.family: Theme.data.fontFamily
            font.pixelSize: 11
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: I18n.tr("Πηγή: ΓΕΜΗ – ΚΕΕΕ, ανοιχτά δεδομένα (ODC-BY-1.0)")
            color: AppColors.textMuted
            font.family: Theme.data.fontFamily
            font.pixelSize: 11
        }
    }

    actions: [
        TextButton {
            objectName: "leadCancel"
            text: I18n.tr("Άκυρο")
            onClicked: dialog.reject()
        },
        TextButton {
            objectName: "leadSave"
            variant: "filled"
            text: I18n.tr("Αποθήκευση")
            enabled: !dialog.model.busy
            onClicked: dialog.model.save()
        }
    ]

    Connections {
        target: dialog.model
        function onFinished() { if (dialog.opened) dialog.close() }
    }
}
