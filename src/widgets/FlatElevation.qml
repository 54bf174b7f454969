import QtQuick
import Brontavela.Widgets

// Stands in for the style's elevation effect, which draws the control itself through a shader:
// the software renderer leaves shaders out, so buttons, menus, drawers and dialogs of the style
// lost their grounds. This one draws the layer as it is, with a soft shadow the painter blurs.
Item {
    id: effect
    property var source
    property int elevation: 0
    property bool fullWidth: false
    property bool fullHeight: false
    readonly property Item sourceItem: source ? source.sourceItem : null

    SoftShadow {
        visible: effect.elevation > 0
        anchors.fill: parent
        radius: effect.sourceItem && effect.sourceItem.radius !== undefined ? effect.sourceItem.radius : 0 // qmllint disable type
        offsetY: Math.min(4, effect.elevation) / 2
        blur: Math.min(12, 2 * effect.elevation)
        color: Qt.rgba(0, 0, 0, 0.22)
    }
    ShaderEffectSource {
        anchors.fill: parent
        sourceItem: effect.sourceItem
        hideSource: false
        live: true
    }
}
