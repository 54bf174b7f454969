import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// One related company: initials, name and kind, turnover and similarity, and its action mark.
Rectangle {
    id: tile
    /** {name, meta, turnover, similarity, similarityHigh, initials, action, tip}. */
    property var company: ({})
    readonly property bool tappable: (company.action || "").length > 0
    signal activated()
    Layout.fillWidth: true
    implicitHeight: Math.max(48, row.implicitHeight + 12)
    radius: 10
    color: tappable && hover.hovered ? AppColors.tint(0.06) : "transparent"
    HoverHandler { id: hover; enabled: tile.tappable; cursorShape: Qt.PointingHandCursor }
    TapHandler { enabled: tile.tappable; onTapped: tile.activated() }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 6
        spacing: 10
        Rectangle {
            width: 36
            height: 36
            radius: 18
            color: AppColors.withAlpha(AppColors.accent, 0.16)
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: tile.company.initials || ""
                color: AppColors.accent
                font.pixelSize: 13
                font.weight: Font.Bold
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: tile.company.name || ""
                color: AppColors.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: text.length > 0
                text: tile.company.meta || ""
                color: AppColors.textMuted
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Chip {
            visible: (tile.company.turnover || "").length > 0
            text: tile.company.turnover || ""
            tone: "#22C55E"
            toneAlpha: 0.14
            toneBorder: false
        }
        Text {
            textFormat: Text.PlainText
            visible: text.length > 0
            text: tile.company.similarity || ""
            color: tile.company.similarityHigh ? "#22C55E" : AppColors.textMuted
            font.pixelSize: 12
            font.weight: Font.Bold
            ToolTip.visible: simHover.hovered
            ToolTip.text: I18n.tr("Ομοιότητα αντικειμένου")
            HoverHandler { id: simHover }
        }
        Text {
            textFormat: Text.PlainText
            visible: tile.tappable
            text: tile.company.action === "map" ? "\ue55f" : "\ue89e" // place / open_in_new
            font.family: Theme.iconFontFamily
            font.pixelSize: 18
            color: AppColors.textMuted
            ToolTip.visible: actionHover.hovered
            ToolTip.text: tile.company.tip || ""
            HoverHandler { id: actionHover }
        }
    }
}
