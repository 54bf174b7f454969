import QtQuick
import Brontavela.WebView

// The web view that a WebViewController drives: it loads pages, runs scripts and passes on what
// the page posts through the bridge object and every permission the page asks for.
// The web engine behind it (WebEngineSurface) is loaded when the first surface is made, not when a
// page that can show one is compiled: loading the engine is a large part of start-up otherwise.
Item {
    id: surface

    signal pageLoaded(bool ok, string error)
    signal scriptFinished(int id, var result)
    signal messagePosted(string text)
    signal permissionAsked(url origin, int feature)

    // The engine's view (a WebEngineSurface), once made. It is made from its file at run time so
    // that naming it here does not load the engine; so it has no type the file could name either.
    property var view: null
    // Why the engine's view could not be made; empty while nothing went wrong.
    property string loadError: ""

    function engineView() {
        if (view || loadError.length > 0)
            return view
        WebViewEngine.prepareContext()
        const component = Qt.createComponent(Qt.resolvedUrl("WebEngineSurface.qml"))
        const made = component.status === Component.Ready
            ? component.createObject(surface, {smooth: Qt.binding(() => surface.smooth)}) : null
        if (!made) {
            const why = component.errorString().trim()
            loadError = why.length > 0 ? why : "The web engine could not be started."
            console.warn("web view:", loadError)
            return null
        }
        made.anchors.fill = surface
        made.pageLoaded.connect(surface.pageLoaded)
        made.scriptFinished.connect(surface.scriptFinished)
        made.messagePosted.connect(surface.messagePosted)
        made.permissionAsked.connect(surface.permissionAsked)
        view = made
        return view
    }

    function installBridge(source) {
        const engine = engineView()
        if (engine)
            engine.installBridge(source)
    }
    function loadPage(html, baseUrl) {
        const engine = engineView()
        if (engine)
            engine.loadPage(html, baseUrl)
        else
            pageLoaded(false, loadError)
    }
    function runScript(id, source) {
        const engine = engineView()
        if (engine)
            engine.runScript(id, source)
        else
            scriptFinished(id, {ok: false, error: loadError})
    }
    function answerPermission(origin, feature, granted) {
        if (view)
            view.answerPermission(origin, feature, granted)
    }
    function stop() {
        if (view)
            view.stop()
    }

    Component.onCompleted: engineView()
}
