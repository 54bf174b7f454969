import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// The frame of one box of the details tab: a tinted, rounded panel around a column. A box
// without content to show is hidden and takes no space.
Rectangle {
    id: box
    default property alias content: column.data
    property alias spacing: column.spacing
    Layout.fillWidth: true
    implicitHeight: visible ? column.implicitHeight + 28 : 0
    radius: 14
    color: AppColors.tint(0.03)
    border.width: 1
    border.color: AppColors.border
    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: box.width - 28
        spacing: 8
    }
}
