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
        // A line of the results: a verdict, a similar name under it, or the button that shows them
        // all. The kinds' components lie in the line so that they read its entry by name.
        Loader {
            id: line
            required property var modelData
            Layout.fillWidth: true
            sourceComponent: modelData.kind === "line" ? verdict : modelData.kind === "match" ? matchLine : moreButton

            Component {
                id: verdict
                RowLayout {
                    id: verdictRow
                    spacing: 10
                    readonly property color tone: line.modelData.color === "muted" ? AppColors.textMuted : line.modelData.color
                    Text {
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignTop
                        text: line.modelData.icon
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 18
                        color: verdictRow.tone
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            objectName: "verdictText"
                            Layout.fillWidth: true
                            text: line.modelData.text
                            color: AppColors.text
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                        MutedText { text: line.modelData.detail }
                    }
                }
            }
            Component {
                id: matchLine
                MutedText {
                    leftPadding: 28
                    text: line.modelData.text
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
                        text: line.modelData.text
                        onClicked: section.showAllSimilar()
                    }
                }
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
