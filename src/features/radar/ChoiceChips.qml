import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A wrap of filter chips over names, each {name, chosen}; picked tells the new choice.
Flow {
    id: chips
    property var choices: []
    property string prefix: ""
    signal picked(string name, bool chosen)
    Layout.fillWidth: true
    spacing: 6
    Repeater {
        model: chips.choices
        delegate: ChoiceChip {
            required property var modelData
            objectName: chips.prefix + modelData.name
            checked: modelData.chosen
            text: modelData.name
            onClicked: chips.picked(modelData.name, checked)
        }
    }
}
