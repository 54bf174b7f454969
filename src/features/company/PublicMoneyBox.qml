import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Company

// "Δημόσιο: συμβάσεις, πληρωμές, ενισχύσεις": the three public-money lists and the state-aid searches.
SectionCard {
    id: box
    objectName: "publicMoneyBox"
    required property CompanyDetails details
    property int pollInterval: 45000
    signal openLink(string link)
    visible: section.shown

    PublicMoneySection {
        id: section
        pollInterval: box.pollInterval
        details: box.details
        onOpenLink: link => box.openLink(link)
    }

    Heading { level: 3; text: I18n.tr("Δημόσιο: συμβάσεις, πληρωμές, ενισχύσεις") }
    RowLayout {
        objectName: "publicMoneyPending"
        visible: section.pending
        spacing: 8
        BusyIndicator { implicitWidth: 20; implicitHeight: 20; running: section.pending }
        MutedText {
            font.pixelSize: 13
            text: I18n.tr("Φέρνουμε τα στοιχεία από ΚΗΜΔΗΣ, Διαύγεια και ΕΣΠΑ· θα εμφανιστούν σε λίγα λεπτά.")
        }
    }
    Repeater {
        model: section.lists
        ColumnLayout {
            id: moneyList
            required property var modelData
            objectName: "moneyList_" + modelData.index
            Layout.fillWidth: true
            spacing: 6
            Heading { level: 4; text: moneyList.modelData.title }
            MutedText {
                visible: moneyList.modelData.rows.length === 0
                text: I18n.tr("Καμία εγγραφή.")
            }
            Repeater {
                model: moneyList.modelData.rows
                RowLayout {
                    id: moneyRow
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        textFormat: Text.PlainText
                        Layout.preferredWidth: 74
                        Layout.alignment: Qt.AlignTop
                        text: moneyRow.modelData.date
                        color: AppColors.textMuted
                        font.pixelSize: 12
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: moneyRow.modelData.title
                            color: AppColors.text
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                        }
                        MutedText { text: moneyRow.modelData.detail }
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: moneyRow.modelData.amount.length > 0
                        Layout.alignment: Qt.AlignTop
                        text: moneyRow.modelData.amount
                        color: AppColors.text
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    IconButton {
                        Layout.alignment: Qt.AlignTop
                        visible: moneyRow.modelData.url.length > 0
                        compact: true
                        glyph: "\ue873" // description
                        glyphColor: Theme.data.buttonLabel
                        tip: moneyRow.modelData.tip
                        onClicked: box.openLink(moneyRow.modelData.url)
                    }
                }
            }
            TextButton {
                objectName: "moneyMore_" + parent.modelData.index
                visible: parent.modelData.more
                text: I18n.tr("Περισσότερα")
                onClicked: section.expand(parent.modelData.index)
            }
            MutedText { text: parent.modelData.note }
        }
    }
    MutedText {
        visible: section.contractsNote && !section.pending
        text: I18n.tr("Ποσά χωρίς ΦΠΑ. Οι τροποποιήσεις μιας σύμβασης εμφανίζονται ξεχωριστά, με το ποσό της σύμβασης.")
    }
    Heading { level: 4; text: I18n.tr("Κρατικές ενισχύσεις") }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        TextButton {
            objectName: "stateAidGreece"
            variant: "outlined"
            glyph: "\ue8b6" // search
            text: I18n.tr("Ελλάδα (de minimis)")
            onClicked: section.stateAid("sorefsis")
        }
        TextButton {
            objectName: "stateAidEu"
            variant: "outlined"
            glyph: "\ue8b6" // search
            text: I18n.tr("Ευρωπαϊκή Ένωση")
            onClicked: section.stateAid("eu")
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
