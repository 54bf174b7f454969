import QtQuick
import QtQuick.Controls.Material.impl

// The style's press and hover ripple, drawn through a layer under the software renderer. That
// renderer loses the position and the clip of the ripple's waves as they animate (they hang under
// a plain node, whose state it does not keep), so a wave spread, unclipped and shifted, over the
// page around a pressed tab, button or row and stayed there while the pointer rested on it. A layer
// is exactly the ripple's size: the waves are drawn in its own coordinates and cut at its edges.
Ripple {
    layer.enabled: GraphicsInfo.api === GraphicsInfo.Software
}
