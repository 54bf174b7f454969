import QtQuick
import Brontavela.Widgets
import Brontavela.Frame
import Brontavela.Auth

// What the router shows: the shell while a tab is at the bottom of the stack, and every full-screen
// page above it, topmost last. Only the topmost is visible: what a page covers must not take the
// keyboard's focus or be offered to a screen reader.
Item {
    id: routed
    required property AppRouter router
    objectName: "routedInterface"

    // Only the sign-in page is compiled with this file, so that it comes up as quickly as a page
    // can: the shell (with every tab's page) and the other full-screen pages are compiled from
    // their files when first shown. Each of them is loaded with its properties set at creation.
    readonly property var pageSources: ({
        "EmailCodePage": "qrc:/Brontavela/Auth/EmailCodePage.qml",
        "MfaPage": "qrc:/Brontavela/Auth/MfaPage.qml",
        "CoveragePage": "qrc:/Brontavela/Team/CoveragePage.qml",
        "BusinessWorkflowPage": "qrc:/Brontavela/Team/BusinessWorkflowPage.qml",
        "RoutePlannerPage": "qrc:/Brontavela/Today/RoutePlannerPage.qml",
        "AlertsPage": "qrc:/Brontavela/Today/AlertsPage.qml",
        "ImportPage": "qrc:/Brontavela/Import/ImportPage.qml",
        "AdminPage": "qrc:/Brontavela/Admin/AdminPage.qml",
        "NewBusinessPage": "qrc:/Brontavela/Admin/NewBusinessPage.qml",
        "DuplicateReviewPage": "qrc:/Brontavela/Admin/DuplicateReviewPage.qml"
    })
    // Pages that end themselves with pop() instead of using the router.
    readonly property var poppingPages: ["RoutePlannerPage", "AlertsPage"]

    Loader {
        id: shell
        anchors.fill: parent
        active: routed.router.shellActive
        visible: pages.count === 0 || routed.router.path === routed.router.tabPath
        // The properties stay with the loader: a shell made again after signing out and in gets them too.
        Component.onCompleted: setSource(Qt.resolvedUrl("ShellFrame.qml"), { router: routed.router })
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
            Component.onCompleted: {
                if (slot.screen === "LoginPage") {
                    sourceComponent = loginPage
                } else if (routed.pageSources[slot.screen] === undefined) {
                    sourceComponent = placeholder
                } else if (routed.poppingPages.indexOf(slot.screen) >= 0) {
                    setSource(routed.pageSources[slot.screen], {})
                } else if (slot.screen === "EmailCodePage") {
                    setSource(routed.pageSources[slot.screen], { router: routed.router, request: slot.extra })
                } else {
                    setSource(routed.pageSources[slot.screen], { router: routed.router })
                }
            }
            // The code request may change while its page is shown.
            onLoaded: if (slot.screen === "EmailCodePage") item.request = Qt.binding(() => slot.extra)
            Connections {
                target: slot.item
                ignoreUnknownSignals: true
                enabled: routed.poppingPages.indexOf(slot.screen) >= 0
                function onPop() { routed.router.pop() }
            }
            Component {
                id: placeholder
                PlaceholderPage { screen: slot.screen }
            }
            Component {
                id: loginPage
                LoginPage { router: routed.router }
            }
        }
    }
}
