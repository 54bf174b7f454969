import QtQuick
import Brontavela.Widgets
import Brontavela.Frame
import Brontavela.Auth
import Brontavela.Shell
import Brontavela.Team
import Brontavela.Today
import Brontavela.Import
import Brontavela.Admin

// What the router shows: the shell while a tab is at the bottom of the stack, and every full-screen
// page above it, topmost last. Only the topmost is visible: what a page covers must not take the
// keyboard's focus or be offered to a screen reader.
Item {
    id: routed
    required property AppRouter router
    objectName: "routedInterface"

    Loader {
        anchors.fill: parent
        active: routed.router.shellActive
        visible: pages.count === 0 || routed.router.path === routed.router.tabPath
        sourceComponent: AppShell {
            router: routed.router
            TabPage {
                anchors.fill: parent
                router: routed.router
            }
        }
    }

    Repeater {
        id: pages
        model: routed.router.stack
        delegate: Loader {
            id: slot
            required property bool inShell
            required property string screen
            required property string pageKey
            required property int index
            required property var extra
            anchors.fill: parent
            active: !inShell
            visible: index === pages.count - 1
            z: index + 1
            sourceComponent: slot.screen === "LoginPage" ? loginPage
                           : slot.screen === "EmailCodePage" ? emailCodePage
                           : slot.screen === "MfaPage" ? mfaPage
                           : slot.screen === "CoveragePage" ? coveragePage
                           : slot.screen === "BusinessWorkflowPage" ? workflowPage
                           : slot.screen === "RoutePlannerPage" ? routePlannerPage
                           : slot.screen === "AlertsPage" ? alertsPage
                           : slot.screen === "ImportPage" ? importPage
                           : slot.screen === "AdminPage" ? adminPage
                           : slot.screen === "NewBusinessPage" ? newBusinessPage
                           : slot.screen === "DuplicateReviewPage" ? duplicateReviewPage : placeholder
            Component {
                id: placeholder
                PlaceholderPage { screen: slot.screen }
            }
            Component {
                id: loginPage
                LoginPage { router: routed.router }
            }
            Component {
                id: emailCodePage
                EmailCodePage { router: routed.router; request: slot.extra }
            }
            Component {
                id: routePlannerPage
                RoutePlannerPage { onPop: routed.router.pop() }
            }
            Component {
                id: alertsPage
                AlertsPage { onPop: routed.router.pop() }
            }
            Component {
                id: mfaPage
                MfaPage { router: routed.router }
            }
            Component {
                id: coveragePage
                CoveragePage { router: routed.router }
            }
            Component {
                id: workflowPage
                BusinessWorkflowPage { router: routed.router }
            }
            Component {
                id: importPage
                ImportPage { router: routed.router }
            }
            Component {
                id: adminPage
                AdminPage { router: routed.router }
            }
            Component {
                id: newBusinessPage
                NewBusinessPage { router: routed.router }
            }
            Component {
                id: duplicateReviewPage
                DuplicateReviewPage { router: routed.router }
            }
        }
    }
}
