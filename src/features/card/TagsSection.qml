import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// The team's tags as chips, then "Νέα ετικέτα". tags: [{id, name, color, selected}].
Flow {
    id: section
    objectName: "tagsSection"
    property var tags: []
    property var colors: []
    signal toggled(string tagId)
    signal create(string name, string color)
    Layout.fillWidth: true
    spacing: 8

    // By count: a toggle hands over a new list of the same length, and the chips take it in place.
    // Rebuilt, they left the flow a row short for a moment and the card's scroll jumped by it.
    Repeater {
        model: section.tags.length
        Rectangle {
            required property int index
            readonly property var modelData: section.tags[index]
            objectName: "tag_" + modelData.id
            readonly property bool selected: modelData.selected
            width: chipRow.implicitWidth + 24
            height: 34
            radius: 17
            color: selected ? AppColors.withAlpha(modelData.color, 0.18) : "transparent"
            border.width: 1
            border.color: selected ? modelData.color : AppColors.border
            Accessible.role: Accessible.CheckBox
            Accessible.name: modelData.name
            Accessible.checked: selected
            MouseArea { anchors.fill: parent; onClicked: section.toggled(parent.modelData.id) }
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 6
                // The check takes the dot's place: a chip keeps its width when toggled, so the
                // chips do not flow onto other rows under the pointer.
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    Text {
                        anchors.centerIn: parent
                        visible: chipRow.parent.selected
                        text: "\ue5ca" // check
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 14
                        color: AppColors.text
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        visible: !chipRow.parent.selected
                        width: 10
                        height: 10
                        radius: 5
                        color: modelData.color
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name
                    font.pixelSize: 13
                    color: AppColors.text
                }
            }
        }
    }
    Rectangle {
        objectName: "tagNew"
        width: newRow.implicitWidth + 24
        height: 34
        radius: 17
        color: AppColors.tint(0.04)
        border.width: 1
        border.color: AppColors.border
        Accessible.role: Accessible.Button
        Accessible.name: I18n.tr("Νέα ετικέτα")
        MouseArea { anchors.fill: parent; onClicked: newTag.ask() }
        Row {
            id: newRow
            anchors.centerIn: parent
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\ue145" // add
                font.family: Theme.iconFontFamily
                font.pixelSize: 16
                color: AppColors.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.tr("Νέα ετικέτα")
                font.pixelSize: 13
                color: AppColors.text
            }
        }
    }
    NewTagDialog {
        id: newTag
        parent: Overlay.overlay
        colors: section.colors
        onCreated: (name, color) => { if (name.trim().length > 0) section.create(name.trim(), color) }
    }
}
