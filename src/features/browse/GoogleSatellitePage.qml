import QtQuick
import QtQuick.Controls
import Brontavela.Browse
import Brontavela.WebView

// One language's page of the satellite base map (GoogleSatelliteLayer makes a new one on a language
// change): the model that drives the web page and the web view that shows it.
Item {
    id: satellitePage

    // Empty: the maps key of the build configuration.
    property string apiKey: ""
    // The map whose camera the page follows (a MapView), or null.
    property var camera: null
    // Empty: the maps script address of the build configuration.
    property url scriptBase: ""
    property url pageBaseUrl: ""
    readonly property alias model: model

    signal failed()

    GoogleSatelliteLayerModel {
        id: model
        apiKey: satellitePage.apiKey.length > 0 ? satellitePage.apiKey : builtInKey
        camera: satellitePage.camera
        controller: controller
        scriptBase: satellitePage.scriptBase
        pageBaseUrl: satellitePage.pageBaseUrl
        onFailed: satellitePage.failed()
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
