import QtQuick
import Brontavela.Browse

BusinessMap {
    width: 1280
    height: 720
    baseMap: "osm"
    initialLat: 37.975
    initialLng: 23.735
    initialZoom: 14
    iconFor: function (categoryId) { return "\ue56c" }
}
