import QtQuick
import QtQuick.Controls
import Brontavela.Help

// The help over a stand-in screen, with the shell's route labels for the routes it offers.
Item {
    id: root
    width: 1000
    height: 640
    property string navigated: ""
    property int navigations: 0
    readonly property var labels: ({ "/": "Άνοιγμα χάρτη", "/today": "Άνοιγμα «Σήμερα»" })

    Rectangle { anchors.fill: parent; color: "#334155" }

    HelpPopup {
        id: help
        objectName: "help"
        routeLabel: function (route) { return root.labels[route] || "" }
        onNavigate: function (route) {
            root.navigated = route
            root.navigations += 1
        }
    }
    function showHelp() { help.show() }
}
