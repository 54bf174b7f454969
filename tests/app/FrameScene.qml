import QtQuick
import Brontavela.Widgets
import Brontavela.Frame

AppBackground {
    id: root
    width: 1000
    height: 640
    required property FrameRoot frame
    property ExternalLinkOpener opener: ExternalLinkOpener {}

    AppFrame {
        anchors.fill: parent
        startup: root.frame.startup
        app: root.frame.app
    }
    ExternalLinkDialog {
        opener: root.opener
    }
}
