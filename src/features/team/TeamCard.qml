import QtQuick
import Brontavela.Widgets

// A card of the team pages: a rounded surface around a column of content.
Rectangle {
    id: teamCard
    default property alias content: column.data
    property real padding: 0
    implicitHeight: column.implicitHeight + 2 * padding
    radius: Theme.data.cardRadius
    color: Theme.data.card
    border.width: 1
    border.color: Theme.data.cardBorder
    Column {
        id: column
        x: teamCard.padding
        y: teamCard.padding
        width: teamCard.width - 2 * teamCard.padding
    }
}
