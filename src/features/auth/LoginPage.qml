import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Auth

// The sign-in and registration card.
Rectangle {
    id: page
    property Navigator router: null
    objectName: "page:LoginPage"
    color: AppColors.background

    LoginPageModel {
        id: model
        objectName: "loginModel"
        router: page.router
    }

    // A soft glow of the accent behind the card: a disc 1.2 times the page's longer side, centred,
    // whose accent fades from 10 % in the middle to nothing at its top and bottom. When the disc
    // covers the whole page (any page wider than about 3:2) only the page's part of it is drawn,
    // the same colours over the page's height: the software scene graph paints a rounded shape
    // into a picture of its whole size first, which for the disc took longer than the rest of
    // the page.
    Rectangle {
        id: glow
        readonly property real discSize: Math.max(page.width, page.height) * 1.2
        readonly property bool coversPage:
            page.width * page.width + page.height * page.height <= discSize * discSize
        // The fade at the top and bottom edges of what is drawn.
        readonly property real edgeAlpha: coversPage ? 0.10 * (1 - page.height / discSize) : 0.0
        anchors.centerIn: parent
        width: coversPage ? page.width : discSize
        height: coversPage ? page.height : discSize
        radius: coversPage ? 0 : discSize / 2
        gradient: Gradient {
            GradientStop { position: 0.0; color: AppColors.withAlpha(AppColors.accent, glow.edgeAlpha) }
            GradientStop { position: 0.5; color: AppColors.withAlpha(AppColors.accent, 0.10) }
            GradientStop { position: 1.0; color: AppColors.withAlpha(AppColors.accent, glow.edgeAlpha) }
        }
    }

    TextButton {
        objectName: "languageButton"
        // Above the full-page scroll area, which would otherwise take its clicks.
        z: 1
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        glyph: "\ue8e2" // translate
        // The language names stay in their own language.
        text: I18n.isEnglish ? "Ελληνικά" : "English"
        onClicked: model.switchLanguage()
    }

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
                width: Math.min(400, parent.width - 32)
                height: column.implicitHeight + 48
                anchors.centerIn: parent

                ColumnLayout {
                    id: column
                    width: card.width - 48
                    spacing: 12

                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        width: 56; height: 56; radius: 16
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0.0; color: AppColors.accent }
                            GradientStop { position: 1.0; color: AppColors.accent2 }
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: String.fromCharCode(0xe55b) // map
                            color: "white"
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 32
                        }
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "Brontavela"
                        font.bold: true
                        font.pixelSize: 24
                        color: AppColors.text
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: model.registerMode ? I18n.tr("Νέος λογαριασμός") : I18n.tr("Σύνδεση")
                        color: AppColors.textMuted
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: I18n.tr("Οι επιχειρήσεις της περιοχής σου, σε έναν χάρτη για την ομάδα πωλήσεων.")
                        color: AppColors.textMuted
                        font.pixelSize: 12
                    }
                    TextField {
                        id: nameField
                        objectName: "nameField"
                        Layout.fillWidth: true
                        visible: model.registerMode
                        placeholderText: I18n.tr("Όνομα")
                        Accessible.name: placeholderText
                        text: model.fullName
                        onTextChanged: model.fullName = text
                    }
                    TextField {
                        id: emailField
                        objectName: "emailField"
                        Accessible.name: placeholderText
                        Layout.fillWidth: true
                        placeholderText: "Email"
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                        text: model.email
                        onTextChanged: model.email = text
                    }
                    TextField {
                        id: passwordField
                        objectName: "passwordField"
                        Accessible.name: placeholderText
                        Layout.fillWidth: true
                        placeholderText: I18n.tr("Κωδικός")
                        echoMode: TextInput.Password
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                        text: model.password
                        onTextChanged: model.password = text
                        onAccepted: if (!model.busy) model.submit()
                    }
                    GradientButton {
                        objectName: "submitButton"
                        Layout.fillWidth: true
                        implicitHeight: 48
                        label: model.registerMode ? I18n.tr("Δημιουργία λογαριασμού") : I18n.tr("Σύνδεση")
                        handler: model.busy ? null : function() { model.submit() }
                    }
                    TextButton {
                        objectName: "forgotButton"
                        Layout.alignment: Qt.AlignRight
                        visible: !model.registerMode
                        enabled: !model.busy
                        text: I18n.tr("Ξέχασα τον κωδικό")
                        onClicked: model.forgotPassword()
                    }
                    TextButton {
                        objectName: "googleButton"
                        variant: "outlined"
                        Layout.fillWidth: true
                        enabled: !model.busy
                        text: I18n.tr("Σύνδεση με Google")
                        glyph: "\uea77" // login
                        onClicked: model.signInWithGoogle()
                    }
                    TextButton {
                        objectName: "modeButton"
                        Layout.alignment: Qt.AlignHCenter
                        enabled: !model.busy
                        text: model.registerMode ? I18n.tr("Έχω ήδη λογαριασμό") : I18n.tr("Δημιουργία λογαριασμού")
                        onClicked: model.toggleMode()
                    }
                    TextButton {
                        objectName: "retryButton"
                        Layout.alignment: Qt.AlignHCenter
                        visible: model.canRetry
                        text: I18n.tr("Ξανά")
                        onClicked: model.retry()
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        visible: model.busy
                        indeterminate: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "serverNotice"
                        Layout.fillWidth: true
                        visible: model.serverNotice.length > 0
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: I18n.trf(model.serverNotice, model.serverNoticeArgs)
                        color: AppColors.textMuted
                        font.pixelSize: 12
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "errorLine"
                        Layout.fillWidth: true
                        visible: model.errorText.length > 0
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: model.errorText
                        color: AppColors.text
                    }
                }
            }
        }
    }
}
