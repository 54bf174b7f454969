import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Ai

// Drafts an e-mail or SMS to a business with the assistant; the seller edits it, copies it or
// opens it in the mail program. openFor() starts it; nothing is kept after it closes.
DialogFrame {
    id: dialog
    objectName: "aiMessageDialog"
    readonly property MessageDialogModel model: MessageDialogModel {
        onNotice: text => snack.show(text)
        onCloseRequested: dialog.close()
    }

    /** business: the browse controller's form of the business. */
    function openFor(business, areaName, categoryLabel, userName) {
        model.start(business, areaName || "", categoryLabel || "", userName || "")
        open()
    }

    bodyWidth: 520
    height: Math.min(parent ? parent.height - 32 : 720, implicitHeight)
    dismissOnOutside: true
    onClosed: model.close()
    glyph: "\ue65f" // auto_awesome
    title: dialog.model.title
    titleName: "aiMessageTitle"
    titleOneLine: true

    component Label14: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 14
        color: AppColors.text
        wrapMode: Text.Wrap
    }
    component Field: TextArea {
        textFormat: TextEdit.PlainText
        leftPadding: 10
        rightPadding: 10
        topPadding: 8
        bottomPadding: 8
        font.family: Theme.fontFamily
        font.pixelSize: 14
        color: AppColors.text
        placeholderTextColor: AppColors.textFaint
        wrapMode: TextArea.Wrap
        background: Rectangle {
            radius: 10
            color: AppColors.surfaceHigh
            border.color: parent.activeFocus ? AppColors.accent : AppColors.border
        }
    }
    component Choice: AbstractButton {
        id: choice
        property string glyph: ""
        checkable: true
        implicitHeight: 36
        implicitWidth: row.implicitWidth + 28
        opacity: enabled ? 1 : 0.4
        background: Rectangle {
            radius: 18
            color: choice.checked ? Qt.rgba(AppColors.accent.r, AppColors.accent.g, AppColors.accent.b, 0.18) : "transparent"
            border.color: choice.checked ? AppColors.accent : AppColors.border
        }
        contentItem: Item {
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    visible: choice.glyph !== ""
                    text: choice.glyph
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 18
                    color: choice.checked ? AppColors.accent : AppColors.textMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    textFormat: Text.PlainText
                    text: choice.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    color: AppColors.text
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    ColumnLayout {
        id: column
        Layout.fillWidth: true
        spacing: 12

        Row {
            spacing: 8
            Choice {
                objectName: "aiMessageEmail"
                text: "Email"
                glyph: "\ue158"
                enabled: dialog.model.emailEnabled
                checked: !dialog.model.sms
                onClicked: dialog.model.sms = false
            }
            Choice {
                objectName: "aiMessageSms"
                text: "SMS"
                glyph: "\ue625"
                enabled: dialog.model.smsEnabled
                checked: dialog.model.sms
                onClicked: dialog.model.sms = true
            }
        }

        Label14 { text: I18n.tr("Σκοπός"); color: AppColors.textMuted }
        ComboBox {
            id: purposeBox
            objectName: "aiMessagePurpose"
            Layout.fillWidth: true
            model: dialog.model.purposes
            currentIndex: dialog.model.purposeIndex
            onActivated: index => dialog.model.purposeIndex = index
            font.family: Theme.fontFamily
            contentItem: Text {
                textFormat: Text.PlainText
                leftPadding: 10
                text: purposeBox.displayText
                font: purposeBox.font
                color: AppColors.text
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                implicitHeight: 40
                radius: 10
                color: AppColors.surfaceHigh
                border.color: AppColors.border
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: dialog.model.tones
                delegate: Choice {
                    required property string modelData
                    required property int index
                    objectName: "aiMessageTone" + index
                    text: modelData
                    checked: dialog.model.toneIndex === index
                    onClicked: dialog.model.toneIndex = index
                }
            }
        }

        Label14 { text: I18n.tr("Τι να πει (προαιρετικά)"); color: AppColors.textMuted }
        Field {
            objectName: "aiMessageInstructions"
            Layout.fillWidth: true
            Layout.maximumHeight: 3 * font.pixelSize * 1.5 + topPadding + bottomPadding
            placeholderText: I18n.tr("π.χ. προσφορά ταμειακής με κάρτες, δωρεάν εγκατάσταση")
            text: dialog.model.instructions
            onTextChanged: if (text !== dialog.model.instructions) dialog.model.instructions = text
        }
        Label14 {
            Layout.fillWidth: true
            Layout.topMargin: -8
            text: I18n.tr("Μη γράφεις εδώ ονόματα, τηλέφωνα ή ποσά· μπαίνουν αυτόματα.")
            font.pixelSize: 12
            color: AppColors.textMuted
        }

        RowLayout {
            spacing: 12
            GradientButton {
                objectName: "aiMessageDraft"
                label: dialog.model.drafted ? I18n.tr("Ξανά γράψιμο") : I18n.tr("Γράψε το μήνυμα")
                iconGlyph: "\ue65f"
                handler: dialog.model.drafting ? null : function() { dialog.model.draft() }
            }
            BusyIndicator {
                objectName: "aiMessageDrafting"
                visible: dialog.model.drafting
                running: visible
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
        }

        Label14 {
            objectName: "aiMessageError"
            Layout.fillWidth: true
            visible: dialog.model.error !== ""
            text: dialog.model.error
            color: "#E5484D"
        }

        Label14 {
            visible: dialog.model.drafted && !dialog.model.sms
            text: I18n.tr("Θέμα email")
            color: AppColors.textMuted
        }
        Field {
            objectName: "aiMessageSubject"
            Layout.fillWidth: true
            visible: dialog.model.drafted && !dialog.model.sms
            text: dialog.model.subject
            onTextChanged: if (text !== dialog.model.subject) dialog.model.subject = text
        }
        Label14 {
            visible: dialog.model.drafted
            text: I18n.tr("Κείμενο")
            color: AppColors.textMuted
        }
        Field {
            objectName: "aiMessageBody"
            Layout.fillWidth: true
            Layout.minimumHeight: 4 * font.pixelSize * 1.5
            Layout.maximumHeight: 14 * font.pixelSize * 1.5
            visible: dialog.model.drafted
            text: dialog.model.body
            onTextChanged: if (text !== dialog.model.body) dialog.model.body = text
        }
        Label14 {
            Layout.fillWidth: true
            visible: dialog.model.drafted
            text: I18n.tr("Έλεγξε το κείμενο· όπου βλέπεις […] λείπει στοιχείο (π.χ. υπεύθυνος ή ημερομηνία).")
            font.pixelSize: 12
            color: AppColors.textMuted
        }
    }

    actions: [
        TextButton {
            objectName: "aiMessageClose"
            text: I18n.tr("Κλείσιμο")
            onClicked: dialog.close()
        },
        TextButton {
            objectName: "aiMessageCopy"
            visible: dialog.model.drafted
            text: I18n.tr("Αντιγραφή")
            glyph: "\ue14d"
            onClicked: dialog.model.copy()
        },
        TextButton {
            objectName: "aiMessageOpenMail"
            visible: dialog.model.drafted && !dialog.model.sms
            text: I18n.tr("Άνοιγμα στο email")
            glyph: "\ue163"
            onClicked: dialog.model.openInMail()
        }
    ]

    // The dialog's own short confirmation, shorter than a page's.
    SnackBar {
        id: snack
        objectName: "aiMessageSnack"
        timeout: 2500
        x: (dialog.availableWidth - width) / 2
        y: dialog.availableHeight - height
        width: Math.min(implicitWidth, dialog.availableWidth)
    }
}
