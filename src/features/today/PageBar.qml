import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A page's title row: a back button when the page was pushed, the title, then its actions.
Rectangle {
    id: bar
    property string title
    property bool backButton: false
    default property alias actions: actionRow.data
    signal back()
    implicitHeight: 60
    color: AppColors.surface
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppColors.border }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.backButton ? 4 : 20
        anchors.rightMargin: 12
        spacing: 4
        ToolButton {
            objectName: bar.backButton ? "backButton" : ""
            Accessible.name: I18n.tr("Πίσω")
            visible: bar.backButton
            contentItem: Text {
                text: "\ue5c4"
                font.family: Theme.iconFontFamily
                font.pixelSize: 24
                color: AppColors.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: bar.back()
        }
        Text {
            textFormat: Text.PlainText
            objectName: "pageTitle"
            Layout.fillWidth: true
            text: bar.title
            elide: Text.ElideRight
            font.family: Theme.data.fontFamily
            font.pixelSize: 20
            font.bold: true
            color: AppColors.text
        }
        RowLayout {
            id: actionRow
            spacing: 4
        }
    }
}
