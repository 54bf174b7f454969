import QtQuick

// Stands in for the style's elevation effect, which draws the control itself through a shader:
// the software renderer leaves shaders out, so buttons, menus, drawers and dialogs of the style
// lost their grounds. This one draws the layer as it is, with a soft edge instead of the blur.
Item {
    id: effect
    property var source
    property int elevation: 0
    property bool fullWidth: false
    property bool fullHeight: false
    readonly property Item sourceItem: source ? source.sourceItem : null

    Repeater {
        model: effect.elevation > 0 ? 3 : 0
        Rectangle {
            required property int index
            readonly property real spread: (index + 1) * Math.min(3, effect.elevation)
            x: -spread / 2
            y: Math.min(4, effect.elevation) / 2 - spread / 2
            width: effect.width + spread
            height: effect.height + spread
            radius: (effect.sourceItem && effect.sourceItem.radius !== undefined ? effect.sourceItem.radius : 0) + spread / 2
            color: Qt.rgba(0, 0, 0, 0.10 / (index + 1))
        }
    }
    ShaderEffectSource {
        anchors.fill: parent
        sourceItem: effect.sourceItem
        hideSource: false
        live: true
    }
}
