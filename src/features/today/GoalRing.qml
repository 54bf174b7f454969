import QtQuick
import Brontavela.Widgets

// The day's calls against the goal: a ring filled to the fraction (green once reached) with the
// percentage in the middle.
Item {
    id: ring
    property real fraction: 0
    property string centreText: ""
    readonly property bool reached: fraction >= 1
    readonly property color fill: reached ? "#22C55E" : AppColors.accent
    onFractionChanged: canvas.requestPaint()
    onFillChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - 4
            ctx.lineWidth = 6
            ctx.lineCap = "round"
            ctx.strokeStyle = AppColors.track
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            const shown = Math.max(0, Math.min(1, ring.fraction))
            if (shown > 0) {
                ctx.strokeStyle = ring.fill
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + shown * 2 * Math.PI)
                ctx.stroke()
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "goalRingText"
        anchors.centerIn: parent
        text: ring.centreText
        font.family: Theme.data.fontFamily
        font.pixelSize: Math.max(10, ring.width / 4.2)
        font.bold: true
        color: AppColors.text
    }
}
