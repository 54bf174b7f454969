import QtQuick
import Brontavela.Widgets

// A rounded translucent card with a soft drop shadow; children go inside the padding.
Item {
    id: glass
    required property real radius
    property real padding: 0
    property color color: AppColors.withAlpha(AppColors.surface, 0.98)
    default property alias content: inner.data

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    readonly property color shadowColor: AppColors.light ? "#220F172A" : Qt.rgba(0, 0, 0, 0x73 / 255)
    SoftShadow {
        objectName: "glassShadow"
        anchors.fill: parent
        radius: glass.radius
        offsetY: 5
        blur: 12
        color: glass.shadowColor
    }

    Rectangle {
        id: box
        objectName: "glassBox"
        anchors.fill: parent
        radius: Math.min(glass.radius, Math.min(width, height) / 2)
        color: glass.color
        border.width: 1
        border.color: AppColors.tint(0.08)
        clip: true
        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: glass.padding
        }
    }
}
