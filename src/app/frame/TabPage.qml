import QtQuick
import Brontavela.Frame
import Brontavela.Browse
import Brontavela.Shell
import Brontavela.Team
import Brontavela.Radar
import Brontavela.Today
import Brontavela.Settings
import Brontavela.Admin
import Brontavela.Widgets

// The current tab's page inside the shell, keyed by its page: a new query of the map reaches the same
// page; every other tab change builds the new one.
Loader {
    id: tab
    required property Navigator router
    objectName: "tabPage"
    property string key: router.tabPath === "/" ? "browse" : router.tabPath
    property string screenName: ""
    property string shownKey: ""
    readonly property var tabScreens: ({
        "/": "BrowsePage", "/today": "TodayPage", "/notifications": "NotificationsPage",
        "/gemi": "GemiPage", "/stats": "StatsPage", "/team": "TeamPage", "/settings": "SettingsPage"
    })
    // The built tab pages by key; the others show their name until they are built.
    readonly property var pageComponents: ({
        "/stats": statsPage,
        "/team": teamPage,
        "/gemi": gemiPage,
        "/today": todayPage,
        "/notifications": notificationsPage,
        "/settings": settingsPage,
    })
    function rebuild() {
        if (key === shownKey)
            return
        shownKey = key
        screenName = tabScreens[router.tabPath] || ""
        sourceComponent = null
        sourceComponent = key === "browse" ? browsePage : (pageComponents[key] || tabPage)
        releaseReplaced.restart()
    }
    // What the page before held is given back once the new one is up (and after an export).
    Timer {
        id: releaseReplaced
        objectName: "releaseReplaced"
        interval: 1000
        onTriggered: PageMemory.release()
    }
    onKeyChanged: rebuild()
    Component.onCompleted: rebuild()
    Component {
        id: browsePage
        BrowsePage {
            id: browse
            controller: ShellScope.controller
            location: tab.router.tabQuery.length > 0 ? "/?" + tab.router.tabQuery : "/"
            onNavigate: target => tab.router.go(target)
            onManageRequested: id => manageSheet.show(id)
            // An export's dialogs and what it read are let go of by the time a second has passed.
            Connections {
                target: browse.exporter
                function onFinished() { releaseReplaced.restart() }
            }
            BusinessManagementSheet {
                id: manageSheet
                controller: browse.controller
                z: 1000
            }
        }
    }
    Component {
        id: statsPage
        StatsPage {}
    }
    Component {
        id: teamPage
        TeamPage { router: tab.router }
    }
    Component {
        id: gemiPage
        GemiPage {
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
        id: settingsPage
        SettingsPage { router: tab.router }
    }
    Component {
        id: tabPage
        PlaceholderPage {
            screen: tab.screenName
            property string query: tab.router.tabQuery
        }
    }
}
