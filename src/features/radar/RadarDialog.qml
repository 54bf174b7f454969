import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Radar

// Creates or edits a radar: a name, activity codes found by search (or typed by number while the
// backend lacks the lists), prefectures and legal types. The page saves what it submits.
DialogFrame {
    id: dialog
    objectName: "radarDialogPopup"
    required property RadarDialogModel model
    bodyWidth: 620
    title: model.isNew ? I18n.tr("Νέο Ραντάρ") : I18n.tr("Επεξεργασία Ραντάρ")
    property bool submitted: false
    onOpened: submitted = false
    onClosed: if (!submitted) model.cancel()

    Item {
        objectName: "radarDialog"
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        implicitHeight: dialog.model.loading ? 120 : Math.min(form.implicitHeight, 520)
        BusyIndicator {
            anchors.centerIn: parent
            visible: dialog.model.loading
            running: visible
        }
        Flickable {
            anchors.fill: parent
            visible: !dialog.model.loading
            contentHeight: form.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: form
                width: parent.width
                spacing: 10

                TextField {
                    objectName: "radarName"
                    Layout.fillWidth: true
                    placeholderText: I18n.tr("Όνομα (π.χ. Εστίαση Αττικής)")
                    maximumLength: 80
                    color: AppColors.text
                    text: dialog.model.name
                    onTextEdited: dialog.model.name = text
                    font.family: Theme.data.fontFamily
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "radarListsMissing"
                    visible: dialog.model.listsMissing
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: I18n.tr("Οι λίστες του ΓΕΜΗ δεν έχουν φορτωθεί ακόμα στον server. Μπορείς να γράψεις ΚΑΔ με τον κωδικό τους.")
                    color: AppColors.textMuted
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 13
                }
                Heading { level: 4; Layout.topMargin: 6; text: I18n.tr("ΚΑΔ (έως 25)") }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        objectName: "radarKadSearch"
                        Layout.fillWidth: true
                        placeholderText: I18n.tr("Κωδικός ή λέξη, π.χ. 5610 ή εστιατόρια")
                        color: AppColors.text
                        text: dialog.model.searchText
                        onTextEdited: dialog.model.searchText = text
                        onAccepted: dialog.model.searchKad()
                        font.family: Theme.data.fontFamily
                    }
                    TextButton {
                        objectName: "radarKadSearchButton"
                        variant: "outlined"
                        text: I18n.tr("Αναζήτηση")
                        onClicked: dialog.model.searchKad()
                    }
                    TextButton {
                        objectName: "radarAddCode"
                        variant: "outlined"
                        visible: dialog.model.listsMissing
                        text: I18n.tr("Προσθήκη κωδικού")
                        onClicked: dialog.model.addTypedCode()
                    }
                }
                ListView {
                    objectName: "radarKadResults"
                    visible: count > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(contentHeight, 180)
                    clip: true
                    model: dialog.model.results
                    ScrollBar.vertical: ScrollBar {}
                    delegate: ItemDelegate {
                        id: kadResult
                        required property var modelData
                        required property int index
                        objectName: "radarKadResult:" + modelData.code
                        width: ListView.view.width
                        onClicked: dialog.model.addKad(modelData.code, modelData.label)
                        contentItem: RowLayout {
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: kadResult.modelData.text
                                elide: Text.ElideRight
                                color: AppColors.text
                                font.family: Theme.data.fontFamily
                                font.pixelSize: 13
                            }
                            IconText {
                                glyph: kadResult.modelData.chosen ? "\ue5ca" : "\ue145" // check, add
                                color: kadResult.modelData.chosen ? AppColors.accent : AppColors.textMuted
                            }
                        }
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.data.chipSpacing
                    Repeater {
                        model: dialog.model.codes
                        delegate: Chip {
                            required property var modelData
                            objectName: "radarCode:" + modelData.code
                            active: true
                            text: modelData.text
                            clearable: true
                            clearName: "radarCodeRemove:" + modelData.code
                            onCleared: dialog.model.removeKad(modelData.code)
                        }
                    }
                }
                Heading { level: 4; Layout.topMargin: 6; visible: dialog.model.prefectures.length > 0; text: I18n.tr("Νομοί (κανένας = όλη η Ελλάδα)") }
                ChipGroup {
                    choices: dialog.model.prefectures
                    prefix: "radarPrefecture:"
                    onPicked: (name, chosen) => dialog.model.setPrefecture(name, chosen)
                }
                Heading { level: 4; Layout.topMargin: 6; visible: dialog.model.legalTypes.length > 0; text: I18n.tr("Νομικές μορφές (καμία = όλες)") }
                ChipGroup {
                    choices: dialog.model.legalTypes
                    prefix: "radarLegalType:"
                    onPicked: (name, chosen) => dialog.model.setLegalType(name, chosen)
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "radarError"
                    visible: dialog.model.errorText.length > 0
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: dialog.model.errorText
                    color: "#EF4444"
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 13
                }
            }
        }
    }

    actions: [
        TextButton {
            objectName: "radarCancel"
            text: I18n.tr("Άκυρο")
            onClicked: dialog.reject()
        },
        TextButton {
            objectName: "radarSave"
            variant: "filled"
            text: I18n.tr("Αποθήκευση")
            enabled: !dialog.model.loading
            onClicked: dialog.model.submit()
        }
    ]

    Connections {
        target: dialog.model
        function onSubmitted() {
            dialog.submitted = true
            dialog.close()
        }
    }
}
