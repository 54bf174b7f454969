import QtQuick
import Brontavela.Widgets
import Brontavela.Frame

// Follows the start-up: nothing until it ends, then the application, or the view that says why not.
Item {
    id: frame
    required property StartupSequence startup
    /** The root view; present once the backend client runs. */
    property BrontavelaApp app: null
    objectName: "appFrame"

    Loader {
        id: missing
        anchors.fill: parent
        active: frame.startup.state === StartupSequence.MissingConfig
        sourceComponent: MissingConfigView {}
    }
    Loader {
        anchors.fill: parent
        active: frame.startup.state === StartupSequence.Failed
        sourceComponent: StartFailureView {
            message: frame.startup.failureMessage
            onRetry: frame.startup.retry()
        }
    }
    // Built anew on every settings revision; the router, and with it the location, stays.
    Loader {
        id: routedLoader
        objectName: "routedLoader"
        anchors.fill: parent
        active: frame.startup.state === StartupSequence.App && frame.app !== null
        property int revision: frame.app ? frame.app.revision : 0
        onRevisionChanged: {
            if (!active)
                return
            sourceComponent = null
            sourceComponent = routedComponent
        }
        sourceComponent: routedComponent
        Component {
            id: routedComponent
            RoutedInterface { router: frame.app.router }
        }
    }
}
