import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A modal dialog of the settings page: the title, the content in a column and the actions in
// the footer row, right-aligned.
Dialog {
    id: dialog
    property real bodyWidth: 420
    default property alias content: body.data
    property alias actions: footerRow.data
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(bodyWidth + 48, (parent ? parent.width : bodyWidth + 48) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 720) - 32)
    padding: 24
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: AppColors.surface; radius: Theme.data.dialogRadius; border.color: AppColors.border }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    header: Text {
        textFormat: Text.PlainText
        leftPadding: 24
        rightPadding: 24
        topPadding: 20
        text: dialog.title
        color: AppColors.text
        font.pixelSize: 18
        font.bold: true
        wrapMode: Text.Wrap
    }
    contentItem: Flickable {
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ColumnLayout {
            id: body
            width: parent.width
            spacing: 12
        }
    }
    footer: Item {
        implicitHeight: footerRow.implicitHeight + 32
        RowLayout {
            id: footerRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
    }
}
