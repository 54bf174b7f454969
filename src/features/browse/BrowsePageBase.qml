import QtQuick
import Brontavela.Widgets

// The browse page as its parts see it (the top bar, the map layer, the card's panel, the drawer,
// the menus): its controller, its layout and the map's state, which the parts read and set. The
// page is one; a part takes it as this type, since it cannot name the page that holds it. What a
// part asks the page to do goes through the part's own signals.
Item {
    /** The session's BrowseController. */
    property QtObject controller: null
    readonly property var c: controller
    readonly property bool wide: width >= 900
    /** The card's width as the user last left it; the card takes it within the page's width. */
    property real wantedCardWidth: AppSettings.cardWidth
    /** "google", "satellite" or "osm". */
    property string baseMap: "osm"
    property bool mapReady: false
    property bool hadCamera: false
    /** The map's last box: the shell may hand over its controller after the map's first report. */
    property var lastBox: null
}
