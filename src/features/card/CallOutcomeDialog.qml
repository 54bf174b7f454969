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
            Rectangle {
                required property var modelData
                objectName: "outcome_" + modelData.key
                width: chip.implicitWidth + 24
                height: 38
                radius: 19
                color: tap.pressed ? AppColors.tint(0.1) : AppColors.tint(0.04)
                border.width: 1
                border.color: AppColors.border
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                TapHandler { id: tap; onTapped: dialog.finish(parent.modelData.key) }
                Row {
                    id: chip
                    anchors.centerIn: parent
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.glyph
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 18
                        color: modelData.color.length > 0 ? modelData.color : AppColors.textMuted
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        font.pixelSize: 13
                        color: AppColors.text
                    }
                }
            }
        }
    }
    TextArea {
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
        CardPlainButton {
            objectName: "outcomeDictate"
            visible: dialog.canDictate
            glyph: "\ue029" // mic
            text: I18n.tr("Υπαγόρευση")
            onClicked: {
                dialog.finish("")
                dialog.dictate()
            }
        },
        CardPlainButton {
            objectName: "outcomeSkip"
            text: I18n.tr("Παράλειψη")
            onClicked: dialog.finish("")
        }
    ]
}
