// The browse page's map layer: the controller's pins or clusters on the map, the camera it opens at,
// and what the map's reports change on the page (the box asked for, readiness, a failed base map).
import QtQuick
import Brontavela.Widgets
import Brontavela.Browse

BusinessMap {
    id: layer
    /** The browse page the map lies under. */
    required property BrowsePageBase page
    /** The page's model. */
    required property BrowsePageModel pageModel

    /** The map is ready and the controller holds a business to focus: the page takes it. */
    signal takeFocusWanted()
    /** The map is ready with no camera of its own: the page fits it to the areas. */
    signal areasWanted(var ids)
    /** A message for the page's snack bar. */
    signal snackWanted(string text)

    pins: page.c ? page.c.mapPins : []
    clusters: page.c ? page.c.clusters : []
    selectedId: pageModel.selectedId
    baseMap: page.baseMap
    tiles: pageModel.tiles
    iconFor: categoryId => layer.pageModel.categoryIcon(categoryId)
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
            takeFocusWanted()
        else if (!page.hadCamera && pageModel.areaIds.length > 0)
            areasWanted(pageModel.areaIds)
    }
    onMapError: message => {
        if (!page.visible)
            return
        page.baseMap = page.baseMap === "satellite" ? "google" : "osm"
        layer.snackWanted(message + " · " + I18n.tr(pageModel.baseMapLabel(page.baseMap)))
    }
}
