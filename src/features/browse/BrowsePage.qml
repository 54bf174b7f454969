import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Filters
import Brontavela.Browse
import Brontavela.Card
import Brontavela.Ai

// The home screen at "/": the map or the list under the top bar, the counts, the navigation pad,
// the legend, the banners and the selected business's panel (wide) or sheet (narrow). The page
// owns only view state; queries and edits go through the shell's controller and the location.
// Its larger parts are files of their own beside it (BrowseTopBar, BrowseMapLayer, BrowseCardPanel,
// BrowseFilterDrawer, BrowseFavoritesDialog, the export's dialogs); the page places them and hands
// them itself (as BrowsePageBase, the state they share) and its model, and answers their signals.
BrowsePageBase {
    id: page
    objectName: "page:BrowsePage"

    /** The router's location of "/" ("/?cat=…"). */
    property string location: "/"
    /** The map tile session client; none without a maps key. */
    readonly property var tiles: pageModel.tiles
    /** Goes to a location of "/" (the router's go). */
    signal navigate(string location)
    /** The card asked for the business management sheet of the business. */
    signal manageRequested(string businessId)

    readonly property alias model: pageModel
    readonly property alias map: businessMap
    readonly property bool loaded: c !== null && c.loaded
    readonly property bool hasCard: pageModel.card.id !== undefined // qmllint disable type
    readonly property real cardWidth: pageModel.cardWidthFor(wantedCardWidth, width)
    baseMap: tiles ? "google" : "osm"

    // Escape closes the card from wherever the page's focus is, except in a text being edited
    // (it keeps its text and the card). Open dialogs and menus take their Escape first.
    Keys.onEscapePressed: event => {
        const at = Window.activeFocusItem
        const editing = at !== null && at.cursorPosition !== undefined && !at.readOnly
        if (!page.hasCard || editing) {
            event.accepted = false
            return
        }
        pageModel.cardModel.close()
    }

    readonly property real topInset: 0
    readonly property real bottomInset: 0
    /** The narrow layout's sheet height (its snap size of the page). */
    readonly property real sheetHeight: sheet.sheetHeight
    /** The sheet is pulled above its middle size: the map's own overlays give way. */
    readonly property bool sheetTall: page.hasCard && !page.wide && sheet.snap.size > 0.6

    BrowsePageModel {
        id: pageModel
        controller: page.controller
        location: page.location
        onNavigate: target => page.navigate(target)
        onAreasAdded: ids => page.focusAreas(ids)
        onAiSetupRequested: aiSetup.ask()
        onManageRequested: id => page.manageRequested(id)
    }

    Component.onCompleted: hadCamera = c !== null && c.camera.zoom !== undefined
    onControllerChanged: {
        // Read controller itself: the bindings over it may not have followed yet.
        const now = controller
        if (!now)
            return
        // The box the map already reported goes first: a jump to the camera the map already
        // shows reports no new one, and a jump elsewhere reports its own box after it.
        if (lastBox !== null)
            now.setBbox(lastBox)
        if (mapReady && now.camera.zoom !== undefined) {
            hadCamera = true
            businessMap.controller.jumpTo(now.camera.lat, now.camera.lng, now.camera.zoom)
        }
    }

    // ---- Camera moves (failures of a move are ignored: the map may not be drawn yet) ----
    function moveTo(id, lat, lng) {
        if (mapReady)
            businessMap.controller.jumpTo(lat, lng, 17)
        pageModel.showBusiness(id)
    }
    function goArea(id, lat, lng) {
        if (mapReady)
            businessMap.controller.jumpTo(lat, lng, 14)
        pageModel.goArea(id)
    }
    function focusAreas(ids) {
        if (!mapReady)
            return
        const centres = pageModel.areaCentres(ids)
        if (centres.length === 0)
            return
        if (centres.length === 1) {
            businessMap.controller.jumpTo(centres[0].lat, centres[0].lng, 14)
            return
        }
        let n = -90, s = 90, e = -180, w = 180
        for (const p of centres) {
            n = Math.max(n, p.lat); s = Math.min(s, p.lat)
            e = Math.max(e, p.lng); w = Math.min(w, p.lng)
        }
        businessMap.controller.fitBounds(n, s, e, w, 120)
    }
    function resetMap() {
        if (!mapReady)
            return
        if (pageModel.areaIds.length > 0)
            focusAreas(pageModel.areaIds)
        else
            businessMap.controller.jumpTo(37.975, 23.735, 12)
    }
    function zoomBy(delta) {
        if (!mapReady)
            return
        const m = businessMap.controller
        m.jumpTo(m.centerLat, m.centerLng, Math.max(6, Math.min(19, m.zoom + delta)))
    }
    // (dx, dy) is the way the view goes ("up" shows what lies north); the content moves opposite.
    function panBy(dx, dy) {
        if (mapReady)
            businessMap.controller.panBy(-dx * 120, -dy * 120)
    }
    function takeFocus() {
        if (!mapReady || !c || c.pendingFocus.id === undefined)
            return
        const f = c.takeFocus()
        if (f.id !== undefined)
            moveTo(f.id, f.lat, f.lng)
    }
    function undoChange() {
        if (c)
            c.requestUndo()
    }
    // ---- The spreadsheet export: confirmation, progress, save dialog, closing message ----
    readonly property alias exporter: exporter
    function startExport() {
        if (exporter.busy || c === null)
            return
        exportConfirm.text = exporter.confirmationText()
        exportConfirm.open()
    }
    function showSnack(text) {
        snack.show(text)
    }
    function openFavorites() {
        favorites.open()
        pageModel.requestFavorites()
    }
    function nextInSession() {
        const next = pageModel.nextInSession()
        if (next.id !== undefined) // qmllint disable type
            moveTo(next.id, next.lat, next.lng)
        else
            showSnack(I18n.tr("Τέλος της σειράς κλήσεων 🎉"))
    }

    Connections {
        target: pageModel
        function onCategoryIconsChanged() { businessMap.model.refreshIcons() }
        function onSessionStepped(next) {
            if (next.id !== undefined)
                page.moveTo(next.id, next.lat, next.lng)
            else
                page.showSnack(I18n.tr("Τέλος της σειράς κλήσεων 🎉"))
        }
    }
    Connections {
        target: pageModel.searchBox
        function onPicked(id, lat, lng) { page.moveTo(id, lat, lng) }
        function onAreaPicked(id, lat, lng) { page.goArea(id, lat, lng) }
    }
    Connections {
        target: page.controller
        ignoreUnknownSignals: true
        function onChanged() { page.takeFocus() }
        function onUndoFinished(undone) {
            page.showSnack(undone ? I18n.tr("Η αλλαγή αναιρέθηκε")
                                  : I18n.tr("Η εγγραφή άλλαξε εν τω μεταξύ. Δεν έγινε αναίρεση."))
        }
        function onActionFailed(action, message) {
            if (action === "undo" || action === "toggleFavorite")
                page.showSnack(I18n.trf("Αποτυχία φόρτωσης: {0}", [message]))
        }
    }

    // ---- Start: progress or the start failure ----
    BusyIndicator {
        objectName: "startProgress"
        anchors.centerIn: parent
        visible: !page.loaded && (page.c === null || page.c.error.length === 0)
        running: visible
    }
    ColumnLayout {
        objectName: "startFailure"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        visible: !page.loaded && page.c !== null && page.c.error.length > 0
        spacing: 12
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.c ? page.c.error : ""
            color: AppColors.text
            font.pixelSize: 14
        }
        TextButton {
            objectName: "startRetry"
            Layout.alignment: Qt.AlignHCenter
            variant: "filled"
            text: I18n.tr("Ξανά")
            onClicked: pageModel.retryStart()
        }
    }

    // ---- Once loaded: the overlays, bottom to top ----
    Item {
        id: stack
        objectName: "browseStack"
        anchors.fill: parent
        visible: page.loaded

        BrowseMapLayer {
            id: businessMap
            objectName: "businessMap"
            anchors.fill: parent
            visible: !pageModel.listView
            page: page
            pageModel: pageModel
            onTakeFocusWanted: Qt.callLater(page.takeFocus) // qmllint disable type
            onAreasWanted: ids => page.focusAreas(ids)
            onSnackWanted: text => page.showSnack(text)
        }

        Rectangle {
            anchors.fill: parent
            visible: pageModel.listView
            color: AppColors.background
            BusinessList {
                objectName: "businessList"
                anchors.fill: parent
                // Under the top bar as tall as it is: its chips wrap to more rows beside a card.
                anchors.topMargin: topBar.y + topBar.height + 10
                anchors.rightMargin: page.wide && page.hasCard ? page.cardWidth + 30 : 0
                model: pageModel.list
                loading: page.c ? page.c.loading : false
                selectedId: pageModel.selectedId
                onSelect: id => pageModel.select(id)
                onCallInOrder: pageModel.startSessionFromList()
            }
        }

        BrowseTopBar {
            id: topBar
            x: page.wide ? 20 : 10
            y: page.topInset + (page.wide ? 18 : 8)
            width: page.width - x - (page.wide ? (page.hasCard ? page.cardWidth + 30 : 20) : 10)
            page: page
            pageModel: pageModel
            baseMenu: baseMenu
            drawer: drawer
            onFavoritesWanted: page.openFavorites()
            onExportWanted: page.startExport()
            onUndoWanted: page.undoChange()
        }

        CountsBar {
            visible: !pageModel.listView && !page.sheetTall
            counts: page.c ? page.c.counts : ({})
            compact: !page.wide
            x: page.wide ? 20 : 10
            y: page.height - height - page.bottomInset
               - (page.hasCard && !page.wide ? page.sheetHeight + 10 : (page.wide ? 20 : 12))
        }

        MapNavigationControls {
            objectName: "mapNavigation"
            visible: !pageModel.listView && !page.sheetTall
            large: !page.wide
            x: page.width - width - (page.wide && page.hasCard ? page.cardWidth + 38 : 14)
            y: page.height - height - page.bottomInset
               - (page.hasCard && !page.wide ? page.sheetHeight + 62 : 64)
            onPan: (dx, dy) => page.panBy(dx, dy)
            onZoom: delta => page.zoomBy(delta)
            onReset: page.resetMap()
        }

        BrowseLegend {
            objectName: "legend"
            visible: page.wide && !pageModel.listView && !page.hasCard
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: page.bottomInset + 26
        }

        ProgressBar {
            objectName: "loadingLine"
            visible: page.c !== null && page.c.loading
            indeterminate: true
            width: parent.width
            height: 2
        }

        // The selected business: a panel on the right in the wide layout.
        BrowseCardPanel {
            id: cardPanel
            objectName: "cardPanel"
            visible: page.wide && page.hasCard
            x: page.width - width - 18
            y: page.topInset + 18
            width: page.cardWidth
            height: page.height - page.topInset - page.bottomInset - 36
            page: page
            pageModel: pageModel
        }

        // The narrow layout's bottom sheet, keyed by the business: another one starts at its middle size.
        MobileBusinessSheet {
            id: sheet
            property string shownFor: ""
            anchors.fill: parent
            visible: !page.wide && page.hasCard
            onCloseRequested: pageModel.cardModel.close()
            scroller: selectedCard.item && !page.wide ? (selectedCard.item as BusinessCard).flickable : null
            Item {
                id: sheetHolder
                objectName: "sheetCard"
                anchors.fill: parent
            }
        }

        // The one card of both layouts, moved between the panel and the sheet: a window resized
        // across the breakpoint keeps it, with what is typed in it and in the dialogs it opened.
        Loader {
            id: selectedCard
            objectName: "selectedCard"
            parent: page.wide ? cardPanel.cardHolder : sheetHolder
            anchors.fill: parent
            active: page.hasCard
            sourceComponent: BusinessCard { model: pageModel.cardModel; inSheet: !page.wide; scrollable: page.wide }
        }

        // Above the card's panel and sheet: its «Ξανά» is the way back after an outage, so it is
        // never under them. Beside the panel in the wide layout; above the sheet in the narrow
        // one, and over its top when the sheet is pulled up too far to leave room below the top bar.
        BrowseErrorBanner {
            objectName: "errorBanner"
            visible: page.c !== null && page.c.error.length > 0
            x: 20
            width: parent.width - 40 - (page.wide && page.hasCard ? page.cardWidth + 18 : 0)
            y: Math.max(topBar.y + topBar.height + 8,
                        parent.height - 90 - height - (page.hasCard && !page.wide ? page.sheetHeight : 0))
            page: page
        }

        Connections {
            target: pageModel.cardModel
            function onChanged() {
                if (pageModel.cardModel.businessId !== sheet.shownFor) {
                    sheet.shownFor = pageModel.cardModel.businessId
                    sheet.reset()
                }
            }
            function onToast(text) { page.showSnack(text) }
            function onAssistantSetupRequested() { aiSetup.ask() }
        }
    }

    BaseMapMenu {
        id: baseMenu
        objectName: "baseMapMenu"
        page: page
        pageModel: pageModel
    }

    // ---- The filter drawer ----
    BrowseFilterDrawer {
        id: drawer
        objectName: "filterDrawer"
        edge: Qt.RightEdge
        width: Math.min(360, page.width)
        height: page.height
        page: page
        pageModel: pageModel
        onFavoritesWanted: page.openFavorites()
    }

    // ---- The favourites dialog ----
    BrowseFavoritesDialog {
        id: favorites
        objectName: "favoritesDialog"
        pageModel: pageModel
        onPicked: (id, lat, lng) => page.moveTo(id, lat, lng)
    }

    // ---- The export's objects and dialogs ----
    BrowseExport {
        id: exporter
        controller: page.controller
        saver: fileSaver
        onFinished: message => page.showSnack(message)
    }
    FileSaver { id: fileSaver }
    SaveFileDialog { saver: fileSaver }

    ExportConfirmDialog {
        id: exportConfirm
        objectName: "exportConfirm"
        exporter: exporter
    }

    // While rows are read: a press outside does not close it; the cancel stops the export.
    ExportProgressDialog {
        id: exportProgress
        objectName: "exportProgress"
        visible: exporter.loading
        exporter: exporter
    }

    // ---- Snack bar ----
    SnackBar { id: snack }

    // Asked for when the assistant search is used without an enabled endpoint.
    AiSetupPrompt {
        id: aiSetup
        onFinished: setUp => { if (setUp) page.navigate("/settings") }
    }
}
