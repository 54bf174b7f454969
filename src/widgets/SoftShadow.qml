import QtQuick
import Brontavela.Widgets

// The blurred drop shadow of the rounded shape this item covers: place it under the shape with the
// shape's geometry; it reaches past the edges by the blur's extent.
Item {
    id: shadow
    property real radius: 0
    /** The blur radius, as the design gives it (not the Gaussian's deviation). */
    property real blur: 0
    property real offsetX: 0
    property real offsetY: 0
    property color color: "black"

    ShadowPainter {
        objectName: "shadowPainter"
        x: shadow.offsetX - extent
        y: shadow.offsetY - extent
        width: shadow.width + 2 * extent
        height: shadow.height + 2 * extent
        cornerRadius: Math.min(shadow.radius, Math.min(shadow.width, shadow.height) / 2)
        blur: shadow.blur
        color: shadow.color
    }
}
