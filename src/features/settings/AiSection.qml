import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team
import Brontavela.Radar
import Brontavela.Settings

// The optional assistant on this device: the cloud and the local endpoint, speech on the device
// and the company that signs drafted messages.
TeamCard {
    id: card
    objectName: "aiSection"
    signal snack(string text)
    padding: 16

    AiSectionModel {
        id: ai
        objectName: "aiSectionModel"
        onSnack: text => card.snack(text)
    }

    component EndpointTile: ColumnLayout {
        id: tile
        property string target
        property string title
        property string status
        property bool active
        property string description
        width: parent.width
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: tile.title
                    color: AppColors.text
                    font.pixelSize: 15
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: tile.target + "Status"
                    Layout.fillWidth: true
                    text: tile.status
                    color: tile.active ? "#22C55E" : AppColors.textMuted
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            TextButton {
                objectName: tile.target + "Setup"
                variant: "outlined"
                text: I18n.tr("Ρύθμιση")
                onClicked: endpointDialog.edit(tile.target, tile.title)
            }
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: tile.description
            color: AppColors.textMuted
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
    component Divider: Rectangle {
        width: parent.width
        height: 1
        color: Theme.data.divider
    }
    component Gap: Item { width: 1; height: 12 }

    RowLayout {
        width: parent.width
        spacing: 8
        Text {
            textFormat: Text.PlainText
            text: "\ue65f" // auto_awesome
            font.family: Theme.iconFontFamily
            font.pixelSize: 22
            color: AppColors.accent
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: I18n.tr("AI")
            color: AppColors.text
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
    }
    Text {
        textFormat: Text.PlainText
        width: parent.width
        topPadding: 4
        text: I18n.tr("Αναζήτηση με απλά λόγια, υπαγόρευση σημειώσεων, email/SMS. Ισχύουν για αυτή τη συσκευή.")
        color: AppColors.textMuted
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    Gap {}
    EndpointTile {
        target: "cloud"
        title: I18n.tr("AI στο cloud")
        status: ai.cloudStatus
        active: ai.cloudEnabled
        description: I18n.tr("Παίρνει ΜΟΝΟ δημόσια στοιχεία: τη φράση αναζήτησης, κατηγορίες, όνομα/κατηγορία/περιοχή επιχείρησης. Ποτέ σημειώσεις, τηλέφωνα, υπεύθυνους ή ραντεβού.")
    }
    Gap {}
    Divider {}
    Gap {}
    EndpointTile {
        target: "local"
        title: I18n.tr("Τοπική AI (προαιρετική)")
        status: ai.localStatus
        active: ai.localEnabled
        description: I18n.tr("Τρέχει σε αυτόν τον υπολογιστή (π.χ. Ollama, LM Studio) και οργανώνει τις υπαγορεύσεις. Χωρίς αυτήν, η εφαρμογή χρησιμοποιεί απλούς κανόνες.")
    }
    Gap {}
    Divider {}
    Gap {}
    RowLayout {
        width: parent.width
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: I18n.tr("Αναγνώριση ομιλίας μόνο στη συσκευή")
            color: AppColors.text
            font.pixelSize: 15
            wrapMode: Text.Wrap
        }
        Toggle {
            objectName: "speechSwitch"
            checked: ai.speechOnDevice
            onToggled: ai.setSpeechOnDevice(checked)
        }
    }
    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: I18n.tr("Κινητό: ανοιχτό = η φωνή μένει μέσα στο τηλέφωνο (χρειάζονται εγκατεστημένα τα ελληνικά στη φωνητική πληκτρολόγηση). Κλειστό = πιο σωστή αναγνώριση, αλλά ο ήχος μπορεί να επεξεργαστεί από Google/Apple. Στον υπολογιστή η υπαγόρευση γίνεται πάντα μέσα στην εφαρμογή.")
        color: AppColors.textMuted
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    Gap {}
    Text {
        textFormat: Text.PlainText
        text: I18n.tr("Η εταιρεία μου (υπογραφή στα μηνύματα)")
        color: AppColors.textMuted
        font.pixelSize: 12
        bottomPadding: 4
    }
    TextField {
        id: companyField
        objectName: "companyField"
        width: parent.width
        Component.onCompleted: text = ai.company
        onAccepted: ai.saveCompany(text)
        onActiveFocusChanged: if (!activeFocus) ai.saveCompany(text)
    }
    Text {
        textFormat: Text.PlainText
        width: parent.width
        topPadding: 4
        text: I18n.tr("Μπαίνει τοπικά στο μήνυμα· δεν στέλνεται στην AI.")
        color: AppColors.textMuted
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }

    EndpointDialog {
        id: endpointDialog
        onSaveFailed: text => card.snack(text)
    }
}
