import QtQuick
import Brontavela.Widgets

// The opaque ground of a menu, drawer or picker. The style's own grounds draw through a shader
// effect, which the software renderer leaves out: the popup would show what lies under it.
Glass {
    radius: 12
    color: Theme.data.menu
    implicitWidth: 200
    implicitHeight: 48
}
