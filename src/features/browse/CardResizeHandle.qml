import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// The strip along the card panel's left edge: drag to resize, double click to switch between
// the wide and the normal width.
Item {
    id: handle
    objectName: "cardResizeHandle"
    signal dragged(real dx)
    signal dragEnded()
    signal doubleTapped()
    width: 12
    property real lastX: 0

    Rectangle {
        anchors.centerIn: parent
        width: 4
        height: 48
        radius: 2
        color: hover.hovered ? AppColors.accent : AppColors.withAlpha(AppColors.textMuted, 0.35)
        Behavior on color { ColorAnimation { duration: 150 } }
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.SizeHorCursor
    }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: I18n.tr("Τράβηξε για να αλλάξεις το πλάτος · διπλό κλικ: μεγάλη/κανονική")
    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPressed: mouse => handle.lastX = mapToItem(null, mouse.x, 0).x
        onPositionChanged: mouse => {
            const x = mapToItem(null, mouse.x, 0).x
            handle.dragged(x - handle.lastX)
            handle.lastX = x
        }
        onReleased: handle.dragEnded()
        onDoubleClicked: handle.doubleTapped()
    }
}
