import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Company

// "Στοιχεία ΓΕΜΗ": the linked registry record, or the candidates with confirm and reject.
SectionCard {
    id: box
    objectName: "gemiBox"
    required property CompanyDetails details
    signal openLink(string link)
    visible: section.mode.length > 0

    GemiCardSection {
        id: section
        details: box.details
        onOpenLink: link => box.openLink(link)
    }
    readonly property var record: section.record

    // ---- Record ----
    RowLayout {
        visible: section.mode === "record"
        Layout.fillWidth: true
        Heading { level: 3; text: I18n.tr("Στοιχεία ΓΕΜΗ") }
        Chip {
            objectName: "gemiClosedPill"
            visible: box.record.closed === true
            text: I18n.tr("Κλειστή (ΓΕΜΗ)")
            tone: "#EF4444"
        }
    }
    ColumnLayout {
        visible: section.mode === "record"
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: box.record.identity || []
            LabelRow {
                required property var modelData
                label: modelData.label
                value: modelData.value
            }
        }
        Heading {
            level: 3
            visible: (box.record.objective || "").length > 0
            text: I18n.tr("Σκοπός")
        }
        TextEdit {
            textFormat: TextEdit.PlainText
            objectName: "gemiObjective"
            visible: text.length > 0
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            text: box.record.objective || ""
            color: AppColors.text
            font.pixelSize: 13
            wrapMode: TextEdit.Wrap
        }
        TextButton {
            objectName: "gemiObjectiveToggle"
            visible: (box.record.objectiveToggle || "").length > 0
            text: box.record.objectiveToggle || ""
            onClicked: section.toggleObjective()
        }
        Heading {
            level: 3
            visible: box.record.finances === true
            text: I18n.tr("Οικονομικά")
        }
        Repeater {
            model: box.record.financeRows || []
            LabelRow {
                required property var modelData
                label: modelData.label
                value: modelData.value
            }
        }
        Repeater {
            model: box.record.statements || []
            DatedLine {
                required property var modelData
                date: modelData.date
                text: modelData.text
                link: modelData.url
                onOpenLink: link => box.openLink(link)
            }
        }
        Collapsible {
            objectName: "gemiBranches"
            visible: (box.record.branchTitle || "").length > 0
            title: box.record.branchTitle || ""
            Repeater {
                model: box.record.branches || []
                InfoRow {
                    required property var modelData
                    glyph: modelData.closed ? "\ue8d1" : "\uea12" // store / storefront
                    text: modelData.closed ? modelData.title + "\n" + I18n.tr("Κλειστή (ΓΕΜΗ)") : modelData.title
                    textColor: AppColors.text
                }
            }
            MutedText {
                visible: box.record.branchesMissing === true
                text: I18n.tr("Τα υπόλοιπα θα εμφανιστούν με την επόμενη λήψη από το ΓΕΜΗ.")
            }
        }
        Collapsible {
            objectName: "gemiHistory"
            visible: (box.record.history || []).length > 0
            title: I18n.tr("Ιστορικό")
            Repeater {
                model: box.record.history || []
                DatedLine {
                    required property var modelData
                    date: modelData.date
                    text: modelData.text
                    link: modelData.url
                    onOpenLink: link => box.openLink(link)
                }
            }
        }
    }

    // ---- Candidates ----
    ColumnLayout {
        visible: section.mode === "candidates"
        Layout.fillWidth: true
        spacing: 8
        Heading { level: 3; text: section.candidatesHeading }
        MutedText {
            font.pixelSize: 13
            text: I18n.tr("Επιβεβαιώστε ποια είναι η επιχείρηση, για να εμφανιστούν τα στοιχεία, τα οικονομικά και οι έλεγχοι.")
        }
        Repeater {
            model: section.candidates
            ColumnLayout {
                id: candidate
                required property var modelData
                required property int index
                objectName: "gemiCandidate_" + index
                Layout.fillWidth: true
                spacing: 4
                TextEdit {
                    textFormat: TextEdit.PlainText
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    text: candidate.modelData.title
                    color: AppColors.text
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    wrapMode: TextEdit.Wrap
                }
                MutedText { text: candidate.modelData.meta; font.pixelSize: 13 }
                MutedText { text: candidate.modelData.why }
                RowLayout {
                    spacing: 8
                    TextButton {
                        objectName: "gemiConfirm_" + candidate.index
                        enabled: !section.busy
                        variant: "tonal"
                        glyph: "\ue5ca" // check
                        text: I18n.tr("Είναι αυτή")
                        onClicked: section.decide(index, true)
                    }
                    TextButton {
                        objectName: "gemiReject_" + candidate.index
                        enabled: !section.busy
                        variant: "outlined"
                        text: I18n.tr("Όχι")
                        onClicked: section.decide(index, false)
                    }
                }
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: section.attribution
        color: AppColors.textMuted
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
