import QtQuick
import Brontavela.Widgets

// A badge and a card alone on white, where every level of their shadows shows.
Rectangle {
    width: 300
    height: 200
    color: "white"

    StatusBadge { objectName: "badge"; x: 30; y: 30 }
    Glass {
        objectName: "card"
        x: 100; y: 30
        width: 160; height: 100
        radius: 20
    }
}
