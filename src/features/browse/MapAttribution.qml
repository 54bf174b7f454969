import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// The map's sources at the bottom right: a small info button that unfolds the list.
Row {
    id: attribution
    property var sources: []
    property bool expanded: false
    spacing: 4
    layoutDirection: Qt.RightToLeft

    Rectangle {
        width: 24
        height: 24
        radius: 12
        color: AppColors.withAlpha(AppColors.surface, 0.9)
        border.color: AppColors.border
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: attribution.expanded ? "\u00d7" : "i"
            color: AppColors.text
            font.pixelSize: 13
            font.bold: true
        }
        MouseArea { anchors.fill: parent; onClicked: attribution.expanded = !attribution.expanded }
    }

    Rectangle {
        visible: attribution.expanded
        height: 24
        width: texts.implicitWidth + 16
        radius: 6
        color: AppColors.withAlpha(AppColors.surface, 0.9)
        Row {
            id: texts
            anchors.centerIn: parent
            spacing: 10
            Repeater {
                model: attribution.sources
                Text {
                    textFormat: Text.PlainText
                    required property var modelData
                    text: (modelData.prefixSign ? "\u00a9 " : "") + modelData.text
                    font.pixelSize: 11
                    font.underline: modelData.link.length > 0
                    color: AppColors.text
                    MouseArea {
                        anchors.fill: parent
                        enabled: parent.modelData.link.length > 0
                        onClicked: Qt.openUrlExternally(parent.modelData.link)
                    }
                    HoverHandler {
                        enabled: parent.modelData.link.length > 0
                        cursorShape: Qt.PointingHandCursor
                    }
                }
            }
        }
    }
}
