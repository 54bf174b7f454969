import QtQuick

// One glyph of the bundled icon font.
Text {
    textFormat: Text.PlainText
    property string glyph
    text: glyph
    font.family: "Material Icons"
    font.pixelSize: 20
    verticalAlignment: Text.AlignVCenter
}
