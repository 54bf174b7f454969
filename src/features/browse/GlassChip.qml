import QtQuick
import Brontavela.Widgets

// The map page's own chips under their old names: the shared chip in its glass look.
Chip {
    property string label
    signal tapped()
    glass: true
    text: label
    onClicked: tapped()
}
