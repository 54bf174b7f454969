import QtQuick
import Brontavela.Widgets
import Brontavela.Card

// The narrow layout's bottom sheet over the map: it holds the business card, follows drags of its
// top strip between the smallest and tallest size, settles on a snap size on release and asks
// once to close when dragged almost shut.
Item {
    id: sheet
    objectName: "cardSheet"
    /** The sheet's size as a fraction of this item's height. */
    readonly property alias snap: snap
    readonly property real sheetHeight: snap.size * height
    default property alias content: holder.data
    /** Dragged down to the closing size (once per business: reset() starts again). */
    signal closeRequested()

    function reset() { snap.reset() }
    /** At the tallest size the card scrolls under a drag; below it a drag moves the sheet. */
    readonly property bool fullyOpen: snap.size >= 0.915

    SheetSnap {
        id: snap
        onCloseRequested: if (sheet.visible) sheet.closeRequested()
    }

    Glass {
        id: panel
        objectName: "sheetPanel"
        radius: 26
        color: AppColors.withAlpha(AppColors.surface, 0.98)
        y: sheet.height - sheet.sheetHeight
        width: sheet.width
        // The lower corners sit below the window's edge.
        height: sheet.sheetHeight + 26
        Behavior on y {
            enabled: !drag.active && !contentDrag.active
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }
        // Presses on the sheet stay on it: a pointer handler would let them on to the map.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
        Item {
            id: holder
            width: panel.width
            height: sheet.sheetHeight
        }
        // A drag anywhere on the card moves the sheet until it is fully open; then the card scrolls.
        SheetDrag {
            id: contentDrag
            enabled: !sheet.fullyOpen
        }
        // The top strip (the card's drag handle and a margin around it) drags the sheet.
        Item {
            id: strip
            objectName: "sheetDragStrip"
            width: panel.width
            height: 36
            SheetDrag { id: drag }
        }
    }

    component SheetDrag: DragHandler {
        target: null
        xAxis.enabled: false
        property real last: 0
        onActiveChanged: {
            if (active) {
                last = 0
            } else {
                snap.release(-centroid.velocity.y / Math.max(1, sheet.height))
            }
        }
        onTranslationChanged: {
            const dy = translation.y - last
            last = translation.y
            snap.dragBy(-dy / Math.max(1, sheet.height))
        }
    }
}
