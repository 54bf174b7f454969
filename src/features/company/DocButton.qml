import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A compact text button with a document icon that opens a record's document.
ToolButton {
    id: doc
    property string link
    property string label: I18n.tr("Έγγραφο")
    signal activated(string link)
    visible: link.length > 0
    implicitHeight: 30
    ToolTip.visible: hovered && label.length > 0 && !showLabel
    ToolTip.text: label
    Accessible.name: label
    /** Without a label only the icon shows (the tooltip carries the text). */
    property bool showLabel: true
    onClicked: doc.activated(doc.link)
    contentItem: Row {
        spacing: 4
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "\ue873" // description
            font.family: Theme.iconFontFamily
            font.pixelSize: 16
            color: AppColors.accent
        }
        Text {
            textFormat: Text.PlainText
            visible: doc.showLabel
            anchors.verticalCenter: parent.verticalCenter
            text: doc.label
            font.pixelSize: 12
            color: AppColors.accent
        }
    }
}
