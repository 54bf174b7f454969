import QtQuick
import QtQuick.Controls
import Brontavela.Map
import Brontavela.Widgets

// The stops of a route on the OpenStreetMap base map: numbered circles joined, in order, by a
// straight line. The owner makes a new one for every change of the stops.
Rectangle {
    id: root
    property var stops: []
    property var bounds: ({})
    property string tileUrlTemplate: "https://tile.openstreetmap.org/{z}/{x}/{y}.png"
    readonly property alias view: map
    color: "#E0E0E0"
    clip: true

    function placeCamera() {
        if (root.stops.length === 0)
            return
        if (root.stops.length === 1)
            map.jumpTo(root.stops[0].lat, root.stops[0].lng, 14)
        else
            map.fitBounds(root.bounds.north, root.bounds.south, root.bounds.east, root.bounds.west, 45, 18, 0)
    }

    MapView {
        id: map
        objectName: "routeMapView"
        anchors.fill: parent
        minZoom: 3
        maxZoom: 19
        onReady: root.placeCamera()

        MapTileLayer {
            urlTemplate: root.tileUrlTemplate
            layerKey: "osm"
            maxNativeZoom: 19
        }
        MapPolyline {
            objectName: "routeLine"
            visible: root.stops.length >= 2
            path: root.stops.map(s => ({ lat: s.lat, lng: s.lng }))
            color: AppColors.accent
            lineWidth: 4
        }
        MapMarkerLayer {
            objectName: "routeMarkers"
            markers: root.stops
            delegate: Item {
                id: mark
                required property var marker
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: AppColors.accent
                    border.color: "white"
                    border.width: 2
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: mark.marker.number
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 15
                        font.bold: true
                        color: "black"
                    }
                }
                HoverHandler { id: hover }
                ToolTip.visible: hover.hovered
                ToolTip.text: mark.marker.name
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4
        text: "© OpenStreetMap contributors"
        font.pixelSize: 11
        color: "#333333"
        Rectangle { anchors.fill: parent; anchors.margins: -3; z: -1; color: Qt.rgba(1, 1, 1, 0.8); radius: 3 }
    }
}
