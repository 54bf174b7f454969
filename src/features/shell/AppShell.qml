import QtQuick
import QtQuick.Controls
import Brontavela.Widgets
import Brontavela.Shell
import Brontavela.Help

// The frame of the seven tabs: a rail on wide windows, a bottom bar with a menu sheet on narrow ones,
// around the current tab's page, which reaches the session's controller through ShellScope.
Rectangle {
    id: shell
    /** The router: go(location) and push(location), and the current tab's path and query. */
    required property Navigator router
    /** The current tab's page. */
    default property alias content: tabArea.data
    readonly property bool wide: shellModel.isWide(width)
    readonly property alias model: shellModel
    objectName: "appShell"
    color: AppColors.background
    ShellScope.provides: shellModel.controller
    // The narrow layout's menu sheet spans the bottom of the window, its last entry the sign-out:
    // left open across a widening it would lie over the rail's account button and take its press.
    onWideChanged: if (wide) sheet.close()

    AppShellModel {
        id: shellModel
        router: shell.router
        path: shell.router.tabPath
        query: shell.router.tabQuery
        onHelpRequested: help.show()
    }

    component IconButton: AbstractButton {
        id: button
        property string tip
        /** Off while something the tooltip would cover is shown (the menu the button opened). */
        property bool tipShown: true
        implicitWidth: 40
        implicitHeight: 40
        hoverEnabled: true
        Accessible.name: tip
        ToolTip.visible: hovered && tip.length > 0 && tipShown
        ToolTip.text: tip
        ToolTip.delay: 500
        FocusRing { radius: width / 2 }
    }

    // Wide: the rail, a one-pixel divider, the page.
    Item {
        id: rail
        objectName: "shellRail"
        visible: shell.wide
        width: 84
        height: parent.height

        Column {
            anchors.top: parent.top
            anchors.topMargin: 10
            width: parent.width

            AppMark {
                objectName: "shellMark"
                glyph: shellModel.markIcon
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Item { width: 1; height: 18 }
            Repeater {
                model: shellModel.destinations
                delegate: AbstractButton {
                    id: destination
                    required property var modelData
                    required property int index
                    readonly property bool selected: shellModel.currentIndex === index
                    objectName: "tab:" + modelData.path
                    width: rail.width
                    height: 58
                    Accessible.name: modelData.label
                    onClicked: shellModel.goTo(index)
                    contentItem: Item {
                        Rectangle {
                            id: pill
                            objectName: "indicator:" + destination.modelData.path
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 4
                            width: 56
                            height: 30
                            radius: 15
                            color: destination.selected ? AppColors.withAlpha(AppColors.accent, 0.18)
                                 : destination.hovered ? AppColors.tint(0.06) : "transparent"
                            FocusRing { target: destination; radius: 18 }
                            BadgedIcon {
                                anchors.centerIn: parent
                                glyph: destination.selected ? destination.modelData.selectedIcon : destination.modelData.icon
                                color: destination.selected ? AppColors.accent : AppColors.textMuted
                                badgeKind: destination.index === 1 ? "today" : destination.index === 2 ? "unread" : ""
                                count: destination.index === 1 ? shellModel.agendaCount : shellModel.unreadCount
                                badgeName: "railBadge:" + destination.modelData.path
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "label:" + destination.modelData.path
                            anchors.top: pill.bottom
                            anchors.topMargin: 4
                            width: parent.width - 4
                            anchors.horizontalCenter: parent.horizontalCenter
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            text: destination.modelData.label
                            color: destination.selected ? AppColors.text : AppColors.textMuted
                            font.family: Theme.fontFamily
                            // 11.5 px: a pixel size takes whole pixels only (0.75 pt to the px).
                            font.pointSize: 11.5 * 0.75
                            font.weight: destination.selected ? Font.DemiBold : Font.Normal
                        }
                    }
                }
            }
        }

        Column {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            IconButton {
                id: helpButton
                objectName: "shellHelp"
                tip: I18n.tr("Βοηθός")
                onClicked: shellModel.openHelp()
                contentItem: Text {
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: shellModel.helpIcon
                    color: helpButton.hovered ? AppColors.text : AppColors.textMuted
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 24
                }
            }
            IconButton {
                id: account
                objectName: "shellAccount"
                tip: I18n.tr("Λογαριασμός")
                tipShown: !accountMenu.visible
                onClicked: accountMenu.open()
                contentItem: Rectangle {
                    radius: 20
                    color: "#F59E0B"
                    Text {
                        textFormat: Text.PlainText
                        objectName: "shellAvatar"
                        anchors.centerIn: parent
                        text: shellModel.avatarText
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.bold: true
                    }
                }
                Menu {
                    id: accountMenu
                    objectName: "shellAccountMenu"
                    x: account.width + 8
                    y: account.height - height
                    topPadding: 6
                    bottomPadding: 6
                    background: Rectangle {
                        implicitWidth: 220
                        color: Theme.data.menu
                        radius: 10
                        border.width: 1
                        border.color: AppColors.border
                    }
                    component AccountEntry: MenuItem {
                        id: accountEntry
                        height: 48
                        contentItem: Text {
                            textFormat: Text.PlainText
                            leftPadding: 8
                            verticalAlignment: Text.AlignVCenter
                            text: accountEntry.text
                            color: accountEntry.enabled ? AppColors.text : AppColors.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.bold: !accountEntry.enabled
                            elide: Text.ElideRight
                        }
                        background: Rectangle {
                            color: accountEntry.highlighted ? AppColors.tint(0.08) : "transparent"
                        }
                    }
                    AccountEntry {
                        objectName: "accountName"
                        enabled: false
                        text: shellModel.displayName
                    }
                    AccountEntry {
                        objectName: "accountSignOut"
                        text: I18n.tr("Αποσύνδεση")
                        onTriggered: shellModel.signOut()
                    }
                }
            }
        }
    }
    Rectangle {
        visible: shell.wide
        x: rail.width
        width: 1
        height: parent.height
        color: AppColors.border
    }

    Item {
        id: tabArea
        objectName: "shellContent"
        x: shell.wide ? rail.width + 1 : 0
        width: parent.width - x
        height: parent.height - (shell.wide ? 0 : bar.height)
    }

    // Narrow: the first three tabs and the menu in a bar under the page.
    Rectangle {
        id: bar
        objectName: "shellBar"
        visible: !shell.wide
        anchors.bottom: parent.bottom
        width: parent.width
        height: 68
        color: Theme.data.navBarBackground
        Rectangle {
            width: parent.width
            height: 1
            color: AppColors.border
        }
        Row {
            anchors.fill: parent
            Repeater {
                model: shellModel.barEntries
                delegate: AbstractButton {
                    id: entry
                    required property var modelData
                    required property int index
                    readonly property bool selected: shellModel.barIndex === index
                    objectName: "bar:" + modelData.key
                    width: bar.width / 4
                    height: bar.height
                    Accessible.name: modelData.label
                    onClicked: index < 3 ? shellModel.goTo(index) : sheet.open()
                    contentItem: Item {
                        Rectangle {
                            id: barPill
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 8
                            width: 60
                            height: 30
                            radius: 15
                            color: entry.selected ? AppColors.withAlpha(AppColors.accent, 0.18) : "transparent"
                            BadgedIcon {
                                anchors.centerIn: parent
                                glyph: entry.selected ? entry.modelData.selectedIcon : entry.modelData.icon
                                color: entry.selected ? AppColors.accent : AppColors.textMuted
                                badgeKind: entry.index === 1 ? "today" : entry.index === 2 ? "unread" : ""
                                count: entry.index === 1 ? shellModel.agendaCount : shellModel.unreadCount
                                badgeName: "barBadge:" + entry.modelData.key
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "barLabel:" + entry.modelData.key
                            anchors.top: barPill.bottom
                            anchors.topMargin: 4
                            width: parent.width - 4
                            anchors.horizontalCenter: parent.horizontalCenter
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            text: entry.modelData.label
                            color: entry.selected ? AppColors.text : AppColors.textMuted
                            font.family: Theme.fontFamily
                            font.pointSize: 11.5 * 0.75
                        }
                    }
                }
            }
        }
    }

    // The rest of the tabs and the actions, from the bottom; the choice acts once it has closed.
    Popup {
        id: sheet
        objectName: "shellMenuSheet"
        property string choice: ""
        parent: Overlay.overlay
        modal: true
        focus: true
        width: parent ? parent.width : 0
        y: parent ? parent.height - implicitHeight : 0
        padding: 0
        topPadding: 12
        bottomPadding: 12
        onClosed: {
            const chosen = choice
            choice = ""
            if (chosen.length > 0)
                shellModel.chooseFromMenu(chosen)
        }
        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
        }
        // Closes at once: the choice acts right after.
        exit: null
        background: Rectangle {
            color: Theme.data.dialog
            radius: 16
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.radius
                color: parent.color
            }
        }
        contentItem: Column {
            Repeater {
                model: shellModel.menuEntries
                delegate: AbstractButton {
                    id: choice
                    required property var modelData
                    objectName: "sheet:" + modelData.key
                    width: sheet.width
                    height: 52
                    hoverEnabled: true
                    Accessible.name: modelData.label
                    onClicked: {
                        sheet.choice = modelData.key
                        sheet.close()
                    }
                    background: Rectangle { color: choice.hovered || choice.down ? AppColors.tint(0.06) : "transparent" }
                    contentItem: Row {
                        leftPadding: 20
                        spacing: 18
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: choice.modelData.icon
                            color: AppColors.textMuted
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 24
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: choice.modelData.label
                            color: AppColors.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                        }
                    }
                }
            }
        }
    }

    // The help assistant: its answers' buttons carry the shell's route labels and navigation.
    HelpPopup {
        id: help
        objectName: "shellHelpDialog"
        routeLabel: function (route) { return shellModel.routeLabel(route) }
        onNavigate: function (route) { shellModel.navigate(route) }
    }
}
