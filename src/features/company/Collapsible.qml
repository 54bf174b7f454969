import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// A group closed at first: its title row opens and closes it.
ColumnLayout {
    id: group
    property string title
    /** An icon-font glyph before the title; none when empty. */
    property string glyph: ""
    property bool open: false
    default property alias content: inner.data
    Layout.fillWidth: true
    spacing: 4
    Rectangle {
        objectName: "collapsibleHeader"
        Layout.fillWidth: true
        implicitHeight: 34
        radius: 8
        color: headerHover.hovered ? AppColors.tint(0.05) : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: group.title
        HoverHandler { id: headerHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: group.open = !group.open }
        RowLayout {
            anchors.fill: parent
            Text {
                textFormat: Text.PlainText
                visible: group.glyph.length > 0
                text: group.glyph
                font.family: Theme.iconFontFamily
                font.pixelSize: 18
                color: AppColors.textMuted
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: group.title
                color: AppColors.text
                font.pixelSize: 13
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                text: group.open ? "\ue5ce" : "\ue5cf" // expand_less / expand_more
                font.family: Theme.iconFontFamily
                font.pixelSize: 20
                color: AppColors.textMuted
            }
        }
    }
    ColumnLayout {
        id: inner
        visible: group.open
        Layout.fillWidth: true
        spacing: 4
    }
}
