import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Ai

// The post-call dictation: speak or type what happened, let it be organised into note, outcome and
// follow-up, correct them and save. A modal sheet from the bottom that may take the full height.
// openFor() starts it; saved() says the reading waits in model.result, anything else is dismissal.
Popup {
    id: sheet
    objectName: "dictationSheet"
    readonly property DictationSheetModel model: DictationSheetModel {
        onSaved: {
            sheet.savedNow = true
            sheet.close()
        }
    }
    property bool savedNow: false
    /** After the sheet closed with "Αποθήκευση". */
    signal saved()

    function openFor(businessName) {
        savedNow = false
        model.open(businessName)
        open()
    }

    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 720) : 720
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    height: parent ? Math.min(parent.height, implicitHeight) : implicitHeight
    padding: 20
    topPadding: 12
    onClosed: {
        model.close()
        if (savedNow)
            saved()
    }
    background: Rectangle {
        color: AppColors.surface
        radius: 24
        border.color: AppColors.border
        // Square lower corners: the sheet sits on the window's edge.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 24
            color: AppColors.surface
        }
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    component Label14: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 14
        color: AppColors.text
        wrapMode: Text.Wrap
    }
    component Field: TextArea {
        textFormat: TextEdit.PlainText
        property int minLines: 2
        property int maxLines: 6
        Layout.fillWidth: true
        Layout.minimumHeight: minLines * font.pixelSize * 1.5 + topPadding + bottomPadding
        Layout.maximumHeight: maxLines * font.pixelSize * 1.5 + topPadding + bottomPadding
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
    contentItem: ScrollView {
        id: scroller
        clip: true
        contentWidth: availableWidth
        implicitHeight: column.implicitHeight
        ColumnLayout {
            id: column
            width: scroller.availableWidth
            spacing: 12

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 40
                height: 4
                radius: 2
                color: AppColors.border
            }
            Text {
                textFormat: Text.PlainText
                objectName: "dictationTitle"
                Layout.fillWidth: true
                text: sheet.model.title
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.bold: true
                color: AppColors.text
            }
            Label14 {
                objectName: "dictationPrivacy"
                Layout.fillWidth: true
                Layout.topMargin: -8
                text: sheet.model.privacyLine
                font.pixelSize: 12
                color: AppColors.textMuted
            }

            // ---- Capture ----
            RowLayout {
                visible: !sheet.model.reviewing
                Layout.fillWidth: true
                spacing: 14
                RoundButton {
                    id: mic
                    objectName: "dictationMic"
                    implicitWidth: 64
                    implicitHeight: 64
                    enabled: sheet.model.micEnabled
                    opacity: enabled ? 1 : 0.4
                    Accessible.name: sheet.model.listening ? I18n.tr("Διακοπή") : I18n.tr("Μικρόφωνο")
                    onClicked: sheet.model.toggle()
                    background: Rectangle {
                        radius: width / 2
                        color: sheet.model.listening ? "#EF4444" : AppColors.accent
                        // The input level as a ring that swells while speaking.
                        Rectangle {
                            anchors.centerIn: parent
                            visible: sheet.model.listening
                            width: parent.width + 12 * sheet.model.level
                            height: width
                            radius: width / 2
                            color: "transparent"
                            border.width: 3
                            border.color: Qt.rgba(0.94, 0.27, 0.27, 0.45)
                        }
                    }
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: sheet.model.listening ? "\ue047" : "\ue029" // stop, mic
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 30
                        color: "white"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
                Label14 {
                    objectName: "dictationStatus"
                    Layout.fillWidth: true
                    text: sheet.model.statusLine
                }
            }
            Label14 {
                visible: !sheet.model.reviewing
                Layout.fillWidth: true
                text: sheet.model.limitLine
                font.pixelSize: 12
                color: AppColors.textMuted
            }
            ColumnLayout {
                visible: !sheet.model.reviewing && sheet.model.downloading
                Layout.fillWidth: true
                spacing: 4
                Label14 {
                    objectName: "dictationDownload"
                    Layout.fillWidth: true
                    text: sheet.model.downloadLine
                    font.pixelSize: 12
                }
                ProgressBar {
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: sheet.model.downloadFraction
                }
            }
            Label14 {
                objectName: "dictationError"
                visible: !sheet.model.reviewing && text !== ""
                Layout.fillWidth: true
                text: sheet.model.errorText
                color: "#E5484D"
            }
            Field {
                id: transcript
                objectName: "dictationTranscript"
                visible: !sheet.model.reviewing
                minLines: 3
                maxLines: 8
                placeholderText: I18n.tr("Τι ειπώθηκε στην κλήση…")
                text: sheet.model.transcript
                onTextChanged: if (text !== sheet.model.transcript) sheet.model.transcript = text
            }
            RowLayout {
                visible: !sheet.model.reviewing
                spacing: 12
                GradientButton {
                    objectName: "dictationOrganise"
                    label: I18n.tr("Οργάνωση")
                    iconGlyph: "\ue65f"
                    opacity: sheet.model.canOrganise ? 1 : 0.4
                    handler: sheet.model.canOrganise ? function() { sheet.model.organise() } : null
                }
                BusyIndicator {
                    objectName: "dictationOrganising"
                    visible: sheet.model.organising
                    running: visible
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                }
            }

            // ---- Review ----
            Label14 {
                visible: sheet.model.reviewing
                text: I18n.tr("Σημείωση")
                color: AppColors.textMuted
            }
            Field {
                objectName: "dictationNote"
                visible: sheet.model.reviewing
                text: sheet.model.note
                onTextChanged: if (text !== sheet.model.note) sheet.model.note = text
            }
            Label14 {
                visible: sheet.model.reviewing
                text: I18n.tr("Αποτέλεσμα κλήσης")
                color: AppColors.textMuted
            }
            Flow {
                visible: sheet.model.reviewing
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: sheet.model.outcomes
                    delegate: Chip {
                        required property var modelData
                        objectName: "dictationOutcome_" + modelData.key
                        readonly property bool chosen: sheet.model.outcome === modelData.key
                        active: chosen
                        text: modelData.label
                        onClicked: sheet.model.chooseOutcome(modelData.key)
                    }
                }
            }
            RowLayout {
                visible: sheet.model.reviewing
                Layout.fillWidth: true
                spacing: 8
                TextButton {
                    objectName: "dictationDate"
                    glyph: "\ue935" // calendar
                    text: sheet.model.followUpLabel
                    onClicked: picker.openAt(sheet.model.pickerDay, sheet.model.firstDay, sheet.model.lastDay)
                }
                TextButton {
                    objectName: "dictationClearDate"
                    visible: sheet.model.hasFollowUp
                    text: I18n.tr("Αφαίρεση ημερομηνίας")
                    onClicked: sheet.model.clearFollowUp()
                }
            }
            RowLayout {
                visible: sheet.model.reviewing
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                TextButton {
                    objectName: "dictationBack"
                    text: I18n.tr("Πίσω")
                    onClicked: sheet.model.back()
                }
                GradientButton {
                    objectName: "dictationSave"
                    label: I18n.tr("Αποθήκευση")
                    handler: function() { sheet.model.save() }
                }
            }
        }
    }

    FollowUpPicker {
        id: picker
        onDayPicked: day => {
            if (sheet.model.pickDay(day))
                picker.askTime(11, 0)
        }
        onTimePicked: (hour, minute) => sheet.model.pickTime(hour, minute)
        onTimeSkipped: sheet.model.skipTime()
    }
}
