import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Card

// How did the call go: one chip per outcome closes with it and the note; dictation and skip close
// without an outcome (the call keeps "dialed").
DialogFrame {
    id: dialog
    objectName: "callOutcomeDialog"
    required property CardCalls calls
    property string businessName: ""
    /** Shown only where the card offers dictation. */
    property bool canDictate: true
    property bool answered: false
    signal dictate()

    function ask(name) {
        businessName = name
        note.text = ""
        answered = false
        open()
    }
    function finish(outcomeKey) {
        answered = true
        close()
        if (outcomeKey.length > 0)
            calls.answerOutcome(outcomeKey, note.text)
        else
            calls.skipOutcome()
    }

    title: I18n.trf("Πώς πήγε η κλήση;\n{0}", [dialog.businessName])
    titleName: "outcomeTitle"
    // Only Escape or an answer closes it (no dismissOnOutside): the second press of a double click
    // on the call button lands outside it and must not dismiss the question unanswered.
    onClosed: if (!answered) calls.skipOutcome()
    bodyWidth: 420
    bodySpacing: 14
    Flow {
        Layout.fillWidth: true
        Layout.preferredWidth: 420
        spacing: 8
        Repeater {
            model: dialog.calls.outcomes
            Chip {
                required property var modelData
                objectName: "outcome_" + modelData.key
                text: modelData.label
                glyph: modelData.glyph
                glyphColor: modelData.color.length > 0 ? modelData.color : AppColors.textMuted
                onClicked: dialog.finish(modelData.key)
            }
        }
    }
    TextArea {
        textFormat: TextEdit.PlainText
        id: note
        objectName: "outcomeNote"
        Layout.fillWidth: true
        Layout.preferredWidth: 420
        Layout.minimumHeight: 44
        Layout.maximumHeight: 92
        wrapMode: TextEdit.Wrap
        placeholderText: I18n.tr("Σημείωση κλήσης (προαιρετικά)")
        color: AppColors.text
        placeholderTextColor: AppColors.textMuted
    }
    TextLimit { objectName: "outcomeNoteCount"; Layout.fillWidth: true; field: note; maximum: 4000 }
    actions: [
        TextButton {
            objectName: "outcomeDictate"
            variant: "outlined"
            visible: dialog.canDictate
            glyph: "\ue029" // mic
            text: I18n.tr("Υπαγόρευση")
            onClicked: {
                dialog.finish("")
                dialog.dictate()
            }
        },
        TextButton {
            objectName: "outcomeSkip"
            variant: "outlined"
            text: I18n.tr("Παράλειψη")
            onClicked: dialog.finish("")
        }
    ]
}
