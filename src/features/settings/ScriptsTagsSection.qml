import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team
import Brontavela.Settings
import Brontavela.Card

// The team's tags (any member creates and deletes them) and call scripts (the owner writes them).
ColumnLayout {
    id: section
    objectName: "scriptsTagsSection"
    required property string teamId
    required property bool isOwner
    required property var categories
    signal teamDataChanged()
    signal snack(string text)
    spacing: 8

    ScriptsTagsModel {
        id: scripts
        objectName: "scriptsTagsModel"
        teamId: section.teamId
        isOwner: section.isOwner
        categories: section.categories
        onSnack: text => section.snack(text)
        onTeamDataChanged: section.teamDataChanged()
        Component.onCompleted: load()
    }

    Heading { text: I18n.tr("Ετικέτες ομάδας") }
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: I18n.tr("Δικές σας ετικέτες για επιχειρήσεις (π.χ. «θέλει ταμειακή»). Μπαίνουν από την κάρτα και φιλτράρονται από τα φίλτρα.")
        color: AppColors.textMuted
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    // The card's own tag chips: a tap asks to delete the tag, «Νέα ετικέτα» opens the card's dialog.
    TeamCard {
        Layout.fillWidth: true
        padding: 16
        TagsSection {
            objectName: "settingsTags"
            width: parent.width
            tags: scripts.tags
            colors: scripts.tagColors
            onToggled: tagId => deleteDialog.ask(tagId)
            onCreate: (name, color) => scripts.createTag(name, color)
        }
    }
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: I18n.tr("Κλικ σε ετικέτα = διαγραφή.")
        color: AppColors.textMuted
        font.pixelSize: 12
    }

    Heading { text: I18n.tr("Σενάρια κλήσης") }
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: section.isOwner
              ? I18n.tr("Τι λέει ο πωλητής σε κάθε είδος επιχείρησης. Εμφανίζεται στην κάρτα («Σενάριο κλήσης»). Το γενικό σενάριο ισχύει όπου δεν υπάρχει σενάριο κατηγορίας.")
              : I18n.tr("Τα σενάρια τα γράφει ο υπεύθυνος της ομάδας· τα βλέπεις στην κάρτα κάθε επιχείρησης.")
        color: AppColors.textMuted
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    TeamCard {
        visible: section.isOwner
        Layout.fillWidth: true
        padding: 16
        Text {
            textFormat: Text.PlainText
            text: I18n.tr("Για")
            color: AppColors.textMuted
            font.pixelSize: 12
            bottomPadding: 4
        }
        PlainComboBox {
            objectName: "scriptFor"
            width: parent.width
            model: scripts.scriptChoices
            textRole: "label"
            valueRole: "value"
            currentIndex: scripts.selectedIndex
            onActivated: index => scripts.select(scripts.scriptChoices[index].value)
        }
        Item { width: 1; height: 10 }
        ScrollView {
            width: parent.width
            height: Math.min(14, Math.max(5, scriptBox.lineCount)) * scriptBox.font.pixelSize * 1.45 + 20
            TextArea {
                textFormat: TextEdit.PlainText
                id: scriptBox
                objectName: "scriptBox"
                wrapMode: TextEdit.Wrap
                placeholderText: I18n.tr("π.χ. «Καλημέρα, λέγομαι … από την … Βλέπω ότι έχετε φούρνο στο … — χρησιμοποιείτε ήδη ταμειακή με κάρτες;»")
                text: scripts.text
                onTextChanged: if (text !== scripts.text) scripts.setText(text)
            }
        }
        TextLimit { objectName: "scriptCount"; width: parent.width; field: scriptBox; maximum: 20000 }
        Text {
            textFormat: Text.PlainText
            objectName: "scriptUnsaved"
            visible: scripts.unsaved
            width: parent.width
            topPadding: 6
            text: I18n.tr("Μη αποθηκευμένο κείμενο: κρατιέται σε αυτή τη συσκευή μέχρι να το αποθηκεύσεις.")
            color: "#F59E0B"
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 10 }
        GradientButton {
            objectName: "scriptSave"
            height: 40
            iconGlyph: "\ue161"
            label: I18n.tr("Αποθήκευση σεναρίου")
            handler: scripts.busy ? null : () => scripts.saveScript()
        }
    }

    DialogFrame {
        id: deleteDialog
        objectName: "tagDeleteDialog"
        property string tagId
        function ask(id) {
            tagId = id
            title = I18n.trf("Διαγραφή ετικέτας «{0}»;", [scripts.tagName(id)])
            open()
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: I18n.tr("Θα αφαιρεθεί από όλες τις επιχειρήσεις της ομάδας.")
            color: AppColors.text
            wrapMode: Text.Wrap
        }
        actions: [
            TextButton {
                text: I18n.tr("Άκυρο")
                onClicked: deleteDialog.close()
            },
            TextButton {
                objectName: "tagDeleteConfirm"
                variant: "filled"
                text: I18n.tr("Διαγραφή")
                onClicked: { deleteDialog.close(); scripts.deleteTag(deleteDialog.tagId) }
            }
        ]
    }
}
