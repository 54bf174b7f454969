// The browse page's top bar: the search box, the map/list toggle, the base map and export buttons,
// the undo and filter buttons of the narrow layout, the filter chips and the hit-limit pill.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Browse

Column {
    id: bar
    /** The browse page the bar lies on. */
    required property BrowsePageBase page
    /** The page's model. */
    required property BrowsePageModel pageModel
    /** The page's base map menu and filter drawer, which the bar opens. */
    required property Menu baseMenu
    required property Drawer drawer
    /** What the bar's buttons ask of the page. */
    signal favoritesWanted()
    signal exportWanted()
    signal undoWanted()

    spacing: bar.page.wide ? 10 : 8

    RowLayout {
        width: parent.width
        spacing: 8
        SearchBox {
            objectName: "searchBox"
            Layout.fillWidth: true
            Layout.preferredHeight: 50
            model: bar.pageModel.searchBox
        }
        ViewToggle { page: bar.page; pageModel: bar.pageModel; visible: bar.page.wide; current: bar.page.wide }
        IconGlassButton {
            objectName: "baseMapButton"
            visible: bar.page.wide
            glyph: "\ue53b"
            tip: I18n.tr("Είδος χάρτη")
            onClicked: bar.baseMenu.popup()
        }
        IconGlassButton {
            objectName: "exportButton"
            visible: bar.page.wide
            glyph: "\ue2c4"
            tip: I18n.tr("Εξαγωγή σε Excel (όλα τα αποτελέσματα των φίλτρων)")
            onClicked: bar.exportWanted()
        }
    }

    RowLayout {
        visible: !bar.page.wide
        width: parent.width
        spacing: 8
        ViewToggle { page: bar.page; pageModel: bar.pageModel; current: !bar.page.wide }
        Glass {
            id: filterButton
            objectName: "filterButton"
            Layout.fillWidth: true
            radius: 14
            height: 48
            MouseArea { anchors.fill: parent; onClicked: bar.drawer.open() }
            Accessible.role: Accessible.Button
            Accessible.name: I18n.tr("Φίλτρα")
            Accessible.onPressAction: bar.drawer.open()
            activeFocusOnTab: true
            Keys.onSpacePressed: bar.drawer.open()
            Keys.onReturnPressed: bar.drawer.open()
            Keys.onEnterPressed: bar.drawer.open()
            FocusRing { target: filterButton; gap: 0 }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    text: "\ue429"
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 20
                    color: AppColors.text
                }
                Rectangle {
                    objectName: "filterBadge"
                    visible: bar.pageModel.activeCount > 0
                    width: 18
                    height: 18
                    radius: 9
                    color: AppColors.accent
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: bar.pageModel.activeCount
                        color: "white"
                        font.pixelSize: 11
                        font.bold: true
                    }
                }
                Text {
                    textFormat: Text.PlainText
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
            onClicked: bar.baseMenu.popup()
        }
    }

    TextButton {
        objectName: "undoButton"
        visible: !bar.page.wide && bar.page.c !== null && bar.page.c.canUndo
        glyph: "\ue166"
        text: I18n.tr("Αναίρεση")
        onClicked: bar.undoWanted()
    }

    FilterChipsBar {
        objectName: "chipsBar"
        visible: bar.page.wide
        width: parent.width
        model: bar.pageModel.chips
        onMore: bar.drawer.open()
        extra: [
            Chip {
                glass: true
                objectName: "favoritesChip"
                text: bar.pageModel.favoritesLabel
                glyph: bar.pageModel.hasFavorites ? "\ue838" : "\ue83a"
                onClicked: bar.favoritesWanted()
            },
            Chip {
                glass: true
                objectName: "undoChip"
                visible: bar.page.c !== null && bar.page.c.canUndo
                text: I18n.tr("Αναίρεση")
                active: true
                glyph: "\ue166"
                onClicked: bar.undoWanted()
            },
            Chip {
                glass: true
                objectName: "connectionChip"
                text: bar.pageModel.connectionLabel
                dot: bar.pageModel.connectionDot.a > 0 ? bar.pageModel.connectionDot : AppColors.textMuted
                active: bar.pageModel.connectionActive
                tooltip: I18n.tr("Έλεγχος σύνδεσης")
                onClicked: if (bar.page.c) bar.page.c.requestRetryConnection()
            }
        ]
    }

    Glass {
        objectName: "hitLimitPill"
        visible: bar.page.wide && !bar.pageModel.listView && bar.page.c !== null && bar.page.c.hitLimit
        anchors.horizontalCenter: parent.horizontalCenter
        radius: 999
        width: pillText.implicitWidth + 28
        height: pillText.implicitHeight + 16
        Text {
            textFormat: Text.PlainText
            id: pillText
            x: 14
            y: 8
            text: I18n.tr("Πολλά αποτελέσματα — κάνε zoom για να τα δεις όλα")
            font.pixelSize: 12
            color: AppColors.text
        }
    }

    // The map/list switch; given the page and its model, as the bar's own are out of its reach.
    component ViewToggle: Glass {
        id: toggle
        required property BrowsePageBase page
        required property BrowsePageModel pageModel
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
                    id: viewOption
                    required property var modelData
                    objectName: toggle.current ? modelData.name : ""
                    readonly property bool on: toggle.pageModel.listView === modelData.list
                    Accessible.role: Accessible.Button
                    Accessible.name: I18n.tr(modelData.label)
                    Accessible.checkable: true
                    Accessible.checked: on
                    Accessible.onPressAction: toggle.pageModel.setView(modelData.list)
                    activeFocusOnTab: true
                    Keys.onSpacePressed: toggle.pageModel.setView(modelData.list)
                    Keys.onReturnPressed: toggle.pageModel.setView(modelData.list)
                    Keys.onEnterPressed: toggle.pageModel.setView(modelData.list)
                    FocusRing {}
                    width: segment.implicitWidth + 20
                    height: 40
                    radius: 10
                    color: on ? AppColors.withAlpha(AppColors.accent, 0.25) : "transparent"
                    MouseArea { anchors.fill: parent; onClicked: toggle.pageModel.setView(viewOption.modelData.list) }
                    Row {
                        id: segment
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: viewOption.modelData.glyph
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 20
                            color: AppColors.text
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            visible: toggle.page.wide
                            text: I18n.tr(viewOption.modelData.label)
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
        Accessible.onPressAction: clicked()
        activeFocusOnTab: true
        Keys.onSpacePressed: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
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
        FocusRing { target: iconButton; gap: 0 }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: iconButton.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: 22
            color: AppColors.text
        }
    }
}
