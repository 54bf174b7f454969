import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Frame

// The frame of the seven tabs: a rail of destinations beside the current tab's page.
Rectangle {
    id: shell
    required property AppRouter router
    objectName: "appShell"
    color: AppColors.background

    readonly property var destinations: [
        { path: "/", label: "Χάρτης" },
        { path: "/today", label: "Σήμερα" },
        { path: "/notifications", label: "Νέες" },
        { path: "/gemi", label: "ΓΕΜΗ" },
        { path: "/stats", label: "Στατιστικά" },
        { path: "/team", label: "Ομάδα" },
        { path: "/settings", label: "Ρυθμίσεις" }
    ]
    readonly property var tabScreens: ({
        "/": "BrowsePage", "/today": "TodayPage", "/notifications": "NotificationsPage",
        "/gemi": "GemiPage", "/stats": "StatsPage", "/team": "TeamPage", "/settings": "SettingsPage"
    })

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Column {
            Layout.preferredWidth: 84
            Layout.fillHeight: true
            topPadding: 10
            spacing: 4
            Repeater {
                model: shell.destinations
                delegate: Rectangle {
                    id: destination
                    required property var modelData
                    readonly property bool selected: shell.router.tabPath === modelData.path
                    objectName: "tab:" + modelData.path
                    width: 84
                    height: 56
                    color: selected ? AppColors.tint(0.18) : "transparent"
                    Text {
                        anchors.centerIn: parent
                        width: parent.width - 8
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: I18n.tr(destination.modelData.label)
                        color: destination.selected ? AppColors.accent : AppColors.textMuted
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 12
                        font.bold: destination.selected
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: shell.router.go(destination.modelData.path)
                    }
                }
            }
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: AppColors.border
        }

        // Keyed by the tab's page: a new query of the map reaches the same page.
        Loader {
            id: tab
            Layout.fillWidth: true
            Layout.fillHeight: true
            property string key: shell.router.tabPath === "/" ? "browse" : shell.router.tabPath
            property string screenName: ""
            property string shownKey: ""
            function rebuild() {
                if (key === shownKey)
                    return
                shownKey = key
                screenName = shell.tabScreens[shell.router.tabPath] || ""
                sourceComponent = null
                sourceComponent = tabPage
            }
            onKeyChanged: rebuild()
            Component.onCompleted: rebuild()
            Component {
                id: tabPage
                PlaceholderPage {
                    screen: tab.screenName
                    property string query: shell.router.tabQuery
                }
            }
        }
    }
}
