import QtQuick
import Brontavela.Widgets
import Brontavela.Ai

// The two assistant dialogs over a plain background, as a page hosts them.
Rectangle {
    id: scene
    width: 1000
    height: 820
    color: AppColors.background
    property var answers: []

    AiMessageDialog { objectName: "messageDialog" }
    AiSetupPrompt {
        objectName: "setupPrompt"
        onFinished: setUp => scene.answers = scene.answers.concat([setUp])
    }
}
