import QtQuick
import QtQuick.Controls
import Brontavela.Widgets
import Brontavela.Filters
import Brontavela.Browse

// The chip bar and counts bars over a stand-in map, and the filter panel in its drawer, as the
// browse page places them. Each edit comes back as the new filters, as the page's handler does.
Rectangle {
    id: scene
    required property FilterPanelModel panelModel
    required property FilterChipsModel chipsModel
    property var counts: ({})
    width: 1280
    height: 820
    color: AppColors.light ? "#dfe7ee" : "#1d2733"

    FilterChipsBar {
        objectName: "chips"
        model: scene.chipsModel
        x: 16
        y: 16
        width: scene.width - 360 - 48
        onMore: drawer.visible = true
    }

    CountsBar {
        objectName: "wideCounts"
        counts: scene.counts
        compact: false
        x: 16
        y: scene.height - height - 16
    }
    CountsBar {
        objectName: "compactCounts"
        counts: scene.counts
        compact: true
        x: 16
        y: scene.height - height - 96
    }

    Rectangle {
        id: drawer
        objectName: "drawer"
        width: 360
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: Theme.data.drawer
        FilterPanel {
            anchors.fill: parent
            model: scene.panelModel
        }
    }
}
