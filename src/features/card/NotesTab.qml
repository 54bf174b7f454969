import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Card

// "Σημειώσεις": dictation after the call, the free notes (kept as a draft until saved) and the
// corrected phone number.
ColumnLayout {
    id: tab
    required property BusinessCardModel model
    readonly property CardCalls calls: model.calls
    spacing: 12

    TextButton {
        objectName: "notesDictate"
        variant: "outlined"
        Layout.fillWidth: true
        glyph: "\ue029" // mic
        text: I18n.tr("Υπαγόρευση μετά την κλήση")
        onClicked: tab.model.dictate()
    }

    SectionCard {
        title: I18n.tr("Σημειώσεις")
        ScrollView {
            Layout.fillWidth: true
            // Whole lines of the field's own font and padding: a fixed guess cut a line in two.
            readonly property real lineHeight: notes.contentHeight / Math.max(1, notes.lineCount)
            Layout.preferredHeight: Math.max(4, Math.min(12, notes.lineCount)) * lineHeight
                                    + notes.topPadding + notes.bottomPadding
            TextArea {
                textFormat: TextEdit.PlainText
                id: notes
                objectName: "notesField"
                Accessible.name: placeholderText
                text: tab.model.notes
                wrapMode: TextEdit.Wrap
                placeholderText: I18n.tr("Τι ειπώθηκε, ποιον να ζητήσετε…")
                color: AppColors.text
                placeholderTextColor: AppColors.textMuted
                onTextChanged: if (text !== tab.model.notes) tab.model.notes = text
            }
        }
        TextLimit { objectName: "notesCount"; Layout.fillWidth: true; field: notes; maximum: 4000 }
        Text {
            objectName: "notesMeanwhile"
            Layout.fillWidth: true
            visible: text !== ""
            text: tab.model.meanwhile.notes ?? "" // qmllint disable type
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.text
            font.weight: Font.DemiBold
            font.pixelSize: 12
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                objectName: "notesDraft"
                Layout.fillWidth: true
                opacity: tab.model.notesDirty ? 1 : 0
                // Wraps within its share of the row instead of running under the button.
                wrapMode: Text.Wrap
                text: I18n.tr("Πρόχειρο, δεν έχει αποθηκευτεί")
                color: AppColors.textMuted
                font.pixelSize: 11
            }
            TextButton {
                objectName: "notesSave"
                variant: "outlined"
                Layout.alignment: Qt.AlignRight
                enabled: !tab.model.saving
                glyph: "\ue161" // save
                text: I18n.tr("Αποθήκευση σημειώσεων")
                onClicked: tab.calls.saveNotes()
            }
        }
    }

    SectionCard {
        title: I18n.tr("Σωστό τηλέφωνο")
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: phoneInput
                objectName: "phoneField"
                Layout.fillWidth: true
                text: tab.model.phone
                inputMethodHints: Qt.ImhDialableCharactersOnly
                placeholderText: I18n.tr("π.χ. 2101234567")
                color: AppColors.text
                placeholderTextColor: AppColors.textMuted
                onTextEdited: tab.model.phone = text
                onActiveFocusChanged: tab.model.phoneFocused = activeFocus
                onAccepted: tab.calls.savePhone()
            }
            TextButton {
                objectName: "phoneSave"
                variant: "outlined"
                text: I18n.tr("Αποθήκευση")
                onClicked: tab.calls.savePhone()
            }
        }
        TextLimit { Layout.fillWidth: true; field: phoneInput; maximum: 64 }
        Text {
            objectName: "phoneMeanwhile"
            Layout.fillWidth: true
            visible: text !== ""
            text: tab.model.meanwhile.corrected_phone ?? "" // qmllint disable type
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.text
            font.weight: Font.DemiBold
            font.pixelSize: 12
        }
    }
}
