import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// An icon, a one-line text cut with an ellipsis and an open-in-new mark; a tap opens the link.
Rectangle {
    id: tile
    property string glyph
    property string text
    property string link
    signal activated(string link)
    Layout.fillWidth: true
    implicitHeight: 40
    radius: 10
    color: hover.hovered ? AppColors.tint(0.06) : "transparent"
    Accessible.role: Accessible.Link
    Accessible.name: text
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: tile.activated(tile.link) }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 10
        Text {
            textFormat: Text.PlainText
            text: tile.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: 18
            color: AppColors.textMuted
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: tile.text
            color: AppColors.text
            font.pixelSize: 13
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            textFormat: Text.PlainText
            text: "\ue89e" // open_in_new
            font.family: Theme.iconFontFamily
            font.pixelSize: 16
            color: AppColors.textMuted
        }
    }
}
