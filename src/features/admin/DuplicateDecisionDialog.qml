import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team

// Confirms one pair's decision. For a merge the administrator picks the record that stays; it
// starts as the first one.
PageDialog {
    id: dialog
    objectName: "duplicateDecisionDialog"
    property var pair: ({ a: {}, b: {} })
    property bool merge: true
    property string primary
    signal confirmed()
    bodyWidth: 520

    function ask(shown, isMerge) {
        pair = shown
        merge = isMerge
        primary = shown.aId
        title = isMerge ? I18n.tr("Ένωση διπλών εγγραφών") : I18n.tr("Διαφορετικές επιχειρήσεις")
        open()
    }

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: dialog.merge
              ? I18n.tr("Επίλεξε ποια εγγραφή θα παραμείνει στον χάρτη. Η άλλη θα συνδεθεί με αυτήν. Οι αρχικές εγγραφές και το ιστορικό διατηρούνται.")
              : I18n.tr("Οι δύο επιχειρήσεις θα παραμείνουν ξεχωριστές και το ζεύγος δεν θα εμφανίζεται ξανά στη λίστα ελέγχου.")
        color: AppColors.text
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
    Repeater {
        model: [dialog.pair.a, dialog.pair.b]
        delegate: TeamCard {
            id: side
            required property var modelData
            required property int index
            objectName: "side_" + (index === 0 ? "a" : "b")
            Layout.fillWidth: true
            padding: 12
            TapHandler { enabled: dialog.merge; onTapped: dialog.primary = side.modelData.id }
            RowLayout {
                width: parent.width
                RadioButton {
                    objectName: "primaryMark"
                    visible: dialog.merge
                    checked: dialog.primary === side.modelData.id
                    onClicked: dialog.primary = side.modelData.id
                }
                Column {
                    Layout.fillWidth: true
                    Text { textFormat: Text.PlainText; width: parent.width; text: side.modelData.name || ""; color: AppColors.text; font.pixelSize: 15; wrapMode: Text.Wrap }
                    Repeater {
                        model: side.modelData.details || []
                        delegate: Text {
                            textFormat: Text.PlainText
                            required property var modelData
                            width: parent.width
                            text: modelData
                            color: AppColors.textMuted
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "categoryWarning"
        Layout.fillWidth: true
        visible: dialog.merge && dialog.pair.categoriesDiffer === true
        text: I18n.tr("Οι κατηγορίες διαφέρουν. Στον χάρτη θα χρησιμοποιείται η κατηγορία της εγγραφής που επέλεξες.")
        color: "#E5484D"
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    actions: [
        TextButton {
            objectName: "decisionCancel"
            text: I18n.tr("Ακύρωση")
            onClicked: { dialog.close(); dialog.rejected() }
        },
        TextButton {
            objectName: "decisionConfirm"
            variant: "filled"
            text: dialog.merge ? I18n.tr("Ένωση") : I18n.tr("Διατήρηση ξεχωριστά")
            onClicked: { dialog.close(); dialog.confirmed() }
        }
    ]
}
