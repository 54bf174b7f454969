import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// One button over the map that opens a pad to move, zoom and reset it without wheel or touch.
Item {
    id: nav
    property bool large: false
    readonly property int side: large ? 48 : 36
    readonly property alias pad: pad

    signal pan(real dx, real dy)
    signal zoom(real delta)
    signal reset()

    implicitWidth: side
    implicitHeight: side

    component PadButton: ToolButton {
        id: button
        property string glyph
        property string tip
        width: nav.side
        height: nav.side
        focusPolicy: Qt.StrongFocus
        contentItem: Text {
            textFormat: Text.PlainText
            text: button.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: 22
            color: AppColors.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: tip
        Accessible.name: tip
    }

    Glass {
        anchors.fill: parent
        radius: 18
        PadButton {
            id: toggle
            objectName: "navToggle"
            glyph: "\ue89f"
            tip: I18n.tr("Μετακίνηση χάρτη")
            onClicked: pad.opened ? pad.close() : pad.open()
        }
    }

    Popup {
        id: pad
        objectName: "navPad"
        x: nav.width - width
        y: -height - 8
        padding: 6
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: Rectangle {
            color: AppColors.surface
            radius: 18
        }
        onOpened: Qt.callLater(function () { // qmllint disable type
            if (pad.opened)
                padFocus.forceActiveFocus(Qt.TabFocusReason)
        })

        contentItem: FocusScope {
            id: padFocus
            implicitWidth: content.implicitWidth
            implicitHeight: content.implicitHeight
            Row {
                id: content
                spacing: 6
                Grid {
                    columns: 3
                    Item { width: nav.side; height: nav.side }
                    PadButton { objectName: "navUp"; focus: true; glyph: "\ue5d8"; tip: I18n.tr("Μετακίνηση πάνω"); onClicked: nav.pan(0, -1) }
                    Item { width: nav.side; height: nav.side }
                    PadButton { objectName: "navLeft"; glyph: "\ue5c4"; tip: I18n.tr("Μετακίνηση αριστερά"); onClicked: nav.pan(-1, 0) }
                    PadButton { objectName: "navReset"; glyph: "\ue3b4"; tip: I18n.tr("Επιστροφή στην περιοχή"); onClicked: nav.reset() }
                    PadButton { objectName: "navRight"; glyph: "\ue5c8"; tip: I18n.tr("Μετακίνηση δεξιά"); onClicked: nav.pan(1, 0) }
                    Item { width: nav.side; height: nav.side }
                    PadButton { objectName: "navDown"; glyph: "\ue5db"; tip: I18n.tr("Μετακίνηση κάτω"); onClicked: nav.pan(0, 1) }
                    Item { width: nav.side; height: nav.side }
                }
                Rectangle {
                    width: 1
                    height: 104
                    anchors.verticalCenter: parent.verticalCenter
                    color: AppColors.tint(0.08)
                }
                Column {
                    PadButton { objectName: "navZoomIn"; glyph: "\ue145"; tip: I18n.tr("Μεγέθυνση"); onClicked: nav.zoom(1) }
                    PadButton { objectName: "navZoomOut"; glyph: "\ue15b"; tip: I18n.tr("Σμίκρυνση"); onClicked: nav.zoom(-1) }
                    PadButton { objectName: "navClose"; glyph: "\ue5cd"; tip: I18n.tr("Κλείσιμο"); onClicked: pad.close() }
                }
            }
        }
    }
}
