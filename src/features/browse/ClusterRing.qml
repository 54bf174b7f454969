import QtQuick
import Brontavela.Widgets
import Brontavela.Browse

// A cluster of businesses: a ring split into clients, rejected and the rest around the count.
Item {
    id: ring
    property int total: 0
    property int client: 0
    property int rejected: 0
    property bool hasNew: false

    readonly property bool narrow: (Window.window ? Window.window.width : 1024) < 600
    readonly property int diameter: MapMarks.ringDiameter(total, narrow)

    function compact(n) { return MapMarks.compact(n) }

    Accessible.role: Accessible.Graphic
    Accessible.name: MapMarks.compact(total) + " " + I18n.tr("επιχειρήσεις")
    implicitWidth: diameter
    implicitHeight: diameter
    width: diameter
    height: diameter

    RingPainter {
        anchors.fill: parent
        total: ring.total
        client: ring.client
        rejected: ring.rejected
        innerColor: AppColors.pinFill
    }

    Text {
        textFormat: Text.PlainText
        objectName: "count"
        anchors.centerIn: parent
        text: I18n.lang.length >= 0 ? MapMarks.compact(ring.total) : ""
        font.family: Theme.fontFamily
        font.weight: 700
        font.pixelSize: ring.narrow ? 10 : 12
        color: AppColors.light ? "#111827" : "white"
    }

    Rectangle {
        objectName: "newDot"
        visible: ring.hasNew
        width: 11
        height: 11
        radius: 5.5
        x: ring.width - width - 1
        y: 1
        color: "#F5B83D"
        border.width: 2
        border.color: AppColors.pinFill
    }
}
