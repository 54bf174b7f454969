import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Company

// "Έλεγχοι": sanctions, large debtors and VIES, run on request.
SectionCard {
    id: box
    objectName: "checksBox"
    required property CompanyDetails details

    ChecksSection {
        id: section
        details: box.details
    }

    RowLayout {
        Layout.fillWidth: true
        Heading { level: 3; text: I18n.tr("Έλεγχοι") }
        TextButton {
            objectName: "checksRun"
            enabled: !section.running
            variant: "tonal"
            busy: section.running
            glyph: "\uea17" // policy
            text: section.buttonLabel
            onClicked: section.run()
        }
    }
    MutedText {
        objectName: "checksHint"
        visible: !section.hasResults && !section.running
        text: I18n.tr("Κυρώσεις ΕΕ, ΟΗΕ, ΗΠΑ με την επωνυμία, λίστα μεγαλοοφειλετών ΑΑΔΕ και VIES με το ΑΦΜ.")
    }
    Repeater {
        model: section.lines
        Loader {
            required property var modelData
            Layout.fillWidth: true
            sourceComponent: modelData.kind === "line" ? verdict : modelData.kind === "match" ? matchLine : moreButton
            property var entry: modelData
        }
    }
    Component {
        id: verdict
        RowLayout {
            spacing: 10
            readonly property color tone: entry.color === "muted" ? AppColors.textMuted : entry.color
            Text {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignTop
                text: entry.icon
                font.family: Theme.iconFontFamily
                font.pixelSize: 18
                color: parent.tone
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    objectName: "verdictText"
                    Layout.fillWidth: true
                    text: entry.text
                    color: AppColors.text
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                MutedText { text: entry.detail }
            }
        }
    }
    Component {
        id: matchLine
        MutedText {
            leftPadding: 28
            text: entry.text
        }
    }
    Component {
        id: moreButton
        Item {
            implicitHeight: more.implicitHeight
            TextButton {
                id: more
                objectName: "checksMore"
                x: 20
                text: entry.text
                onClicked: section.showAllSimilar()
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        visible: section.hasResults
        Layout.fillWidth: true
        text: I18n.tr("Ενημερωτικός έλεγχος· ίδιο όνομα δεν σημαίνει ίδια επιχείρηση ή ίδιο πρόσωπο.")
        color: AppColors.textMuted
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
    Text {
        textFormat: Text.PlainText
        visible: section.hasResults
        Layout.fillWidth: true
        text: section.attribution
        color: AppColors.textMuted
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
