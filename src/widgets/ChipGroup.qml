import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A wrap of chips over choices, each {name, chosen} with an optional label (the name is shown
// otherwise); picked tells the new choice. An exclusive group always keeps one chosen: picking the
// chosen chip again keeps it.
Flow {
    id: group
    property var choices: []
    property string prefix: ""
    property bool exclusive: false
    property bool showCheck: false
    signal picked(string name, bool chosen)
    Layout.fillWidth: true
    spacing: Theme.data.chipSpacing
    Repeater {
        model: group.choices
        delegate: Chip {
            required property var modelData
            objectName: group.prefix + modelData.name
            checkable: true
            checked: modelData.chosen
            showCheck: group.showCheck
            text: modelData.label !== undefined ? modelData.label : modelData.name
            onClicked: {
                const chosen = group.exclusive || checked
                // The owner's new choices decide; until they come the chip shows the old state.
                checked = Qt.binding(() => modelData.chosen)
                group.picked(modelData.name, chosen)
            }
        }
    }
}
