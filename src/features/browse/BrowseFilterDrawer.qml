// The filter drawer: the filter panel, and the favourites of the narrow layout.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Filters
import Brontavela.Browse

Drawer {
    id: drawer
    /** The browse page the drawer opens over. */
    required property BrowsePageBase page
    /** The page's model. */
    required property BrowsePageModel pageModel
    /** The favourites were asked for (the narrow layout's button). */
    signal favoritesWanted()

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
            model: drawer.pageModel.panel
        }
        TextButton {
            visible: !drawer.page.wide
            glyph: "\ue83a"
            text: I18n.tr("Αγαπημένα")
            onClicked: {
                drawer.close()
                drawer.favoritesWanted()
            }
        }
    }
}
