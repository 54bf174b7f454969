import QtQuick
import Brontavela.Frame
import Brontavela.Browse
import Brontavela.Shell
import Brontavela.Today

// The current tab's page inside the shell, keyed by its page: a new query of the map reaches the same
// page; every other tab change builds the new one.
Loader {
    id: tab
    required property AppRouter router
    objectName: "tabPage"
    property string key: router.tabPath === "/" ? "browse" : router.tabPath
    property string screenName: ""
    property string shownKey: ""
    readonly property var tabScreens: ({
        "/": "BrowsePage", "/today": "TodayPage", "/notifications": "NotificationsPage",
        "/gemi": "GemiPage", "/stats": "StatsPage", "/team": "TeamPage", "/settings": "SettingsPage"
    })
    function rebuild() {
        if (key === shownKey)
            return
        shownKey = key
        screenName = tabScreens[router.tabPath] || ""
        sourceComponent = null
        sourceComponent = key === "browse" ? browsePage
                        : key === "/today" ? todayPage
                        : key === "/notifications" ? notificationsPage : tabPage
    }
    onKeyChanged: rebuild()
    Component.onCompleted: rebuild()
    Component {
        id: browsePage
        BrowsePage {
            controller: ShellScope.controller
            location: tab.router.tabQuery.length > 0 ? "/?" + tab.router.tabQuery : "/"
            onNavigate: target => tab.router.go(target)
        }
    }
    Component {
        id: todayPage
        TodayPage {
            onNavigate: target => tab.router.go(target)
            onPush: target => tab.router.push(target)
        }
    }
    Component {
        id: notificationsPage
        NotificationsPage {
            onNavigate: target => tab.router.go(target)
            onPush: target => tab.router.push(target)
        }
    }
    Component {
        id: tabPage
        PlaceholderPage {
            screen: tab.screenName
            property string query: tab.router.tabQuery
        }
    }
}
