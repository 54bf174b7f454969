import QtQuick
import Brontavela.Widgets
import Brontavela.Browse

// One business of a coarse view: a small dot in its status colour, ringed amber when new.
Item {
    id: dot
    property string status: "open"
    property bool isNew: false
    readonly property color statusColor: Statuses.leadStatusColor(status)

    implicitWidth: 14
    implicitHeight: 14

    MarkerDisc {
        anchors.centerIn: parent
        width: 14 + 16
        height: width
        diameter: 14
        fillColor: dot.status === "open" ? AppColors.pinFill : dot.statusColor
        borderColor: dot.isNew ? "#F5B83D" : dot.statusColor
        borderWidth: 3
        shadowColor: "#66000000"
        shadowOffsetY: 2
        shadowBlur: 4
    }
}
