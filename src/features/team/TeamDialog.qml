import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A modal dialog drawn inside its page, so that a page pushed from it covers it and it is still
// there on return. The content goes in the middle, the actions in the footer row.
Rectangle {
    id: dialog
    property string title
    property real contentWidth: 420
    default property alias content: body.data
    property alias actions: footer.data
    signal rejected()
    anchors.fill: parent
    visible: false
    color: Qt.rgba(0, 0, 0, 0.45)
    z: 10
    function open() { visible = true }
    function close() { visible = false }

    // Clicks beside the card go nowhere.
    MouseArea { anchors.fill: parent; onClicked: {} }
    Keys.onEscapePressed: { dialog.close(); dialog.rejected() }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(dialog.contentWidth + 48, dialog.width - 32)
        height: Math.min(layout.implicitHeight + 48, dialog.height - 32)
        radius: 16
        color: Theme.data.dialog
        border.color: Theme.data.cardBorder
        ColumnLayout {
            id: layout
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: dialog.title
                color: AppColors.text
                font.pixelSize: 19
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Flickable {
                id: flick
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: body.implicitHeight
                contentHeight: body.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ColumnLayout {
                    id: body
                    width: flick.width
                }
            }
            RowLayout {
                id: footer
                Layout.alignment: Qt.AlignRight
                spacing: 8
            }
        }
    }
}
