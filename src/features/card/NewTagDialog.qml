import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A new team tag: a name of at most 40 characters and one of the offered colours.
Dialog {
    id: dialog
    objectName: "newTagDialog"
    property var colors: []
    property string chosenColor: "#5B8DEF"
    signal created(string name, string color)

    function ask() {
        name.text = ""
        chosenColor = colors.length > 0 ? colors[0] : "#5B8DEF"
        open()
        name.forceActiveFocus()
    }

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 400, 400)
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: I18n.tr("Νέα ετικέτα ομάδας")
    background: Rectangle {
        color: AppColors.surface
        radius: 20
        border.color: AppColors.border
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    header: Label {
        textFormat: Text.PlainText
        text: dialog.title
        padding: 24
        bottomPadding: 0
        font.pixelSize: 18
        font.weight: Font.Bold
        color: AppColors.text
    }
    contentItem: ColumnLayout {
        spacing: 14
        TextField {
            id: name
            objectName: "newTagName"
            Layout.fillWidth: true
            maximumLength: 40
            placeholderText: I18n.tr("π.χ. θέλει ταμειακή")
            color: AppColors.text
            placeholderTextColor: AppColors.textMuted
            onAccepted: create.clicked()
        }
        Row {
            spacing: 10
            Repeater {
                model: dialog.colors
                Rectangle {
                    required property string modelData
                    required property int index
                    objectName: "tagColor_" + index
                    width: 30
                    height: 30
                    radius: 15
                    color: modelData
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData
                    Text {
                        anchors.centerIn: parent
                        visible: dialog.chosenColor === parent.modelData
                        text: "\ue5ca" // check
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 18
                        color: "white"
                    }
                    TapHandler { onTapped: dialog.chosenColor = parent.modelData }
                }
            }
        }
    }
    footer: DialogButtonBox {
        padding: 16
        background: Item {}
        TextButton {
            objectName: "newTagCancel"
            text: I18n.tr("Άκυρο")
            onClicked: dialog.close()
        }
        TextButton {
            id: create
            objectName: "newTagCreate"
            variant: "filled"
            text: I18n.tr("Δημιουργία")
            onClicked: {
                dialog.close()
                dialog.created(name.text, dialog.chosenColor)
            }
        }
    }
}
