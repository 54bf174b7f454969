import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// A titled section: a faintly tinted, rounded panel with a small muted title above its column.
// A card with nothing to show is hidden and takes no space.
Rectangle {
    id: card
    property string title
    default property alias content: body.data
    property alias spacing: body.spacing
    Layout.fillWidth: true
    implicitHeight: visible ? inner.implicitHeight + 2 * Theme.data.sectionPadding : 0
    radius: Theme.data.sectionRadius
    color: AppColors.tint(0.03)
    border.width: 1
    border.color: AppColors.border
    ColumnLayout {
        id: inner
        x: Theme.data.sectionPadding
        y: Theme.data.sectionPadding
        width: card.width - 2 * Theme.data.sectionPadding
        spacing: Theme.data.sectionSpacing
        Text {
            textFormat: Text.PlainText
            visible: card.title.length > 0
            Layout.fillWidth: true
            text: card.title
            color: AppColors.textMuted
            font.family: Theme.data.fontFamily
            font.pixelSize: Theme.data.captionSize
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: Theme.data.sectionSpacing
        }
    }
}
