import QtQuick
import Brontavela.Widgets

// The count under a text field whose backend column has a size limit: the field stops taking
// text at the limit (a line field through its own maximumLength, a text area by dropping what was
// just typed or pasted past it), and the count shows how much is left. Long limits show the count
// always, short ones from four fifths on.
Text {
    id: limit
    /** The TextField or TextArea. */
    property Item field: null
    // The field as the kind it is: a line field or a text area (null for the other kind).
    readonly property TextInput lineField: field as TextInput
    readonly property TextEdit areaField: field as TextEdit
    property int maximum: 4000
    /** Shown from this many characters on; 0 shows it always. */
    property int showFrom: maximum >= 1000 ? 0 : Math.floor(maximum * 0.8)
    readonly property int used: lineField ? lineField.length : (areaField ? areaField.length : 0)
    readonly property bool full: used >= maximum

    visible: field !== null && used >= showFrom
    text: used + " / " + maximum
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignRight
    color: full ? "#E5484D" : AppColors.textMuted
    font.pixelSize: 11
    // A plain Text is not in the accessibility tree: without these a screen reader never hears
    // how close the field is to its limit.
    Accessible.role: Accessible.StaticText
    Accessible.name: I18n.trf("{0} από {1} χαρακτήρες", [used, maximum])

    onFieldChanged: {
        const line = field as TextInput
        if (line)
            line.maximumLength = Qt.binding(() => limit.maximum)
    }
    Connections {
        target: limit.areaField
        function onTextChanged() { limit.trim() }
    }
    // Only what the user typed is cut, and only the characters past the limit just before the
    // cursor (the end of the insertion); text set from stored data is left as it is.
    function trim() {
        const f = areaField
        if (!f || !f.activeFocus || f.length <= maximum)
            return
        const over = f.length - maximum
        const end = f.cursorPosition
        const start = Math.max(0, end - over)
        f.remove(start, start + over)
        // Through the property, not the local: Qt 6.4's QML compiler crashes on that write.
        limit.areaField.cursorPosition = start
    }
}
