import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// The one on/off switch. Drawn by hand: the style's handle needs shader effects that the software
// renderer lacks.
Switch {
    id: toggle
    spacing: Theme.data.spaceS
    indicator: Rectangle {
        implicitWidth: Theme.data.toggleWidth
        implicitHeight: Theme.data.toggleHeight
        x: toggle.leftPadding
        y: toggle.topPadding + (toggle.availableHeight - height) / 2
        radius: height / 2
        opacity: toggle.enabled ? 1 : 0.5
        color: toggle.checked ? Theme.data.toggleTrackOn : Theme.data.toggleTrack
        border.width: toggle.visualFocus ? 2 : 0
        border.color: AppColors.text
        Rectangle {
            readonly property real inset: (parent.height - height) / 2
            x: toggle.checked ? parent.width - width - inset : inset
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height - 6
            height: width
            radius: width / 2
            color: "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Text {
        textFormat: Text.PlainText
        // The style counts only the content in the switch's width, so the content makes room for the track.
        leftPadding: toggle.indicator.width + (toggle.text.length > 0 ? toggle.spacing : 0)
        text: toggle.text
        font: toggle.font
        color: AppColors.text
        opacity: toggle.enabled ? 1 : 0.5
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
}
