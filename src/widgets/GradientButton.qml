import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A button painted with a left-to-right gradient; without a handler it is inert and half transparent.
AbstractButton {
    id: button
    /** Called on a tap; null makes the button inert. */
    property var handler: null
    property color gradientFrom: AppColors.accent
    property color gradientTo: AppColors.accent2
    property real radius: 12
    /** Text shown when no content is given. */
    property string label: ""
    /** Icon glyph from the icon font, shown before the label. */
    property string iconGlyph: ""
    default property alias content: holder.data

    enabled: handler !== null && handler !== undefined
    opacity: enabled ? 1.0 : 0.5
    implicitHeight: 44
    implicitWidth: Math.max(holder.childrenRect.width, defaultContent.implicitWidth) + 2 * horizontalPadding
    horizontalPadding: 16
    verticalPadding: 0
    hoverEnabled: enabled
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label

    onClicked: if (enabled) handler() // qmllint disable type

    background: Rectangle {
        objectName: "gradientBox"
        radius: button.radius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: button.gradientFrom }
            GradientStop { position: 1.0; color: button.gradientTo }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: button.down ? 0.22 : (button.hovered ? 0.08 : 0)
        }
        // Reached with the keyboard: a ring around it, in the text colour so it shows on any ground.
        Rectangle {
            objectName: "gradientFocusRing"
            visible: button.visualFocus
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: AppColors.text
        }
    }

    contentItem: Item {
        implicitWidth: Math.max(holder.childrenRect.width, defaultContent.implicitWidth)
        implicitHeight: Math.max(holder.childrenRect.height, defaultContent.implicitHeight)
        Row {
            id: defaultContent
            anchors.centerIn: parent
            spacing: 8
            visible: holder.children.length === 0
            Text {
                textFormat: Text.PlainText
                visible: button.iconGlyph.length > 0
                text: button.iconGlyph
                font.family: Theme.iconFontFamily
                font.pixelSize: 20
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                objectName: "gradientButtonLabel"
                visible: button.label.length > 0
                text: button.label
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Item {
            id: holder
            anchors.centerIn: parent
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
