import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team
import Brontavela.Admin
import Brontavela.Card

// The management sheet of one business over the map: responsible seller, corrected phone,
// possible duplicates and the team's reports. show() opens it for a business of the controller.
PageDialog {
    id: sheet
    objectName: "businessManagementSheet"
    property QtObject controller: null
    bodyWidth: 560
    title: sheetModel.title
    dismissOnOutside: true

    function show(businessId) {
        if (sheetModel.open(sheet.controller, businessId)) {
            phone.text = sheetModel.phoneText
            open()
        }
    }
    function dismiss() {
        sheetModel.close()
        close()
    }
    onRejected: sheetModel.close()

    BusinessManagementModel {
        id: sheetModel
        objectName: "managementModel"
        onSnack: text => snack.show(text)
    }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 550

        BusyIndicator {
            anchors.centerIn: parent
            visible: sheetModel.loading
            running: visible
        }
        Flickable {
            id: flick
            anchors.fill: parent
            visible: !sheetModel.loading
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: column
                width: flick.width - 12
                spacing: 6

                ProgressBar {
                    Layout.fillWidth: true
                    visible: sheetModel.busy
                    indeterminate: true
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "sheetError"
                    Layout.fillWidth: true
                    visible: sheetModel.errorText.length > 0
                    text: sheetModel.errorText
                    color: AppColors.textMuted
                    wrapMode: Text.Wrap
                }
                TextButton {
                    objectName: "sheetRetry"
                    visible: sheetModel.errorText.length > 0
                    enabled: !sheetModel.busy
                    text: I18n.tr("Δοκιμή ξανά")
                    onClicked: sheetModel.load()
                }

                Heading { text: I18n.tr("Υπεύθυνος πωλητής") }
                PlainComboBox {
                    id: seller
                    objectName: "sellerChoice"
                    Layout.fillWidth: true
                    visible: sheetModel.isOwner
                    enabled: !sheetModel.busy && sheetModel.errorText.length === 0
                    model: sheetModel.sellerChoices
                    textRole: "text"
                    valueRole: "value"
                    // The stored assignee again after every attempt, whatever was picked.
                    currentIndex: sheetModel.revision >= 0 ? sheetModel.sellerIndex : -1
                    displayText: currentIndex < 0 ? "" : currentText
                    onActivated: index => sheetModel.chooseSeller(sheetModel.sellerChoices[index].value)
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "assigneeName"
                    visible: !sheetModel.isOwner
                    text: sheetModel.assigneeName
                    color: AppColors.text
                    font.pixelSize: 14
                }

                Heading { text: I18n.tr("Διορθωμένο τηλέφωνο") }
                TextField {
                    id: phone
                    objectName: "phoneField"
                    Layout.fillWidth: true
                    maximumLength: 64
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    placeholderText: sheetModel.phoneHint
                    onTextEdited: sheetModel.phoneEdited(text)
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: I18n.tr("Η διόρθωση ισχύει μόνο για την ομάδα σου.") + " "
                          + I18n.tr("Το πρόχειρο τηλέφωνο διατηρείται μέχρι να κλείσει η εφαρμογή.")
                    color: AppColors.textMuted
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                TextButton {
                    objectName: "savePhone"
                    enabled: !sheetModel.busy
                    text: I18n.tr("Αποθήκευση τηλεφώνου")
                    glyph: "\ue161" // save
                    onClicked: sheetModel.savePhone(phone.text)
                }

                Heading { text: I18n.tr("Πιθανές διπλοεγγραφές") }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: I18n.tr("Οι ομοιότητες χρειάζονται ανθρώπινο έλεγχο. Δεν γίνεται αυτόματη συγχώνευση ή διαγραφή.")
                    color: AppColors.textMuted
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "noDuplicates"
                    visible: sheetModel.duplicates.length === 0
                    text: I18n.tr("Δεν εντοπίστηκαν πιθανές διπλοεγγραφές.")
                    color: AppColors.text
                    font.pixelSize: 14
                }
                Repeater {
                    model: sheetModel.duplicates
                    delegate: RowLayout {
                        id: duplicate
                        required property var modelData
                        objectName: "duplicateRow"
                        Layout.fillWidth: true
                        spacing: 12
                        Text {
                            textFormat: Text.PlainText
                            text: "\ue14d"
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 22
                            color: AppColors.textMuted
                        }
                        Column {
                            Layout.fillWidth: true
                            Text { textFormat: Text.PlainText; width: parent.width; text: duplicate.modelData.title; color: AppColors.text; font.pixelSize: 14; elide: Text.ElideRight }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                visible: text.length > 0
                                text: duplicate.modelData.subtitle
                                color: AppColors.textMuted
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }

                Heading { text: I18n.tr("Αναφορές της ομάδας") }
                Repeater {
                    model: sheetModel.reports
                    delegate: RowLayout {
                        id: report
                        required property var modelData
                        objectName: "reportRow"
                        Layout.fillWidth: true
                        spacing: 12
                        Column {
                            Layout.fillWidth: true
                            Text { textFormat: Text.PlainText; width: parent.width; text: report.modelData.title; color: AppColors.text; font.pixelSize: 14; elide: Text.ElideRight }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                visible: text.length > 0
                                text: report.modelData.subtitle
                                color: AppColors.textMuted
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: report.modelData.closed
                            text: I18n.tr("Έκλεισε")
                            color: AppColors.textMuted
                            font.pixelSize: 13
                        }
                        TextButton {
                            objectName: "resolveReport"
                            visible: !report.modelData.closed && sheetModel.isOwner
                            enabled: !sheetModel.busy
                            text: I18n.tr("Κλείσιμο αναφοράς")
                            onClicked: sheetModel.resolve(report.modelData.id)
                        }
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 8
                    Repeater {
                        model: sheetModel.reportKinds
                        delegate: Chip {
                            required property var modelData
                            objectName: "reportChip_" + modelData.key
                            enabled: !sheetModel.busy
                            text: modelData.label
                            onClicked: {
                                reason.kindKey = modelData.key
                                reason.ask(modelData.label,
                                           I18n.tr("Η αναφορά αφορά την ομάδα σου. Το κλείσιμο ή το διπλότυπο κρύβει την επιχείρηση από τη δική σας λίστα."),
                                           I18n.tr("Αποστολή αναφοράς"), false)
                            }
                        }
                    }
                }
            }
        }
    }

    actions: [
        TextButton {
            objectName: "closeSheet"
            enabled: !sheetModel.busy
            text: I18n.tr("Κλείσιμο")
            onClicked: sheet.dismiss()
        }
    ]

    ReasonDialog {
        id: reason
        property string kindKey
        parent: Overlay.overlay
        noteLimit: 4000
        onConfirmed: note => sheetModel.report(reason.kindKey, note)
    }
    SnackBar { id: snack; parent: sheet }
}
