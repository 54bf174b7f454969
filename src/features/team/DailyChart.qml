import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// Calls per day as bars, the share that became clients as a green fill from the bottom of each
// bar, and the legend below.
Column {
    id: chart
    /** per day: calls, clients, barHeight, clientsHeight, label, tip */
    required property var days
    readonly property color clientGreen: "#2FBF71"
    spacing: 8

    Row {
        id: strip
        objectName: "chartStrip"
        width: chart.width
        height: 224
        Repeater {
            model: chart.days
            Item {
                id: column
                required property var modelData
                width: strip.width / Math.max(1, chart.days.length)
                height: strip.height
                HoverHandler { id: hover }
                ToolTip.visible: hover.hovered
                ToolTip.text: modelData.tip
                ToolTip.delay: 300

                Text {
                    textFormat: Text.PlainText
                    id: label
                    anchors.bottom: parent.bottom
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: column.modelData.label
                    color: AppColors.textMuted
                    font.pixelSize: 10
                }
                Item {
                    id: bar
                    objectName: "dayBar"
                    x: 3
                    width: parent.width - 6
                    height: column.modelData.barHeight
                    anchors.bottom: label.top
                    anchors.bottomMargin: 4
                    visible: column.modelData.calls > 0
                    clip: true
                    // Rounded at the top only: the rounded shape reaches below the clip.
                    Rectangle {
                        width: parent.width
                        height: parent.height + 3
                        radius: 3
                        color: AppColors.withAlpha(AppColors.accent, 0.75)
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: column.modelData.clientsHeight
                        color: chart.clientGreen
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.bottom: bar.top
                    anchors.bottomMargin: 2
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    visible: column.modelData.calls > 0
                    text: String(column.modelData.calls)
                    color: AppColors.textMuted
                    font.pixelSize: 10
                }
            }
        }
    }

    Row {
        spacing: 6
        Rectangle { width: 12; height: 12; color: AppColors.accent; anchors.verticalCenter: parent.verticalCenter }
        Text { textFormat: Text.PlainText; text: I18n.tr("Κλήσεις"); color: AppColors.text; font.pixelSize: 12 }
        Item { width: 10; height: 1 }
        Rectangle { width: 12; height: 12; color: chart.clientGreen; anchors.verticalCenter: parent.verticalCenter }
        Text { textFormat: Text.PlainText; text: I18n.tr("Από αυτές πελάτες"); color: AppColors.text; font.pixelSize: 12 }
    }
}
