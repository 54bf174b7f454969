import QtQuick
import Brontavela.Widgets

// A destination's icon with its count badge: hidden at 0, white on red or black on amber.
Item {
    id: icon
    required property string glyph
    property int count: 0
    /** "today" (red) or "unread" (amber); empty for no badge. */
    property string badgeKind: ""
    property color color: AppColors.textMuted
    property string badgeName: ""
    implicitWidth: 24
    implicitHeight: 24

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: icon.glyph
        color: icon.color
        font.family: Theme.iconFontFamily
        font.pixelSize: 24
    }
    Rectangle {
        objectName: icon.badgeName
        readonly property bool amber: icon.badgeKind === "unread"
        readonly property alias label: badgeText
        visible: icon.badgeKind !== "" && icon.count > 0
        x: parent.width - 8
        y: -5
        height: 16
        width: Math.max(16, badgeText.implicitWidth + 8)
        radius: 8
        color: amber ? "#F5B83D" : "#EF4444"
        Text {
            textFormat: Text.PlainText
            id: badgeText
            objectName: icon.badgeName + ":text"
            anchors.centerIn: parent
            text: String(icon.count)
            color: parent.amber ? "black" : "white"
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.bold: true
        }
    }
}
