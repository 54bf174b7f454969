import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// A titled section of a card tab: rounded corners, a faint border, a small muted title above.
Rectangle {
    id: box
    property string title: ""
    default property alias content: body.data
    Layout.fillWidth: true
    implicitHeight: inner.implicitHeight + 28
    radius: 14
    color: AppColors.tint(0.03)
    border.width: 1
    border.color: AppColors.border
    ColumnLayout {
        id: inner
        x: 14
        y: 14
        width: box.width - 28
        spacing: 10
        Text {
            textFormat: Text.PlainText
            visible: box.title.length > 0
            Layout.fillWidth: true
            text: box.title
            color: AppColors.textMuted
            font.pixelSize: 12
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 10
        }
    }
}
