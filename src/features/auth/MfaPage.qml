import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Auth

// The second factor: set up an authenticator app, or enter its current code.
Rectangle {
    id: page
    property Navigator router: null
    objectName: "page:MfaPage"
    color: AppColors.background

    MfaPageModel {
        id: model
        objectName: "mfaModel"
        router: page.router
    }
    Component.onCompleted: model.load()

    PageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: I18n.tr("Έλεγχος δύο παραγόντων (2FA)")
    }

    Flickable {
        id: scroll
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: (scroll.width - width) / 2
            width: Math.min(520, scroll.width - 32)
            spacing: 14

            Item { Layout.preferredHeight: 8 }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: AppColors.text
                text: I18n.tr("Χρησιμοποιήστε εφαρμογή Authenticator. Ο κωδικός email της πρώτης εγγραφής δεν αντικαθιστά το 2FA.")
            }
            ProgressBar {
                Layout.fillWidth: true
                visible: !model.loaded
                indeterminate: true
            }
            TextButton {
                objectName: "enrollButton"
                variant: "filled"
                visible: model.loaded && model.factorId.length === 0
                enabled: !model.busy
                text: I18n.tr("Ρύθμιση Authenticator")
                onClicked: model.enroll()
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: model.hasSecret
                wrapMode: Text.WordWrap
                color: AppColors.textMuted
                text: I18n.tr("Προσθέστε χειροκίνητα στην εφαρμογή Authenticator το παρακάτω κλειδί ως TOTP. Φυλάξτε το ιδιωτικά· μην το στέλνετε σε email ή υποστήριξη.")
            }
            TextButton {
                objectName: "secretButton"
                visible: model.hasSecret
                text: I18n.tr("Εμφάνιση ή απόκρυψη κλειδιού")
                onClicked: model.toggleSecret()
            }
            TextEdit {
                textFormat: TextEdit.PlainText
                objectName: "secretText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                visible: model.hasSecret && model.showSecret
                readOnly: true
                selectByMouse: true
                wrapMode: Text.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: 16
                color: AppColors.text
                text: model.secret
            }
            Label {
                textFormat: Text.PlainText
                objectName: "passwordNotice"
                Layout.fillWidth: true
                visible: model.savesPassword || model.passwordSaved
                wrapMode: Text.WordWrap
                color: AppColors.text
                text: model.passwordSaved
                      ? I18n.tr("Ο νέος κωδικός πρόσβασης αποθηκεύτηκε.")
                      : I18n.tr("Ο λογαριασμός έχει 2FA: ο νέος κωδικός πρόσβασης αποθηκεύεται μόλις επαληθευτεί ο κωδικός 6 ψηφίων.")
            }
            TextButton {
                objectName: "continueButton"
                variant: "filled"
                visible: model.passwordSaved
                text: I18n.tr("Συνέχεια")
                onClicked: model.proceed()
            }
            TextField {
                objectName: "mfaCodeField"
                Accessible.name: placeholderText
                Layout.fillWidth: true
                visible: model.factorId.length > 0 && !model.passwordSaved
                placeholderText: I18n.tr("Κωδικός 6 ψηφίων")
                maximumLength: 6
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                inputMethodHints: Qt.ImhDigitsOnly
                text: model.code
                onTextChanged: model.code = text
            }
            TextButton {
                objectName: "verifyButton"
                variant: "filled"
                visible: model.factorId.length > 0 && !model.passwordSaved
                enabled: !model.busy
                text: I18n.tr("Επαλήθευση")
                onClicked: model.verify()
            }
            Label {
                textFormat: Text.PlainText
                objectName: "errorLine"
                Layout.fillWidth: true
                visible: model.errorText.length > 0
                wrapMode: Text.WordWrap
                color: AppColors.text
                text: model.errorText
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: AppColors.textMuted
                font.pixelSize: 12
                text: I18n.tr("Αν χαθεί το Authenticator, απαιτείται ασφαλής διαδικασία ανάκτησης από τον διαχειριστή. Δεν αποστέλλουμε κλειδιά 2FA με email.")
            }
            TextButton {
                objectName: "signOutButton"
                enabled: !model.busy
                text: I18n.tr("Αποσύνδεση")
                onClicked: model.signOut()
            }
        }
    }
}
