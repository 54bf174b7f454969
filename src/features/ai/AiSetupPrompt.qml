import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// Shown when an assistant feature is asked for and no AI endpoint is enabled. Only the setup
// button answers yes; any other way of closing (Άκυρο, Escape, a tap outside) changes nothing.
DialogFrame {
    id: prompt
    objectName: "aiSetupPrompt"
    /** After the dialog has closed: true when the user chose to set the assistant up. */
    signal finished(bool setUp)
    property bool answeredYes: false

    function ask() {
        answeredYes = false
        open()
    }

    bodyWidth: 392
    dismissOnOutside: true
    glyph: "\ue65f" // auto_awesome
    title: I18n.tr("Η AI δεν έχει ρυθμιστεί")
    onClosed: finished(answeredYes)
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        objectName: "aiSetupText"
        wrapMode: Text.Wrap
        text: I18n.tr("Για αναζήτηση με απλά λόγια και μηνύματα με AI, διάλεξε πάροχο (π.χ. Claude, OpenAI, Gemini ή τοπικό Ollama) στις Ρυθμίσεις → AI. Η υπαγόρευση δουλεύει και χωρίς AI.")
        font.family: Theme.fontFamily
        font.pixelSize: 14
        lineHeight: 1.2
        color: AppColors.textMuted
    }

    actions: [
        TextButton {
            objectName: "aiSetupCancel"
            text: I18n.tr("Άκυρο")
            onClicked: prompt.close()
        },
        GradientButton {
            objectName: "aiSetupOpen"
            label: I18n.tr("Ρύθμιση AI")
            iconGlyph: "\ue8b8" // settings
            handler: function() {
                prompt.answeredYes = true
                prompt.close()
            }
        }
    ]
}
