// The browse page's map layer: the controller's pins or clusters on the map, the camera it opens at,
// and what the map's reports change on the page (the box asked for, readiness, a failed base map).
import QtQuick
import Brontavela.Widgets
import Brontavela.Browse

BusinessMap {
    /** The browse page the map lies under. */
    required property Item page
    /** The page's model. */
    required property BrowsePageModel pageModel

    pins: page.c ? page.c.mapPins : []
    clusters: page.c ? page.c.clusters : []
    selectedId: pageModel.selectedId
    baseMap: page.baseMap
    tiles: page.tiles
    iconFor: page.iconFor
    initialLat: page.c && page.c.camera.lat !== undefined ? page.c.camera.lat : 37.975
    initialLng: page.c && page.c.camera.lng !== undefined ? page.c.camera.lng : 23.735
    initialZoom: page.c && page.c.camera.zoom !== undefined ? page.c.camera.zoom : 12
    onSelect: id => pageModel.select(id)
    onBbox: box => {
        page.lastBox = box
        if (!page.c)
            return
        page.c.setBbox(box)
        page.c.setCamera(controller.centerLat, controller.centerLng, controller.zoom)
    }
    onReady: {
        page.mapReady = true
        if (page.c && page.c.pendingFocus.id !== undefined)
            Qt.callLater(page.takeFocus)
        else if (!page.hadCamera && pageModel.areaIds.length > 0)
            page.focusAreas(pageModel.areaIds)
    }
    onMapError: message => {
        if (!page.visible)
            return
        page.baseMap = page.baseMap === "satellite" ? "google" : "osm"
        page.showSnack(message + " · " + I18n.tr(pageModel.baseMapLabel(page.baseMap)))
    }
}
