import QtQuick
import Brontavela.Browse

Item {
    width: 800
    height: 600
    property alias map: businessMap
    property alias nav: navigation
    property int pans: 0
    property var lastPan: null
    property int zooms: 0

    BusinessMap {
        id: businessMap
        objectName: "businessMap"
        anchors.fill: parent
        baseMap: "osm"
        initialLat: 37.975
        initialLng: 23.735
        initialZoom: 14
        iconFor: function (categoryId) { return "\ue56c" }
    }

    MapNavigationControls {
        id: navigation
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 40
        onPan: (dx, dy) => { pans += 1; lastPan = Qt.point(dx, dy) }
        onZoom: delta => zooms += delta
    }
}
