import QtQuick
import Brontavela.Widgets
import Brontavela.Frame

// The root scene: the themed background under the application frame.
AppBackground {
    id: root
    objectName: "appRoot"
    required property FrameRoot frame

    AppFrame {
        anchors.fill: parent
        startup: root.frame.startup
        app: root.frame.app
    }
}
