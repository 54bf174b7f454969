import QtQuick
import Brontavela.Widgets
import Brontavela.Browse

// A business pin: a disc in the status colour with the category icon; the selected pin is larger,
// filled with the accent gradient and haloed.
Item {
    id: pin
    property string status: "open"
    property string icon: ""
    property bool selected: false
    property bool isNew: false

    readonly property real diameter: Math.min(width, height)
    readonly property color statusColor: Statuses.leadStatusColor(status)

    implicitWidth: selected ? 46 : 32
    implicitHeight: implicitWidth

    Accessible.role: Accessible.Graphic
    Accessible.name: I18n.tr(Statuses.leadStatusLabel(status)) + (isNew ? I18n.tr(", νέα επιχείρηση") : "")

    MarkerDisc {
        objectName: "pinDisc"
        anchors.centerIn: parent
        // Room for the halo and the shadow around the disc.
        width: pin.diameter + 32
        height: width
        diameter: pin.diameter
        fillColor: pin.selected ? AppColors.accent : AppColors.pinFill
        gradientTo: pin.selected ? AppColors.accent2 : "transparent"
        borderColor: pin.selected ? "white" : pin.statusColor
        borderWidth: pin.selected ? 3 : 2.5
        haloColor: pin.selected ? AppColors.withAlpha(AppColors.accent, 0.35) : "transparent"
        haloWidth: pin.selected ? 7 : 0
        shadowColor: "#80000000"
        shadowOffsetY: 4
        shadowBlur: 10
    }

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: pin.icon
        font.family: Theme.iconFontFamily
        font.pixelSize: pin.selected ? 22 : 15
        color: pin.selected ? "white" : pin.statusColor
    }

    Rectangle {
        objectName: "newDot"
        visible: pin.isNew
        width: 11
        height: 11
        radius: 5.5
        x: pin.width - width + 2
        y: -2
        color: "#F5B83D"
        border.width: 2
        border.color: AppColors.pinFill
    }
}
