import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Auth

// Takes the six-digit code from the e-mail; in reset mode also the new password.
Rectangle {
    id: page
    property Navigator router: null
    property var request: undefined
    objectName: "page:EmailCodePage"
    color: AppColors.background

    EmailCodePageModel {
        id: model
        objectName: "emailCodeModel"
        router: page.router
        request: page.request
    }

    // The first send waits for the first frame, and only while the page is still there.
    Component.onCompleted: Qt.callLater(model.start) // qmllint disable type

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Item {
            width: scroll.contentWidth
            height: scroll.contentHeight

            Glass {
                id: card
                radius: 20
                padding: 24
                width: Math.min(440, parent.width - 32)
                height: column.implicitHeight + 48
                anchors.centerIn: parent

                ColumnLayout {
                    id: column
                    width: card.width - 48
                    spacing: 12

                    Text {
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignHCenter
                        text: String.fromCharCode(0xe0be) // email
                        color: AppColors.accent
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 44
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        font.bold: true
                        font.pixelSize: 20
                        color: AppColors.text
                        text: model.resetMode ? I18n.tr("Νέος κωδικός πρόσβασης") : I18n.tr("Επιβεβαίωση email")
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        color: AppColors.textMuted
                        text: model.resetMode ? I18n.tr("Γράψε τον κωδικό από το email και έναν νέο κωδικό πρόσβασης.")
                                              : I18n.tr("Χρειάζεται μόνο την πρώτη φορά που δημιουργείς λογαριασμό.")
                    }
                    TextEdit {
                        textFormat: TextEdit.PlainText
                        objectName: "emailText"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        readOnly: true
                        selectByMouse: true
                        text: model.email
                        color: AppColors.text
                        font.bold: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        color: AppColors.textMuted
                        font.pixelSize: 12
                        text: I18n.lang.length >= 0 ? model.codeHint() : ""
                    }
                    TextField {
                        id: codeField
                        objectName: "codeField"
                        Layout.fillWidth: true
                        focus: true
                        enabled: !model.busy
                        placeholderText: I18n.tr("Κωδικός επιβεβαίωσης")
                        Accessible.name: placeholderText
                        maximumLength: 6
                        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: model.code
                        onTextChanged: model.code = text
                        onAccepted: if (!model.busy) model.verify()
                        Component.onCompleted: forceActiveFocus()
                    }
                    TextField {
                        objectName: "newPasswordField"
                        Layout.fillWidth: true
                        visible: model.resetMode
                        enabled: !model.busy
                        placeholderText: I18n.tr("Νέος κωδικός (τουλάχιστον 12 χαρακτήρες)")
                        echoMode: TextInput.Password
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                        text: model.newPassword
                        onTextChanged: model.newPassword = text
                        onAccepted: if (!model.busy) model.verify()
                    }
                    GradientButton {
                        objectName: "verifyButton"
                        Layout.fillWidth: true
                        implicitHeight: 40
                        label: model.resetMode ? I18n.tr("Αποθήκευση και είσοδος") : I18n.tr("Επιβεβαίωση και είσοδος")
                        handler: (!model.busy && model.email.length > 0) ? function() { model.verify() } : null
                    }
                    TextButton {
                        objectName: "resendButton"
                        Layout.alignment: Qt.AlignHCenter
                        enabled: !model.busy && model.cooldown === 0 && model.email.length > 0
                        text: model.cooldown === 0 ? I18n.tr("Αποστολή νέου κωδικού")
                                                   : I18n.trf("Νέος κωδικός σε {0} δευτερόλεπτα", [model.cooldown])
                        onClicked: model.send()
                    }
                    TextButton {
                        objectName: "cancelButton"
                        Layout.alignment: Qt.AlignHCenter
                        enabled: !model.busy
                        text: I18n.tr("Επιστροφή στη σύνδεση")
                        onClicked: model.cancel()
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        visible: model.busy
                        indeterminate: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "messageLine"
                        Layout.fillWidth: true
                        visible: model.message.length > 0
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        color: AppColors.text
                        text: model.message
                    }
                }
            }
        }
    }
}
