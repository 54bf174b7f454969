import QtQuick
import Brontavela.Map
import Brontavela.Widgets

// The map on which the proposer taps the exact point of the business, centred on the chosen area
// at zoom 14 with a pin at the chosen point. The owner builds a new one for every area.
Rectangle {
    id: root
    property real centerLat: 0
    property real centerLng: 0
    property bool hasPoint: false
    property real pointLat: 0
    property real pointLng: 0
    property string tileUrlTemplate: "https://tile.openstreetmap.org/{z}/{x}/{y}.png"
    signal picked(real lat, real lng)
    color: "#E0E0E0"
    clip: true

    MapView {
        id: map
        objectName: "pointMap"
        anchors.fill: parent
        minZoom: 3
        maxZoom: 19
        onReady: map.jumpTo(root.centerLat, root.centerLng, 14)

        MapTileLayer {
            urlTemplate: root.tileUrlTemplate
            layerKey: "osm"
            maxNativeZoom: 19
        }
        MapMarkerLayer {
            objectName: "pointMarker"
            markers: root.hasPoint ? [{ key: "point", lat: root.pointLat, lng: root.pointLng, width: 36, height: 72 }] : []
            delegate: Item {
                required property var marker
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.verticalCenter
                    anchors.bottomMargin: -4
                    text: "\ue0c8"
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 36
                    color: AppColors.accent
                }
            }
        }
        TapHandler {
            onTapped: eventPoint => {
                const at = map.fromScreen(eventPoint.position.x, eventPoint.position.y)
                root.picked(at.lat, at.lng)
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
