import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A new team tag: a name of at most 40 characters and one of the offered colours.
DialogFrame {
    id: dialog
    objectName: "newTagDialog"
    property var colors: []
    property string chosenColor: "#5B8DEF"
    signal created(string name, string color)

    /** What a screen reader says for an offered colour: its name, not its hexadecimal code. */
    function colourName(hex) {
        switch (String(hex).toUpperCase()) {
        case "#5B8DEF": return I18n.tr("Μπλε")
        case "#2FBF71": return I18n.tr("Πράσινο")
        case "#F5B83D": return I18n.tr("Κίτρινο")
        case "#E5484D": return I18n.tr("Κόκκινο")
        case "#A66BF0": return I18n.tr("Μωβ")
        case "#3CC6D0": return I18n.tr("Τιρκουάζ")
        case "#F27A3A": return I18n.tr("Πορτοκαλί")
        default: return hex
        }
    }

    function ask() {
        name.text = ""
        chosenColor = colors.length > 0 ? colors[0] : "#5B8DEF"
        open()
        name.forceActiveFocus()
    }

    bodyWidth: 352
    dismissOnOutside: true
    title: I18n.tr("Νέα ετικέτα ομάδας")
    bodySpacing: 14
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
                Accessible.name: dialog.colourName(modelData)
                Accessible.checked: dialog.chosenColor === modelData
                Text {
                    textFormat: Text.PlainText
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
    actions: [
        TextButton {
            objectName: "newTagCancel"
            text: I18n.tr("Άκυρο")
            onClicked: dialog.close()
        },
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
    ]
}
