import QtQuick
import Brontavela.Browse
import Brontavela.Widgets

// The satellite base map: Google's imagery in a web page under the program's map, following its
// camera. A language change makes a new page in the new language.
Item {
    id: root
    objectName: "satelliteLayer"

    // Empty: the maps key of the build configuration.
    property string apiKey: ""
    // The map whose camera the page follows (a MapView), or null.
    property var camera: null
    // Empty: the maps script address of the build configuration.
    property url scriptBase: ""
    property url pageBaseUrl: ""
    readonly property var satelliteModel: page.item ? (page.item as GoogleSatellitePage).model : null

    signal failed()

    Loader {
        id: page
        anchors.fill: parent
        readonly property string key: "satellite-" + I18n.lang
        onKeyChanged: {
            active = false
            active = true
        }
        sourceComponent: GoogleSatellitePage {
            apiKey: root.apiKey
            camera: root.camera
            scriptBase: root.scriptBase
            pageBaseUrl: root.pageBaseUrl
            onFailed: root.failed()
        }
    }
}
