import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// One message of the help conversation: a question, or an answer with its entry, route button
// and related topics.
Rectangle {
    id: bubble
    required property var message
    property bool english: false
    property string relatedLabel: ""
    /** The label of the entry's route button; empty: no button. */
    property string routeLabel: ""
    property real maxWidth: 440

    signal chipChosen(string entryId)
    signal routeChosen(string route)

    readonly property bool hasEntry: message.hasEntry

    /** Plain text as selectable rich text with a line height of 1.35. */
    function spaced(text) {
        const escaped = text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        return "<p style=\"line-height:135%\">" + escaped + "</p>"
    }
    width: Math.min(maxWidth, content.implicitWidth + 28)
    height: content.implicitHeight + 24
    radius: 16
    color: message.mine ? AppColors.withAlpha(Theme.data.primary, 0.22) : Theme.data.surfaceContainerHighest

    ColumnLayout {
        id: content
        x: 14
        y: 12
        width: bubble.maxWidth - 28
        spacing: 8

        TextEdit {
            visible: !bubble.hasEntry
            Layout.maximumWidth: bubble.maxWidth - 28
            text: bubble.spaced(bubble.message.text)
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: Theme.data.onSurface
            font.pixelSize: 14
            // rich only for the line height: spaced() escapes the question or answer first
            textFormat: TextEdit.RichText
        }
        Label {
            textFormat: Text.PlainText
            visible: bubble.hasEntry
            Layout.maximumWidth: bubble.maxWidth - 28
            text: bubble.hasEntry ? bubble.message.entry.title : ""
            font.bold: true
            font.pixelSize: 15
            wrapMode: Text.Wrap
            color: Theme.data.onSurface
        }
        TextEdit {
            visible: bubble.hasEntry
            Layout.maximumWidth: bubble.maxWidth - 28
            text: bubble.hasEntry ? bubble.spaced(bubble.message.entry.body) : ""
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            // rich only for the line height: spaced() escapes the entry's text first
            textFormat: TextEdit.RichText
            color: Theme.data.onSurface
            font.pixelSize: 14
        }
        TextButton {
            objectName: "helpRouteButton"
            visible: bubble.hasEntry && bubble.routeLabel.length > 0
            variant: "tonal"
            glyph: "\ue89e" // open_in_new
            text: bubble.routeLabel
            onClicked: bubble.routeChosen(bubble.message.entry.route)
        }
        Label {
            textFormat: Text.PlainText
            visible: bubble.hasEntry && bubble.message.related.length > 0
            text: bubble.relatedLabel
            font.pixelSize: 12
            color: Theme.data.outline
        }
        Flow {
            visible: bubble.message.related.length > 0
            Layout.maximumWidth: bubble.maxWidth - 28
            Layout.preferredWidth: bubble.maxWidth - 28
            spacing: 6
            Repeater {
                model: bubble.message.related
                delegate: Chip {
                    required property var modelData
                    objectName: "helpChip:" + modelData.id
                    text: modelData.title
                    onClicked: bubble.chipChosen(modelData.id)
                }
            }
        }
    }
}
