import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// The modal dialog of every screen: drawn over the window with a scrim that takes every press
// beside it, so nothing under a dialog (a map pin, a list row) ever gets a click meant for it.
// Escape rejects it; a press beside it does too where dismissOnOutside says so. The content goes
// in a column that scrolls when the window is short, the actions right-aligned in the footer.
// Its buttons are the caller's, with texts through I18n: the style's standard buttons would
// speak the toolkit's English.
Dialog {
    id: frame
    /** The width of the content column; the frame keeps dialogMargin to the window's edges. */
    property real bodyWidth: Theme.data.dialogWidth
    /** A Material Icons glyph before the title. */
    property string glyph: ""
    /** The object name of the title's text, for the screens' tests. */
    property string titleName: ""
    /** The title on one line, cut with an ellipsis. */
    property bool titleOneLine: false
    property bool dismissOnOutside: false
    /** Enter or Return anywhere in the dialog that nothing else takes accepts it. */
    property bool acceptOnEnter: false
    default property alias content: body.data
    property alias actions: footerRow.data
    /** Controls at the end of the title line (a favourite star, say). */
    property alias titleTrailing: titleExtras.data
    property alias bodySpacing: body.spacing
    /** The content fills the dialog's given height (a list that takes the room left) instead of scrolling. */
    property bool fillBody: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: Math.min(bodyWidth + leftPadding + rightPadding,
                    (parent ? parent.width : bodyWidth + 2 * padding) - 2 * Theme.data.dialogMargin)
    height: Math.min(implicitHeight, (parent ? parent.height : 720) - 2 * Theme.data.dialogMargin)
    padding: Theme.data.dialogPadding
    topPadding: title.length > 0 ? Theme.data.spaceL : Theme.data.dialogPadding
    bottomPadding: footerRow.children.length > 0 ? Theme.data.spaceS : Theme.data.dialogPadding
    closePolicy: dismissOnOutside ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape
    background: DialogGround {}
    Overlay.modal: Rectangle { color: Theme.data.dialogScrim }

    header: Item {
        visible: frame.title.length > 0
        implicitHeight: visible ? titleRow.implicitHeight + Theme.data.spaceL + Theme.data.spaceXs : 0
        RowLayout {
            id: titleRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: frame.leftPadding
            anchors.rightMargin: titleExtras.children.length > 0 ? Theme.data.spaceL : frame.rightPadding
            spacing: Theme.data.spaceS
            DialogTitle {
                Layout.fillWidth: true
                text: frame.title
                glyph: frame.glyph
                textObjectName: frame.titleName
                oneLine: frame.titleOneLine
            }
            RowLayout {
                id: titleExtras
                visible: children.length > 0
                spacing: Theme.data.spaceXs
            }
        }
    }
    contentItem: Flickable {
        id: flick
        implicitWidth: frame.bodyWidth
        implicitHeight: body.implicitHeight
        contentHeight: frame.fillBody ? height : body.implicitHeight
        interactive: !frame.fillBody
        boundsBehavior: Flickable.StopAtBounds
        clip: contentHeight > height
        ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
        Keys.onReturnPressed: event => frame.enterPressed(event)
        Keys.onEnterPressed: event => frame.enterPressed(event)
        ColumnLayout {
            id: body
            width: flick.width
            height: frame.fillBody ? flick.height : implicitHeight
            spacing: Theme.data.spaceM
        }
    }
    footer: Item {
        visible: footerRow.children.length > 0
        implicitHeight: visible ? footerRow.implicitHeight + Theme.data.spaceL * 2 : 0
        RowLayout {
            id: footerRow
            anchors.right: parent.right
            anchors.rightMargin: frame.rightPadding
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.data.spaceS
        }
    }

    function enterPressed(event) {
        if (!acceptOnEnter) {
            event.accepted = false
            return
        }
        accept()
    }
}
