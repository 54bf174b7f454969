import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// A dialog's title line, with an optional Material Icons glyph before it in the accent.
RowLayout {
    id: line
    property string text
    property string glyph: ""
    property alias textObjectName: label.objectName
    /** On one line, cut with an ellipsis, instead of wrapping. */
    property bool oneLine: false
    spacing: Theme.data.spaceS
    Text {
        textFormat: Text.PlainText
        visible: line.glyph.length > 0
        text: line.glyph
        font.family: Theme.iconFontFamily
        font.pixelSize: Theme.data.iconSize
        color: AppColors.accent
    }
    Text {
        id: label
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: line.text
        wrapMode: line.oneLine ? Text.NoWrap : Text.Wrap
        elide: line.oneLine ? Text.ElideRight : Text.ElideNone
        font.family: Theme.data.fontFamily
        font.pixelSize: Theme.data.headingMedium
        font.bold: true
        color: AppColors.text
    }
}
