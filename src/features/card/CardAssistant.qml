import QtQuick
import QtQuick.Controls
import Brontavela.Ai
import Brontavela.Card

// The card's assistant actions: the dictation sheet and the message dialog, each opened when the
// card's model asks for it. The setup prompt belongs to the page that holds the card.
Item {
    id: assistant
    required property BusinessCardModel model

    DictationSheet {
        id: dictation
        onSaved: assistant.model.finishDictation(dictation.model)
    }
    AiMessageDialog {
        id: messageDialog
        parent: Overlay.overlay
    }
    Connections {
        target: assistant.model
        function onDictationRequested(businessName) { dictation.openFor(businessName) }
        function onMessageRequested() {
            assistant.model.fillMessage(messageDialog.model)
            messageDialog.open()
        }
    }
}
