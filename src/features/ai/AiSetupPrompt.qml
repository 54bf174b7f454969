import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// Shown when an assistant feature is asked for and no AI endpoint is enabled. Only the setup
// button answers yes; any other way of closing (Άκυρο, Escape, a tap outside) changes nothing.
Dialog {
    id: prompt
    objectName: "aiSetupPrompt"
    /** After the dialog has closed: true when the user chose to set the assistant up. */
    signal finished(bool setUp)
    property bool answeredYes: false

    function ask() {
        answeredYes = false
        open()
    }

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: finished(answeredYes)
    padding: 24
    background: Rectangle {
        color: AppColors.surface
        radius: 20
        border.color: AppColors.border
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    header: RowLayout {
        spacing: 10
        Text {
            Layout.leftMargin: 24
            Layout.topMargin: 20
            text: "\ue65f" // assistant
            font.family: Theme.iconFontFamily
            font.pixelSize: 24
            color: AppColors.accent
        }
        Text {
            Layout.topMargin: 20
            Layout.fillWidth: true
            Layout.rightMargin: 24
            wrapMode: Text.Wrap
            text: I18n.tr("Η AI δεν έχει ρυθμιστεί")
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.bold: true
            color: AppColors.text
        }
    }

    contentItem: Text {
        objectName: "aiSetupText"
        wrapMode: Text.Wrap
        text: I18n.tr("Για αναζήτηση με απλά λόγια και μηνύματα με AI, διάλεξε πάροχο (π.χ. Claude, OpenAI, Gemini ή τοπικό Ollama) στις Ρυθμίσεις → AI. Η υπαγόρευση δουλεύει και χωρίς AI.")
        font.family: Theme.fontFamily
        font.pixelSize: 14
        lineHeight: 1.2
        color: AppColors.textMuted
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "aiSetupCancel"
            Layout.bottomMargin: 16
            text: I18n.tr("Άκυρο")
            onClicked: prompt.close()
        }
        GradientButton {
            objectName: "aiSetupOpen"
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            label: I18n.tr("Ρύθμιση AI")
            iconGlyph: "\ue8b8" // settings
            handler: function() {
                prompt.answeredYes = true
                prompt.close()
            }
        }
    }
}
