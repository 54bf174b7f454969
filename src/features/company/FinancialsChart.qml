import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Brontavela.Widgets

// Turnover bars of the shown years beside the industry's average company, drawn with Shapes.
Item {
    id: chart
    /** [{label, value, share, average}] from the financials box. */
    property var bars: []
    Layout.fillWidth: true
    implicitHeight: 150
    readonly property real plotTop: 18
    readonly property real plotBottom: height - 34
    readonly property real slot: bars.length > 0 ? width / bars.length : width

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: AppColors.border
            strokeWidth: 1
            fillColor: "transparent"
            startX: 0; startY: chart.plotBottom
            PathLine { x: chart.width; y: chart.plotBottom }
        }
    }
    Repeater {
        model: chart.bars
        Item {
            id: barItem
            required property var modelData
            required property int index
            x: index * chart.slot
            width: chart.slot
            height: chart.height
            readonly property real barWidth: Math.min(56, chart.slot * 0.5)
            readonly property real barHeight: Math.max(2, (chart.plotBottom - chart.plotTop) * modelData.share)
            readonly property real barLeft: (width - barWidth) / 2
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeColor: "transparent"
                    fillColor: barItem.modelData.average ? AppColors.withAlpha(AppColors.textMuted, 0.45) : AppColors.accent
                    strokeStyle: ShapePath.SolidLine
                    startX: barItem.barLeft; startY: chart.plotBottom
                    PathLine { x: barItem.barLeft; y: chart.plotBottom - barHeight }
                    PathLine { x: barItem.barLeft + barItem.barWidth; y: chart.plotBottom - barHeight }
                    PathLine { x: barItem.barLeft + barItem.barWidth; y: chart.plotBottom }
                    PathLine { x: barItem.barLeft; y: chart.plotBottom }
                }
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                y: chart.plotBottom - barHeight - 16
                horizontalAlignment: Text.AlignHCenter
                text: barItem.modelData.value
                color: AppColors.text
                font.pixelSize: 11
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                y: chart.plotBottom + 6
                horizontalAlignment: Text.AlignHCenter
                text: barItem.modelData.label
                color: AppColors.textMuted
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }
    }
}
