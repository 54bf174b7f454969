import QtQuick
import Brontavela.Widgets
import Brontavela.Import

// The import page alone on the themed background, as the router shows it full-screen.
AppBackground {
    width: 1100
    height: 1000
    ImportPage {
        anchors.fill: parent
    }
}
