import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// Shown when the session store or the backend client cannot start: the reason and a way to try again.
Rectangle {
    id: view
    required property string message
    signal retry()
    objectName: "startFailureView"
    color: AppColors.background

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 20

        Text {
            textFormat: Text.PlainText
            objectName: "startFailureMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppColors.text
            font.family: Theme.data.fontFamily
            font.pixelSize: 15
            text: view.message
        }
        GradientButton {
            objectName: "startRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            label: I18n.tr("Δοκίμασε ξανά")
            handler: function() { view.retry() }
        }
    }
}
