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
    spacing: Theme.data.chipSpacing

    // By count: a toggle hands over a new list of the same length, and the chips take it in place.
    // Rebuilt, they left the flow a row short for a moment and the card's scroll jumped by it.
    Repeater {
        model: section.tags.length
        Chip {
            required property int index
            readonly property var modelData: section.tags[index]
            objectName: "tag_" + modelData.id
            readonly property bool selected: modelData.selected
            text: modelData.name
            dot: modelData.color
            showCheck: true
            active: selected
            Accessible.role: Accessible.CheckBox
            Accessible.checked: selected
            onClicked: section.toggled(modelData.id)
        }
    }
    Chip {
        objectName: "tagNew"
        text: I18n.tr("Νέα ετικέτα")
        glyph: "\ue145" // add
        glyphColor: AppColors.accent
        onClicked: newTag.ask()
    }
    NewTagDialog {
        id: newTag
        parent: Overlay.overlay
        colors: section.colors
        onCreated: (name, color) => { if (name.trim().length > 0) section.create(name.trim(), color) }
    }
}
