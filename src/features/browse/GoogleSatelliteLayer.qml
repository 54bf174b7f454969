import QtQuick
import QtQuick.Controls
import Brontavela.Browse
import Brontavela.WebView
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
    readonly property var satelliteModel: page.item ? page.item.model : null

    signal failed()

    Loader {
        id: page
        anchors.fill: parent
        readonly property string key: "satellite-" + I18n.lang
        onKeyChanged: {
            active = false
            active = true
        }
        sourceComponent: Item {
            readonly property alias model: model

            GoogleSatelliteLayerModel {
                id: model
                apiKey: root.apiKey.length > 0 ? root.apiKey : builtInKey
                camera: root.camera
                controller: controller
                scriptBase: root.scriptBase
                pageBaseUrl: root.pageBaseUrl
                onFailed: root.failed()
            }
            WebViewController {
                id: controller
                surface: surface
                bridgeName: "VrelMapBridge"
            }
            WebViewSurface {
                id: surface
                objectName: "satelliteWebView"
                anchors.fill: parent
                visible: model.initialized
                smooth: false
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: !model.initialized && !model.hasFailed
                visible: running
            }
        }
    }
}
