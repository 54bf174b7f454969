import QtQuick
import QtQuick.Controls
import Brontavela.Map
import Brontavela.Widgets
import Brontavela.Browse

// The home screen's map: base map tiles, server clusters, pins with client clustering and the
// attribution. It queries nothing; the page passes pins and clusters in and hears back through
// the signals.
Item {
    id: root

    property var pins: []
    property string selectedId: ""
    property var clusters: []
    property string baseMap: "google"
    property var tiles: null
    property var iconFor: function (categoryId) { return "" }
    property real initialLat: 37.975
    property real initialLng: 23.735
    property real initialZoom: 12
    property alias osmBaseUrl: model.osmBaseUrl
    // Where the satellite web map goes, under the map. It is given the map as its camera and
    // reports a failure through its failed() signal.
    property Component satelliteLayer: GoogleSatelliteLayer {}

    readonly property alias controller: map
    readonly property alias model: model
    readonly property alias pinLayer: pinLayer
    readonly property alias clusterLayer: serverLayer
    readonly property alias tileLayer: tileLayer

    signal bbox(var box)
    signal select(string id)
    signal ready()
    signal mapError(string message)

    function _zoomInto(marker) {
        const target = model.zoomIntoTarget(marker, map.zoom)
        map.jumpTo(target.lat, target.lng, target.zoom) // qmllint disable type
    }

    function _tapPin(marker) {
        if (pinLayer.animating)
            return
        root.select(marker.key)
        map.glideTo(marker.lat, marker.lng, map.zoom, 500)
    }

    // Taps come from the map's own press handling, never from handlers on the marks: a pointer
    // handler also hears presses that a dialog or panel above has already taken.
    function _tapAt(point) {
        const pinPoint = map.mapToItem(pinLayer, point.x, point.y)
        const mark = pinLayer.visible ? pinLayer.childAt(pinPoint.x, pinPoint.y) : null
        if (mark && mark.cluster !== undefined) {
            pinLayer.tapCluster(mark.cluster.id, 17, 500)
            return
        }
        if (mark && mark.marker !== undefined) {
            root._tapPin(mark.marker)
            return
        }
        const serverPoint = map.mapToItem(serverLayer, point.x, point.y)
        const server = serverLayer.visible ? serverLayer.childAt(serverPoint.x, serverPoint.y) : null
        if (server && server.marker !== undefined)
            root._zoomInto(server.marker)
    }

    BusinessMapModel {
        id: model
        pins: root.pins
        selectedId: root.selectedId
        clusters: root.clusters
        baseMap: root.baseMap
        tiles: root.tiles
        iconFor: root.iconFor
        onBbox: box => root.bbox(box)
        onMapError: message => root.mapError(message)
    }
    Component.onDestruction: model.dispose()

    Loader {
        id: satellite
        anchors.fill: parent
        active: model.useSatelliteBrowser && root.satelliteLayer !== null
        sourceComponent: root.satelliteLayer
        onLoaded: item.camera = map
    }
    Connections {
        target: satellite.item
        ignoreUnknownSignals: true
        function onFailed() {
            root.mapError(I18n.tr("Δεν ήταν δυνατή η φόρτωση του δορυφορικού χάρτη Google. Δοκιμάστε ξανά ή χρησιμοποιήστε τον απλό χάρτη."))
        }
    }

    Rectangle {
        anchors.fill: parent
        color: model.useSatelliteBrowser ? "transparent" : AppColors.background
    }

    SatelliteGestureSurface {
        anchors.fill: parent
        passBottomStrip: model.useSatelliteBrowser

        MapView {
            id: map
            objectName: "mapView"
            anchors.fill: parent
            minZoom: 6
            maxZoom: 19
            Component.onCompleted: jumpTo(root.initialLat, root.initialLng, root.initialZoom)
            onCameraChanged: if (mapReady) model.reportCamera(visibleBounds)
            onReady: {
                model.reportCamera(visibleBounds)
                root.ready()
            }
            onTapped: point => root._tapAt(point)

            MapTileLayer {
                id: tileLayer
                objectName: "baseTiles"
                visible: model.hasTileLayer
                urlTemplate: model.tileUrlTemplate
                layerKey: model.tileLayerKey
                maxNativeZoom: model.tileMaxNativeZoom
                colorMatrix: model.tileColorMatrix
            }

            MapMarkerLayer {
                id: serverLayer
                objectName: "serverClusters"
                visible: model.clusterMarkers.length > 0
                markers: model.clusterMarkers
                delegate: Item {
                    id: serverMark
                    required property var marker
                    ClusterRing {
                        anchors.centerIn: parent
                        visible: !serverMark.marker.single
                        total: serverMark.marker.total
                        client: serverMark.marker.client
                        rejected: serverMark.marker.rejected
                        hasNew: serverMark.marker.hasNew
                    }
                    StatusDot {
                        anchors.centerIn: parent
                        visible: serverMark.marker.single
                        status: serverMark.marker.status
                        isNew: serverMark.marker.hasNew
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }

            MapMarkerLayer {
                id: pinLayer
                objectName: "pins"
                markers: model.markers
                clustering: true
                clusterRadius: 60
                clusterMaxZoom: 17
                clusterSize: 52
                fanOutRadius: 40
                delegate: Item {
                    id: pinMark
                    required property var marker
                    CategoryPin {
                        anchors.fill: parent
                        status: pinMark.marker.status
                        icon: pinMark.marker.icon
                        selected: pinMark.marker.selected
                        isNew: pinMark.marker.isNew
                        // The label says the status; which business it is comes after it.
                        Accessible.description: pinMark.marker.tooltip
                    }
                    HoverHandler { id: hover }
                    // Made on hover only: a tooltip per pin would cost every pin its own popup.
                    Loader {
                        anchors.fill: parent
                        active: hover.hovered
                        sourceComponent: ToolTip {
                            visible: true
                            delay: 400
                            text: pinMark.marker.tooltip
                            // the business's name as it is stored, never markup
                            Component.onCompleted: contentItem.textFormat = Text.PlainText
                        }
                    }
                }
                clusterDelegate: Item {
                    id: clusterMark
                    required property var cluster
                    ClusterRing {
                        anchors.centerIn: parent
                        total: clusterMark.cluster.count
                        client: clusterMark.cluster.groups[1]
                        rejected: clusterMark.cluster.groups[2]
                        hasNew: false
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }
        }
    }

    MapAttribution {
        objectName: "mapAttribution"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        anchors.bottomMargin: 6 + (model.useSatelliteBrowser ? 30 : 0)
        sources: model.attributionSources
    }
}
