import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Card

// "Επόμενα βήματα": callback, appointment (with its calendar file), the opportunity, the call
// script and the team's tags.
ColumnLayout {
    id: tab
    required property BusinessCardModel model
    readonly property CardCalls calls: model.calls
    spacing: 12

    SectionCard {
        title: I18n.tr("Επανάκληση")
        RowLayout {
            Layout.fillWidth: true
            TextButton {
                objectName: "callbackPick"
                variant: "outlined"
                alignment: Qt.AlignLeft
                tone: AppColors.text
                Layout.fillWidth: true
                glyph: "\ue863" // autorenew
                text: tab.calls.callbackLabel
                onClicked: tab.calls.pickCallback()
            }
            IconButton {
                objectName: "callbackRemove"
                visible: tab.calls.hasCallback
                glyph: "\ue5cd" // close
                tip: I18n.tr("Αφαίρεση επανάκλησης")
                onClicked: tab.calls.removeCallback()
            }
        }
    }

    SectionCard {
        title: I18n.tr("Ραντεβού")
        RowLayout {
            Layout.fillWidth: true
            TextButton {
                objectName: "appointmentPick"
                variant: "outlined"
                alignment: Qt.AlignLeft
                Layout.fillWidth: true
                glyph: "\ue614" // event_available
                tone: tab.calls.hasAppointment ? "#2FBF71" : AppColors.text
                text: tab.calls.appointmentLabel
                onClicked: tab.calls.pickAppointment()
            }
            IconButton {
                objectName: "appointmentIcs"
                visible: tab.calls.hasAppointment
                glyph: "\ue2c4" // file_download
                tip: I18n.tr("Αρχείο ημερολογίου (.ics) για Outlook / Google Calendar")
                onClicked: tab.calls.saveIcs()
            }
            IconButton {
                objectName: "appointmentCancel"
                visible: tab.calls.hasAppointment
                glyph: "\ue615" // event_busy
                tip: I18n.tr("Ακύρωση ραντεβού")
                onClicked: tab.calls.cancelAppointment()
            }
        }
        TextField {
            id: appointmentNote
            objectName: "appointmentNote"
            Layout.fillWidth: true
            text: tab.model.appointmentNote
            placeholderText: I18n.tr("Σημείωση ραντεβού (π.χ. παρουσίαση ταμειακής)")
            color: AppColors.text
            placeholderTextColor: AppColors.textMuted
            onTextEdited: tab.model.appointmentNote = text
            onAccepted: tab.calls.submitAppointmentNote(text)
        }
        TextLimit { Layout.fillWidth: true; field: appointmentNote; maximum: 4000 }
        Text {
            objectName: "appointmentNoteMeanwhile"
            Layout.fillWidth: true
            visible: text !== ""
            text: tab.model.meanwhile.appointment_note ?? "" // qmllint disable type
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.text
            font.weight: Font.DemiBold
            font.pixelSize: 12
        }
    }

    SectionCard {
        objectName: "opportunityBox"
        title: tab.calls.dealTitle
        StageProgress {
            step: tab.calls.stageStep
            lost: tab.calls.stageLost
        }
        DealSection { calls: tab.calls }
        Text {
            objectName: "dealValueMeanwhile"
            Layout.fillWidth: true
            visible: text !== ""
            text: tab.model.meanwhile.deal_value ?? "" // qmllint disable type
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.text
            font.weight: Font.DemiBold
            font.pixelSize: 12
        }
    }

    SectionCard {
        visible: tab.calls.script.length > 0
        title: I18n.tr("Σενάριο κλήσης")
        TextEdit {
            id: script
            objectName: "callScript"
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: tab.calls.script
            color: AppColors.text
            font.pixelSize: 14
            textFormat: TextEdit.PlainText
            LineHeight { objectName: "callScriptLineHeight"; target: script; factor: 1.4 }
        }
    }

    SectionCard {
        title: I18n.tr("Ετικέτες ομάδας")
        TagsSection {
            tags: tab.calls.tags
            colors: tab.calls.tagColors
            onToggled: tagId => tab.calls.toggleTag(tagId)
            onCreate: (name, color) => tab.calls.createTag(name, color)
        }
    }
}
