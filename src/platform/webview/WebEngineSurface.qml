import QtQuick
import QtWebEngine // qmllint disable import
import QtWebChannel

// The engine's view inside a WebViewSurface: it loads pages, runs scripts and passes on what the
// page posts through the bridge object and every permission the page asks for.
// The descriptions of Qt WebEngine and Qt WebChannel that come with Qt 6.4 are incomplete or wrong
// (no type for the script collection or for the world number, the web channel's id typed "string",
// an export version the linter rejects), so the lines that use them carry the linter's comment.
WebEngineView {
    id: view

    signal pageLoaded(bool ok, string error)
    signal scriptFinished(int id, var result)
    signal messagePosted(string text)
    signal permissionAsked(url origin, int feature)

    function installBridge(source) {
        userScripts.clear() // qmllint disable type
        const channelScript = WebEngine.script()
        channelScript.name = "webchannel"
        channelScript.sourceUrl = Qt.resolvedUrl("qrc:/qtwebchannel/qwebchannel.js")
        channelScript.injectionPoint = WebEngineScript.DocumentCreation
        channelScript.worldId = WebEngineScript.MainWorld
        userScripts.insert(channelScript)
        const bridgeScript = WebEngine.script()
        bridgeScript.name = "bridge"
        bridgeScript.sourceCode = source
        bridgeScript.injectionPoint = WebEngineScript.DocumentCreation
        bridgeScript.worldId = WebEngineScript.MainWorld
        userScripts.insert(bridgeScript)
    }
    function loadPage(html, baseUrl) { loadHtml(html, baseUrl) }
    function runScript(id, source) {
        runJavaScript(source, function (result) { view.scriptFinished(id, result) })
    }
    function answerPermission(origin, feature, granted) { grantFeaturePermission(origin, feature, granted) }

    webChannel: channel
    webChannelWorld: WebEngineScript.MainWorld // qmllint disable type unqualified
    backgroundColor: "transparent"

    WebChannel {
        id: channel
        registeredObjects: [bridge]
    }
    QtObject {
        id: bridge
        WebChannel.id: "bridge" // qmllint disable type
        function postMessage(text) { view.messagePosted(String(text)) }
    }

    onLoadingChanged: info => {
        if (info.status === WebEngineView.LoadSucceededStatus)
            view.pageLoaded(true, "")
        else if (info.status === WebEngineView.LoadFailedStatus)
            view.pageLoaded(false, info.errorString)
    }
    onFeaturePermissionRequested: (origin, feature) => view.permissionAsked(origin, feature)
    // The page's console goes to the debug log with any key in an address blanked out, instead of
    // the engine's own logging, which prints addresses as they are.
    onJavaScriptConsoleMessage: (level, message, line, source) => {
        const blank = text => String(text).replace(/([?&]key=)[^&\s"']*/g, "$1…")
        console.debug("page:", blank(message), blank(source) + ":" + line)
    }
}
