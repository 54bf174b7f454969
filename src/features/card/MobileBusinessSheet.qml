import QtQuick
import Brontavela.Widgets
import Brontavela.Card

// The narrow layout's bottom sheet over the map: it holds the business card, follows drags of its
// top strip between the smallest and tallest size, settles on a snap size on release and asks
// once to close when dragged almost shut. A drag on the card shares itself between the sheet and
// the card's scroll as bottom sheets do: up, the sheet opens fully before the card scrolls; down,
// the card scrolls back to its top before the sheet comes down.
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
    /** The card's scrolling list: the sheet scrolls it with its own drags (it takes none itself). */
    property Flickable scroller: null

    // A finger's move by dy (down positive) on the card: scrolling back to the top comes first
    // going down, opening fully comes first going up. Returns whether the sheet itself moved.
    function shareDrag(dy) {
        const f = sheet.scroller
        if (dy > 0 && f && f.contentY > 0) {
            const back = Math.min(dy, f.contentY)
            f.contentY -= back
            dy -= back
        }
        if (dy === 0)
            return false
        const h = Math.max(1, sheet.height)
        const before = snap.size
        snap.dragBy(-dy / h)
        const rest = dy + (snap.size - before) * h
        if (rest < 0 && f)
            f.contentY = Math.min(Math.max(0, f.contentHeight - f.height), f.contentY - rest)
        return snap.size !== before
    }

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
            // The card's list takes no input of its own here, so the wheel scrolls it from here once
            // the sheet is fully open; below that the wheel goes on as before.
            onWheel: wheel => {
                const f = sheet.scroller
                if (!sheet.fullyOpen || !f) {
                    wheel.accepted = false
                    return
                }
                f.contentY = Math.max(0, Math.min(Math.max(0, f.contentHeight - f.height),
                                                  f.contentY - wheel.angleDelta.y / 120 * 60))
            }
        }
        Item {
            id: holder
            width: panel.width
            height: sheet.sheetHeight
        }
        // A drag anywhere on the card moves the sheet or scrolls the card (see shareDrag).
        SheetDrag {
            id: contentDrag
            shared: true
        }
        // The top strip (the card's drag handle and a margin around it) drags the sheet. Once the
        // card is scrolled the handle has gone up and the strip lies over content: it shares too.
        Item {
            id: strip
            objectName: "sheetDragStrip"
            width: panel.width
            height: 36
            SheetDrag { id: drag; shared: true }
        }
    }

    component SheetDrag: DragHandler {
        target: null
        xAxis.enabled: false
        /** Shares the drag with the card's scroll instead of only moving the sheet. */
        property bool shared: false
        property real last: 0
        property bool sheetMoved: false
        onActiveChanged: {
            if (active) {
                last = 0
                sheetMoved = false
                if (sheet.scroller)
                    sheet.scroller.cancelFlick()
            } else if (!shared || sheetMoved) {
                snap.release(-centroid.velocity.y / Math.max(1, sheet.height))
            } else if (sheet.scroller) {
                // Only the card scrolled: its fling goes on, and the sheet stays where it is.
                sheet.scroller.flick(0, centroid.velocity.y)
            }
        }
        onTranslationChanged: {
            const dy = translation.y - last
            last = translation.y
            if (!shared)
                snap.dragBy(-dy / Math.max(1, sheet.height))
            else if (sheet.shareDrag(dy))
                sheetMoved = true
        }
    }
}
