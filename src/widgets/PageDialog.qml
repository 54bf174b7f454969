import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// The dialog frame drawn inside its page instead of over the window: a page pushed from it
// covers it, and it is still there on return. It looks like a DialogFrame; its scrim takes
// every press beside the card (and rejects it where dismissOnOutside says so), Escape rejects it.
Rectangle {
    id: dialog
    property string title
    property real bodyWidth: Theme.data.dialogWidth
    default property alias content: body.data
    property alias actions: footer.data
    property alias bodySpacing: body.spacing
    property bool dismissOnOutside: false
    signal rejected()
    anchors.fill: parent
    visible: false
    color: Theme.data.dialogScrim
    z: 10
    function open() {
        visible = true
        forceActiveFocus()
    }
    function close() { visible = false }

    // Presses beside the card go nowhere, and neither does the wheel.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onClicked: if (dialog.dismissOnOutside) { dialog.close(); dialog.rejected() }
        onWheel: wheel => wheel.accepted = true
    }
    Keys.onEscapePressed: { dialog.close(); dialog.rejected() }

    DialogGround {
        anchors.centerIn: parent
        width: Math.min(dialog.bodyWidth + 2 * Theme.data.dialogPadding, dialog.width - 2 * Theme.data.dialogMargin)
        height: Math.min(layout.implicitHeight + 2 * Theme.data.dialogPadding, dialog.height - 2 * Theme.data.dialogMargin)
        // The card's own presses stop here too, between its controls.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onClicked: {} }
        ColumnLayout {
            id: layout
            anchors.fill: parent
            anchors.margins: Theme.data.dialogPadding
            spacing: Theme.data.spaceL
            DialogTitle {
                Layout.fillWidth: true
                visible: dialog.title.length > 0
                text: dialog.title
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
                    spacing: Theme.data.spaceM
                }
            }
            RowLayout {
                id: footer
                Layout.alignment: Qt.AlignRight
                spacing: Theme.data.spaceS
            }
        }
    }
}
