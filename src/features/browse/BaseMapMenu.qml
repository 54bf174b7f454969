// The choice of base map: the place service's map and satellite pictures need a key, the open map
// does not.
import QtQuick
import QtQuick.Controls
import Brontavela.Widgets
import Brontavela.Browse

Menu {
    id: mapMenu
    /** The browse page whose base map is chosen. */
    required property BrowsePageBase page
    /** The page's model. */
    required property BrowsePageModel pageModel

    // As wide as its longest entry, so a disabled one shows why in full.
    property real widestEntry: 0
    width: Math.max(implicitWidth, widestEntry + leftPadding + rightPadding)

    background: PopupFrame {}
    Repeater {
        model: ["google", "satellite", "osm"]
        MenuItem {
            required property string modelData
            objectName: "baseMap_" + modelData
            height: 48
            enabled: modelData === "osm" || mapMenu.pageModel.tiles !== null
            checkable: true
            checked: mapMenu.page.baseMap === modelData
            text: enabled ? I18n.tr(mapMenu.pageModel.baseMapLabel(modelData))
                          : I18n.trf("{0} — χρειάζεται κλειδί Google", [I18n.tr(mapMenu.pageModel.baseMapLabel(modelData))])
            onTriggered: mapMenu.page.baseMap = modelData
            onImplicitWidthChanged: mapMenu.widestEntry = Math.max(mapMenu.widestEntry, implicitWidth)
            Component.onCompleted: mapMenu.widestEntry = Math.max(mapMenu.widestEntry, implicitWidth)
        }
    }
}
