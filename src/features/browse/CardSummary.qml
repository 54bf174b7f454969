import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// The selected business in the card slot: its name, category, area and status, with a close button.
Item {
    id: summary
    // Two slots hold a summary (panel and sheet): only the shown one carries the names.
    objectName: "cardSummary"
    property var card: ({})
    property string category: ""
    property string area: ""
    signal close()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            StatusBadge {
                status: summary.card.status !== undefined ? summary.card.status : "open"
                size: 32
            }
            Text {
                objectName: summary.visible ? "cardName" : ""
                Layout.fillWidth: true
                text: summary.card.name !== undefined ? summary.card.name : ""
                color: AppColors.text
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: summary.visible ? "cardClose" : ""
                contentItem: Text {
                    text: "\ue5cd" // close
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 22
                    color: AppColors.textMuted
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: summary.close()
            }
        }
        Text {
            objectName: summary.visible ? "cardCategory" : ""
            Layout.fillWidth: true
            visible: text.length > 0
            text: [summary.category, summary.area].filter(s => s.length > 0).join(" · ")
            color: AppColors.textMuted
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Text {
            objectName: summary.visible ? "cardStatus" : ""
            Layout.fillWidth: true
            text: summary.card.status !== undefined ? I18n.tr(Statuses.leadStatusLabel(summary.card.status)) : ""
            color: Statuses.leadStatusColor(summary.card.status !== undefined ? summary.card.status : "open")
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Item { Layout.fillHeight: true }
    }
}
