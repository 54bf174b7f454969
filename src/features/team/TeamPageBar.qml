import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// The top bar of the team pages: a back button on full-screen pages, the title and the page's
// actions at the right.
Rectangle {
    id: bar
    property string title
    property bool back: false
    default property alias actions: actionRow.data
    signal backClicked()
    implicitHeight: 56
    color: Theme.data.appBarBackground


    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 12
        spacing: 4
        IconButton {
            objectName: "backButton"
            visible: bar.back
            glyph: "\ue5c4"
            tip: I18n.tr("Πίσω")
            onClicked: bar.backClicked()
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            leftPadding: bar.back ? 4 : 12
            text: bar.title
            color: Theme.data.appBarForeground
            font.pixelSize: Theme.data.appBarTitleSize
            font.weight: Theme.data.appBarTitleWeight
            elide: Text.ElideRight
        }
        RowLayout {
            id: actionRow
            spacing: 4
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.data.divider
    }
}
