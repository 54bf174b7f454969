import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team
import Brontavela.Admin

// The proposal of a business missing from the catalogue, with its exact point on the map, and the
// user's own proposals with their review state.
Rectangle {
    id: page
    property Navigator router: null
    objectName: "page:NewBusinessPage"
    color: AppColors.background

    NewBusinessPageModel {
        id: proposal
        objectName: "newBusinessModel"
        Component.onCompleted: load()
        onSnack: text => snack.show(text)
        onSubmitted: {
            for (const field of [name, address, phone, website]) {
                field.text = ""
                field.error = ""
            }
        }
    }

    function submit() {
        name.error = proposal.nameError(name.text)
        address.error = proposal.addressError(address.text)
        phone.error = proposal.phoneError(phone.text)
        website.error = proposal.websiteError(website.text)
        if (name.error || address.error || phone.error || website.error)
            return
        proposal.submit(name.text, address.text, phone.text, website.text)
    }

    PageBar {
        id: bar
        width: parent.width
        title: I18n.tr("Νέα επιχείρηση")
        backButton: true
        onBack: if (page.router) page.router.pop()
    }

    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            anchors.centerIn: parent
            visible: proposal.loading
            running: visible
        }
        TextButton {
            objectName: "loadError"
            anchors.centerIn: parent
            visible: !proposal.loading && proposal.errorText.length > 0
            text: proposal.errorText
            onClicked: proposal.load()
        }

        Flickable {
            id: flick
            objectName: "proposalScroll"
            anchors.fill: parent
            visible: !proposal.loading && proposal.errorText.length === 0
            contentHeight: form.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: form
                x: (flick.width - width) / 2
                y: 24
                width: Math.min(flick.width - 32, 700)
                spacing: 10

                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: I18n.tr("Πρότεινε μια επιχείρηση. Θα εμφανιστεί σε όλους μόνο μετά από έγκριση διαχειριστή. Καταχώρισε μόνο δημόσια επαγγελματικά στοιχεία.")
                    color: AppColors.text
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
                FormField {
                    id: name
                    objectName: "nameField"
                    label: I18n.tr("Όνομα επιχείρησης")
                    maximumLength: 180
                    counter: true
                }
                ChoiceRow {
                    objectName: "categoryRow"
                    title: I18n.tr("Κατηγορία")
                    value: proposal.categoryName
                    onClicked: {
                        picker.forCategory = true
                        picker.ask(I18n.tr("Κατηγορία"))
                    }
                }
                ChoiceRow {
                    objectName: "areaRow"
                    title: I18n.tr("Περιοχή")
                    value: proposal.areaName
                    onClicked: {
                        picker.forCategory = false
                        picker.ask(I18n.tr("Περιοχή"))
                    }
                }
                FormField { id: address; objectName: "addressField"; label: I18n.tr("Διεύθυνση"); maximumLength: 300 }
                FormField {
                    id: phone
                    objectName: "phoneField"
                    label: I18n.tr("Τηλέφωνο (προαιρετικό)")
                    maximumLength: 30
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                }
                FormField {
                    id: website
                    objectName: "websiteField"
                    label: I18n.tr("Ιστοσελίδα (προαιρετικό)")
                    hint: "https://"
                    maximumLength: 500
                    inputMethodHints: Qt.ImhUrlCharactersOnly
                }

                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: proposal.hasArea
                    text: I18n.tr("Πάτησε στον χάρτη στο ακριβές σημείο της επιχείρησης.")
                    color: AppColors.text
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
                Loader {
                    id: mapSlot
                    Layout.fillWidth: true
                    Layout.preferredHeight: 260
                    visible: proposal.hasArea
                    active: proposal.hasArea
                    // A new map for every area, centred on it.
                    property string areaKey: proposal.areaId
                    onAreaKeyChanged: { active = false; active = Qt.binding(() => proposal.hasArea) }
                    sourceComponent: PointPicker {
                        centerLat: proposal.areaLat
                        centerLng: proposal.areaLng
                        hasPoint: proposal.hasPoint
                        pointLat: proposal.pointLat
                        pointLng: proposal.pointLng
                        onPicked: (lat, lng) => proposal.choosePoint(lat, lng)
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "pointState"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: proposal.hasArea
                    text: proposal.hasPoint ? I18n.tr("Το σημείο επιλέχθηκε") : I18n.tr("Δεν έχει επιλεγεί σημείο")
                    color: AppColors.textMuted
                    font.pixelSize: 13
                }

                TextButton {
                    id: send
                    objectName: "submitButton"
                    Layout.topMargin: 8
                    variant: "filled"
                    enabled: !proposal.submitting
                    busy: proposal.submitting
                    glyph: "\ue163" // send
                    text: I18n.tr("Αποστολή για έγκριση")
                    onClicked: page.submit()
                }

                Heading { text: I18n.tr("Οι καταχωρίσεις μου") }
                Repeater {
                    model: proposal.submissions
                    delegate: Column {
                        id: own
                        required property var modelData
                        objectName: "ownSubmission"
                        Layout.fillWidth: true
                        bottomPadding: 8
                        Text { textFormat: Text.PlainText; width: parent.width; text: own.modelData.title; color: AppColors.text; font.pixelSize: 14; elide: Text.ElideRight }
                        Text { textFormat: Text.PlainText; width: parent.width; text: own.modelData.subtitle; color: AppColors.textMuted; font.pixelSize: 12; wrapMode: Text.Wrap }
                    }
                }
            }
        }
    }

    ChoiceDialog {
        id: picker
        property bool forCategory: true
        rowsFor: query => forCategory ? proposal.categoryChoices(query) : proposal.areaChoices(query)
        onChosen: id => forCategory ? proposal.chooseCategory(id) : proposal.chooseArea(id)
    }
    SnackBar { id: snack }

    // A text field of the form with its label, its message under it and, on request, a counter.
    component FormField: ColumnLayout {
        id: field
        property alias text: input.text
        property string label
        property string hint
        property string error
        property int maximumLength: 32767
        property bool counter: false
        property alias inputMethodHints: input.inputMethodHints
        Layout.fillWidth: true
        spacing: 2
        Text { textFormat: Text.PlainText; text: field.label; color: AppColors.textMuted; font.pixelSize: 12 }
        TextField {
            id: input
            objectName: field.objectName + "Input"
            Accessible.name: field.label
            Layout.fillWidth: true
            placeholderText: field.hint
            maximumLength: field.maximumLength
            enabled: !proposal.submitting
        }
        RowLayout {
            Layout.fillWidth: true
            visible: field.error.length > 0 || field.counter
            Text {
                textFormat: Text.PlainText
                objectName: field.objectName + "Error"
                Layout.fillWidth: true
                text: field.error
                color: "#E5484D"
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                visible: field.counter
                text: input.length + "/" + field.maximumLength
                color: AppColors.textMuted
                font.pixelSize: 11
            }
        }
    }

    // A row that opens a choice: its title, the chosen value or "Επιλογή", an expand mark.
    component ChoiceRow: ItemDelegate {
        id: choice
        property string title
        property string value
        Accessible.name: title
        Accessible.description: value
        Layout.fillWidth: true
        enabled: !proposal.submitting
        contentItem: RowLayout {
            Column {
                Layout.fillWidth: true
                Text { textFormat: Text.PlainText; text: choice.title; color: AppColors.text; font.pixelSize: 14 }
                Text {
                    textFormat: Text.PlainText
                    text: choice.value.length > 0 ? choice.value : I18n.tr("Επιλογή")
                    color: AppColors.textMuted
                    font.pixelSize: 12
                }
            }
            Text { textFormat: Text.PlainText; text: "\ue5cf"; font.family: Theme.iconFontFamily; font.pixelSize: 22; color: AppColors.textMuted }
        }
    }
}
