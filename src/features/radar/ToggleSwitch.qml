import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A switch drawn by hand: the style's handle needs shader effects that the software renderer lacks.
Switch {
    id: toggle
    indicator: Rectangle {
        implicitWidth: 40
        implicitHeight: 22
        x: toggle.leftPadding
        y: (toggle.height - height) / 2
        radius: 11
        opacity: toggle.enabled ? 1 : 0.5
        color: toggle.checked ? AppColors.accent : AppColors.tint(0.22)
        Rectangle {
            x: toggle.checked ? parent.width - width - 3 : 3
            y: 3
            width: 16
            height: 16
            radius: 8
            color: "white"
        }
    }
}
