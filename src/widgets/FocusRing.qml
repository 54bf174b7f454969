import QtQuick
import Brontavela.Widgets

// Where the keyboard is, on a control drawn by hand: a ring around the target while it holds the
// focus (a button's keyboard focus, not the focus a click leaves). In the text colour, so it shows
// on any ground. Put it inside the target; a gap below 0 draws it inside the edge (a clipped box).
Rectangle {
    /** The control whose focus the ring shows. */
    property Item target: parent
    property real gap: 3
    // Controls have visualFocus and rectangles a radius; other targets lack them (read as undefined).
    readonly property bool shown: target !== null
                                  && (target.visualFocus !== undefined ? target.visualFocus : target.activeFocus) // qmllint disable type
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -gap
    radius: (target && target.radius !== undefined ? target.radius : 0) + gap // qmllint disable type
    color: "transparent"
    border.width: 2
    border.color: AppColors.text
    visible: shown
}
