import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Filters
import Brontavela.Browse
import Brontavela.Card
import Brontavela.Ai

// The home screen at "/": the map or the list under the top bar, the counts, the navigation pad,
// the legend, the banners and the selected business's panel (wide) or sheet (narrow). The page
// owns only view state; queries and edits go through the shell's controller and the location.
Item {
    id: page
    objectName: "page:BrowsePage"

    /** The session's BrowseController. */
    property QtObject controller: null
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
    readonly property bool wide: width >= 900
    readonly property var c: controller
    readonly property bool loaded: c !== null && c.loaded
    readonly property bool hasCard: pageModel.card.id !== undefined
    property real wantedCardWidth: AppSettings.cardWidth
    readonly property real cardWidth: pageModel.cardWidthFor(wantedCardWidth, width)
    property string baseMap: tiles ? "google" : "osm"
    property bool mapReady: false
    property bool hadCamera: false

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

    // The map's last box: the shell may hand over its controller after the map's first report.
    property var lastBox: null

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
    function iconFor(categoryId) {
        return pageModel.categoryIcon(categoryId)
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
        snack.text = text
        snack.open()
    }
    function openFavorites() {
        favorites.open()
        pageModel.requestFavorites()
    }
    function nextInSession() {
        const next = pageModel.nextInSession()
        if (next.id !== undefined)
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
        Button {
            objectName: "startRetry"
            Layout.alignment: Qt.AlignHCenter
            text: I18n.tr("Ξανά")
            highlighted: true
            // The style writes a highlighted button in its theme's own text colour when one is
            // given: the inverted theme's is the one that reads on the accent.
            Material.theme: Theme.data.light ? Material.Dark : Material.Light
            Material.foreground: Theme.data.onPrimary
            onClicked: pageModel.retryStart()
        }
    }

    // ---- Once loaded: the overlays, bottom to top ----
    Item {
        id: stack
        objectName: "browseStack"
        anchors.fill: parent
        visible: page.loaded

        BusinessMap {
            id: businessMap
            objectName: "businessMap"
            anchors.fill: parent
            visible: !pageModel.listView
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

        TopBar {
            id: topBar
            x: page.wide ? 20 : 10
            y: page.topInset + (page.wide ? 18 : 8)
            width: page.width - x - (page.wide ? (page.hasCard ? page.cardWidth + 30 : 20) : 10)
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

        Glass {
            objectName: "legend"
            visible: page.wide && !pageModel.listView && !page.hasCard
            radius: 999
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: page.bottomInset + 26
            width: legendRow.implicitWidth + 32
            height: legendRow.implicitHeight + 18
            Row {
                id: legendRow
                x: 16
                y: 9
                spacing: 14
                Repeater {
                    model: [["Ανοιχτό", "#9AA0AE"], ["Πελάτης", "#2FBF71"], ["Απόρριψη", "#E5484D"], ["Νέα", "#F5B83D"]]
                    Row {
                        required property var modelData
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 9
                            height: 9
                            radius: 4.5
                            color: parent.modelData[1]
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: I18n.tr(parent.modelData[0])
                            font.pixelSize: 12
                            color: AppColors.textMuted
                        }
                    }
                }
            }
        }

        ProgressBar {
            objectName: "loadingLine"
            visible: page.c !== null && page.c.loading
            indeterminate: true
            width: parent.width
            height: 2
        }

        Rectangle {
            objectName: "errorBanner"
            visible: page.c !== null && page.c.error.length > 0
            x: 20
            width: parent.width - 40
            y: parent.height - 90 - height - (page.hasCard && !page.wide ? page.sheetHeight : 0)
            height: Math.max(48, bannerText.implicitHeight + 24)
            radius: 12
            color: AppColors.light ? "#FDE2E1" : "#5C1A1A"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                Text {
                    textFormat: Text.PlainText
                    id: bannerText
                    objectName: "errorText"
                    Layout.fillWidth: true
                    text: page.c ? page.c.error : ""
                    wrapMode: Text.Wrap
                    color: AppColors.text
                    font.pixelSize: 14
                }
                Button {
                    objectName: "errorRetry"
                    flat: true
                    text: I18n.tr("Ξανά")
                    enabled: page.c !== null && !page.c.loading
                    onClicked: page.c.requestRetryConnection()
                }
            }
        }

        // The selected business: a panel on the right in the wide layout.
        Glass {
            id: cardPanel
            objectName: "cardPanel"
            visible: page.wide && page.hasCard
            radius: 24
            color: AppColors.withAlpha(AppColors.surface, 0.94)
            x: page.width - width - 18
            y: page.topInset + 18
            width: page.cardWidth
            height: page.height - page.topInset - page.bottomInset - 36
            Loader {
                objectName: "cardPanelCard"
                width: cardPanel.width
                height: cardPanel.height
                active: cardPanel.visible
                sourceComponent: BusinessCard { model: pageModel.cardModel }
            }
            CardResizeHandle {
                x: 0
                y: 24
                height: cardPanel.height - 48
                onDragged: dx => page.wantedCardWidth = page.cardWidth - dx
                onDragEnded: AppSettings.saveCardWidth(page.cardWidth)
                onDoubleTapped: {
                    page.wantedCardWidth = pageModel.toggledCardWidth(page.cardWidth)
                    AppSettings.saveCardWidth(page.cardWidth)
                }
            }
        }

        // The narrow layout's bottom sheet, keyed by the business: another one starts at its middle size.
        MobileBusinessSheet {
            id: sheet
            property string shownFor: ""
            anchors.fill: parent
            visible: !page.wide && page.hasCard
            onCloseRequested: pageModel.cardModel.close()
            scroller: sheetCard.item ? sheetCard.item.flickable : null
            Loader {
                id: sheetCard
                anchors.fill: parent
                active: sheet.visible
                sourceComponent: BusinessCard { model: pageModel.cardModel; inSheet: true; scrollable: false }
            }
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

    // ---- The top bar ----
    component ViewToggle: Glass {
        id: toggle
        // Only the toggle of the current layout carries the segment names.
        property bool current: true
        radius: 14
        width: toggleRow.implicitWidth + 8
        height: 48
        Row {
            id: toggleRow
            x: 4
            y: 4
            spacing: 2
            Repeater {
                model: [{list: false, glyph: "\ue55b", label: "Χάρτης", name: "viewMap"},
                        {list: true, glyph: "\ue896", label: "Λίστα", name: "viewList"}]
                Rectangle {
                    required property var modelData
                    objectName: toggle.current ? modelData.name : ""
                    readonly property bool on: pageModel.listView === modelData.list
                    width: segment.implicitWidth + 20
                    height: 40
                    radius: 10
                    color: on ? AppColors.withAlpha(AppColors.accent, 0.25) : "transparent"
                    MouseArea { anchors.fill: parent; onClicked: pageModel.setView(parent.modelData.list) }
                    Row {
                        id: segment
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.glyph
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 20
                            color: AppColors.text
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            visible: page.wide
                            text: I18n.tr(modelData.label)
                            font.pixelSize: 13
                            color: AppColors.text
                        }
                    }
                }
            }
        }
    }

    component IconGlassButton: Glass {
        id: iconButton
        property string glyph
        property string tip
        signal clicked()
        Accessible.role: Accessible.Button
        Accessible.name: tip
        radius: 14
        implicitWidth: 48
        implicitHeight: 48
        width: 48
        height: 48
        HoverHandler { id: iconHover }
        ToolTip.visible: iconHover.hovered && tip.length > 0
        ToolTip.text: tip
        ToolTip.delay: 600
        MouseArea { anchors.fill: parent; onClicked: iconButton.clicked() }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: iconButton.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: 22
            color: AppColors.text
        }
    }

    component TopBar: Column {
        spacing: page.wide ? 10 : 8

        RowLayout {
            width: parent.width
            spacing: 8
            SearchBox {
                objectName: "searchBox"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                model: pageModel.searchBox
            }
            ViewToggle { visible: page.wide; current: page.wide }
            IconGlassButton {
                objectName: "baseMapButton"
                visible: page.wide
                glyph: "\ue53b"
                tip: I18n.tr("Είδος χάρτη")
                onClicked: baseMenu.popup()
            }
            IconGlassButton {
                objectName: "exportButton"
                visible: page.wide
                glyph: "\ue2c4"
                tip: I18n.tr("Εξαγωγή σε Excel (όλα τα αποτελέσματα των φίλτρων)")
                onClicked: page.startExport()
            }
        }

        RowLayout {
            visible: !page.wide
            width: parent.width
            spacing: 8
            ViewToggle { current: !page.wide }
            Glass {
                objectName: "filterButton"
                Layout.fillWidth: true
                radius: 14
                height: 48
                MouseArea { anchors.fill: parent; onClicked: drawer.open() }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 8
                    Text {
                        text: "\ue429"
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 20
                        color: AppColors.text
                    }
                    Rectangle {
                        objectName: "filterBadge"
                        visible: pageModel.activeCount > 0
                        width: 18
                        height: 18
                        radius: 9
                        color: AppColors.accent
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: pageModel.activeCount
                            color: "white"
                            font.pixelSize: 11
                            font.bold: true
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: I18n.tr("Φίλτρα")
                        elide: Text.ElideRight
                        color: AppColors.text
                        font.pixelSize: 14
                    }
                }
            }
            IconGlassButton {
                glyph: "\ue53b"
                tip: I18n.tr("Είδος χάρτη")
                onClicked: baseMenu.popup()
            }
        }

        Button {
            objectName: "undoButton"
            visible: !page.wide && page.c !== null && page.c.canUndo
            flat: true
            text: "\ue166  " + I18n.tr("Αναίρεση")
            onClicked: page.undoChange()
        }

        FilterChipsBar {
            objectName: "chipsBar"
            visible: page.wide
            width: parent.width
            model: pageModel.chips
            onMore: drawer.open()
            extra: [
                GlassChip {
                    objectName: "favoritesChip"
                    label: pageModel.favoritesLabel
                    glyph: pageModel.hasFavorites ? "\ue838" : "\ue83a"
                    onTapped: page.openFavorites()
                },
                GlassChip {
                    objectName: "undoChip"
                    visible: page.c !== null && page.c.canUndo
                    label: I18n.tr("Αναίρεση")
                    active: true
                    glyph: "\ue166"
                    onTapped: page.undoChange()
                },
                GlassChip {
                    objectName: "connectionChip"
                    label: pageModel.connectionLabel
                    dot: pageModel.connectionDot.a > 0 ? pageModel.connectionDot : AppColors.textMuted
                    active: pageModel.connectionActive
                    tooltip: I18n.tr("Έλεγχος σύνδεσης")
                    onTapped: if (page.c) page.c.requestRetryConnection()
                }
            ]
        }

        Glass {
            objectName: "hitLimitPill"
            visible: page.wide && !pageModel.listView && page.c !== null && page.c.hitLimit
            anchors.horizontalCenter: parent.horizontalCenter
            radius: 999
            width: pillText.implicitWidth + 28
            height: pillText.implicitHeight + 16
            Text {
                id: pillText
                x: 14
                y: 8
                text: I18n.tr("Πολλά αποτελέσματα — κάνε zoom για να τα δεις όλα")
                font.pixelSize: 12
                color: AppColors.text
            }
        }
    }

    Menu {
        id: baseMenu
        objectName: "baseMapMenu"
        background: PopupFrame {}
        Repeater {
            model: ["google", "satellite", "osm"]
            MenuItem {
                required property string modelData
                objectName: "baseMap_" + modelData
                height: 48
                enabled: modelData === "osm" || page.tiles !== null
                checkable: true
                checked: page.baseMap === modelData
                text: enabled ? I18n.tr(pageModel.baseMapLabel(modelData))
                              : I18n.trf("{0} — χρειάζεται κλειδί Google", [I18n.tr(pageModel.baseMapLabel(modelData))])
                onTriggered: page.baseMap = modelData
            }
        }
    }

    // ---- The filter drawer ----
    Drawer {
        id: drawer
        objectName: "filterDrawer"
        edge: Qt.RightEdge
        width: Math.min(360, page.width)
        height: page.height
        background: Rectangle {
            objectName: "filterDrawerGround"
            color: Theme.data.drawer
            Rectangle {
                width: 1
                height: parent.height
                color: AppColors.borderStrong
            }
        }
        ColumnLayout {
            anchors.fill: parent
            FilterPanel {
                Layout.fillWidth: true
                Layout.fillHeight: true
                model: pageModel.panel
            }
            Button {
                visible: !page.wide
                flat: true
                text: "\ue83a  " + I18n.tr("Αγαπημένα")
                onClicked: {
                    drawer.close()
                    page.openFavorites()
                }
            }
        }
    }

    // ---- The favourites dialog ----
    Dialog {
        id: favorites
        objectName: "favoritesDialog"
        title: I18n.tr("Αγαπημένα")
        modal: true
        anchors.centerIn: parent
        width: Math.min(508, page.width - 24)
        standardButtons: Dialog.NoButton
        background: PopupFrame { radius: 20; color: Theme.data.dialog }
        footer: DialogButtonBox {
            Button {
                text: I18n.tr("Κλείσιμο")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        contentItem: Item {
            implicitWidth: 460
            implicitHeight: 380
            BusyIndicator {
                anchors.centerIn: parent
                visible: pageModel.favoritesLoading
                running: visible
            }
            Text {
                textFormat: Text.PlainText
                anchors.fill: parent
                visible: !pageModel.favoritesLoading && (pageModel.favoritesError.length > 0 || pageModel.favorites.length === 0)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: AppColors.textMuted
                text: pageModel.favoritesError.length > 0
                      ? I18n.trf("Αποτυχία φόρτωσης: {0}", [pageModel.favoritesError])
                      : I18n.tr("Δεν υπάρχουν αγαπημένα ακόμα. Πάτα το ☆ στην κάρτα μιας επιχείρησης για να την προσθέσεις.")
            }
            ListView {
                anchors.fill: parent
                clip: true
                visible: !pageModel.favoritesLoading && pageModel.favorites.length > 0
                model: pageModel.favorites
                delegate: ItemDelegate {
                    required property var modelData
                    width: ListView.view.width
                    onClicked: {
                        favorites.close()
                        page.moveTo(modelData.id, modelData.lat, modelData.lng)
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Text {
                            text: "\ue838"
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 20
                            color: "#F5B83D"
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { textFormat: Text.PlainText; text: modelData.name; color: AppColors.text; font.pixelSize: 14; elide: Text.ElideRight; Layout.fillWidth: true }
                            Text { textFormat: Text.PlainText; text: modelData.areaName; color: AppColors.textMuted; font.pixelSize: 12; Layout.fillWidth: true }
                        }
                    }
                }
            }
        }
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

    component ExportDialogFrame: Rectangle {
        color: AppColors.surface
        radius: 20
        border.color: AppColors.border
    }

    Dialog {
        id: exportConfirm
        objectName: "exportConfirm"
        property string text
        modal: true
        anchors.centerIn: parent
        width: Math.min(page.width - 48, 480)
        padding: 24
        background: ExportDialogFrame {}
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        header: Text {
            leftPadding: 24
            rightPadding: 24
            topPadding: 20
            text: I18n.tr("Εξαγωγή σε Excel")
            font.family: Theme.data.fontFamily
            font.pixelSize: 18
            font.bold: true
            color: AppColors.text
        }
        contentItem: Text {
            textFormat: Text.PlainText
            objectName: "exportConfirmText"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: exportConfirm.text
            wrapMode: Text.Wrap
            font.family: Theme.data.fontFamily
            font.pixelSize: 14
            color: AppColors.textMuted
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "exportConfirmCancel"
                Layout.bottomMargin: 16
                flat: true
                text: I18n.tr("Άκυρο")
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: parent.text
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 14
                    color: AppColors.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: exportConfirm.close()
            }
            GradientButton {
                objectName: "exportConfirmGo"
                Layout.rightMargin: 24
                Layout.bottomMargin: 16
                label: I18n.tr("Εξαγωγή")
                handler: function() {
                    exportConfirm.close()
                    exporter.start()
                }
            }
        }
    }

    // While rows are read: a press outside does not close it; the cancel stops the export.
    Dialog {
        id: exportProgress
        objectName: "exportProgress"
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        visible: exporter.loading
        padding: 24
        background: ExportDialogFrame {}
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        contentItem: RowLayout {
            spacing: 16
            BusyIndicator { running: exportProgress.visible }
            Text {
                textFormat: Text.PlainText
                objectName: "exportProgressText"
                text: exporter.progressText
                font.family: Theme.data.fontFamily
                font.pixelSize: 14
                color: AppColors.text
            }
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            Button {
                objectName: "exportCancel"
                Layout.rightMargin: 16
                Layout.bottomMargin: 12
                flat: true
                text: I18n.tr("Ακύρωση")
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: parent.text
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 14
                    color: AppColors.accent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: exporter.cancel()
            }
        }
    }

    // ---- Snack bar ----
    Popup {
        id: snack
        objectName: "snackBar"
        property string text
        x: (page.width - width) / 2
        y: page.height - height - 24
        // A long message wraps inside the window instead of running off its edge.
        width: Math.min(implicitWidth, page.width - 32)
        closePolicy: Popup.NoAutoClose
        padding: 14
        background: Rectangle { radius: 8; color: AppColors.light ? "#323232" : "#E5E7EB" }
        contentItem: Text {
            textFormat: Text.PlainText
            objectName: "snackText"
            // Read out as it appears: it is the only word on how the work ended.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            text: snack.text
            wrapMode: Text.Wrap
            color: AppColors.light ? "white" : "#111827"
            font.pixelSize: 14
        }
        onOpened: snackTimer.restart()
        Timer { id: snackTimer; interval: 4000; onTriggered: snack.close() }
    }

    // Asked for when the assistant search is used without an enabled endpoint.
    AiSetupPrompt {
        id: aiSetup
        onFinished: setUp => { if (setUp) page.navigate("/settings") }
    }
}
