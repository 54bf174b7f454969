import QtQuick
import Brontavela.Import

// The import page alone, as the router shows it full-screen.
Item {
    width: 1100
    height: 1000
    ImportPage {
        anchors.fill: parent
    }
}
