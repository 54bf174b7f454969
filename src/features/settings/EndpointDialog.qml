import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Settings

// One endpoint of the assistant: the provider, its address and model, the key for a cloud
// provider (a stored one stays unless a new one is typed) and the connection test.
DialogFrame {
    id: dialog
    objectName: "endpointDialog"
    signal saveFailed(string text)
    bodyWidth: 460
    property alias endpointModel: endpoint

    function edit(target, heading) {
        title = heading
        endpoint.target = target
        urlField.text = endpoint.url
        modelField.text = endpoint.model
        keyField.text = ""
        open()
    }

    EndpointDialogModel {
        id: endpoint
        objectName: "endpointModel"
        onSaveFailed: text => dialog.saveFailed(text)
        // A preset fills the fields; typing flows the other way.
        onUrlChanged: if (urlField.text !== url) urlField.text = url
        onModelChanged: if (modelField.text !== model) modelField.text = model
    }

    Text { textFormat: Text.PlainText; text: I18n.tr("Πάροχος"); color: AppColors.textMuted; font.pixelSize: 12 }
    ComboBox {
        objectName: "presetBox"
        Layout.fillWidth: true
        model: endpoint.presetLabels
        currentIndex: endpoint.presetIndex
        onActivated: index => endpoint.choose(index)
    }
    Text { textFormat: Text.PlainText; visible: endpoint.showFields; text: I18n.tr("Διεύθυνση API"); color: AppColors.textMuted; font.pixelSize: 12 }
    TextField {
        id: urlField
        objectName: "urlField"
        visible: endpoint.showFields
        Layout.fillWidth: true
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
        onTextEdited: endpoint.url = text
    }
    Text {
        textFormat: Text.PlainText
        objectName: "urlProblem"
        visible: endpoint.showFields && endpoint.urlProblem.length > 0
        Layout.fillWidth: true
        text: endpoint.urlProblem
        color: "#EF4444"
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    Text { textFormat: Text.PlainText; visible: endpoint.showFields; text: I18n.tr("Μοντέλο"); color: AppColors.textMuted; font.pixelSize: 12 }
    TextField {
        id: modelField
        objectName: "modelField"
        visible: endpoint.showFields
        Layout.fillWidth: true
        placeholderText: endpoint.modelHint
        inputMethodHints: Qt.ImhNoPredictiveText
        onTextEdited: endpoint.model = text
    }
    Text { textFormat: Text.PlainText; visible: endpoint.showKey; text: I18n.tr("Κλειδί API"); color: AppColors.textMuted; font.pixelSize: 12 }
    TextField {
        id: keyField
        objectName: "keyField"
        visible: endpoint.showKey
        Layout.fillWidth: true
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        onTextEdited: endpoint.key = text
    }
    Text {
        textFormat: Text.PlainText
        objectName: "keyHelp"
        visible: endpoint.showKey
        Layout.fillWidth: true
        text: endpoint.keyHelp
        color: AppColors.textMuted
        font.pixelSize: 12
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    RowLayout {
        visible: endpoint.showFields
        spacing: 8
        TextButton {
            objectName: "testButton"
            variant: "outlined"
            enabled: endpoint.canTest
            text: I18n.tr("Δοκιμή σύνδεσης")
            busy: endpoint.testing
            glyph: "\ue8c0" // settings_input_component
            onClicked: endpoint.test()
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "testMessage"
        visible: endpoint.showFields && endpoint.testMessage.length > 0
        Layout.fillWidth: true
        text: endpoint.testMessage
        color: endpoint.testOk ? "#22C55E" : "#EF4444"
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    actions: [
        TextButton {
            objectName: "endpointCancel"
            text: I18n.tr("Άκυρο")
            onClicked: dialog.close()
        },
        TextButton {
            objectName: "endpointSave"
            variant: "filled"
            enabled: endpoint.canSave
            text: I18n.tr("Αποθήκευση")
            onClicked: if (endpoint.save()) dialog.close()
        }
    ]
}
