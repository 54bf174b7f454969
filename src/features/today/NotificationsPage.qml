import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Shell
import Brontavela.Today

// New businesses in the areas and categories the user follows; opening one marks it read and shows
// it on the map.
Rectangle {
    id: page
    objectName: "page:NotificationsPage"
    color: AppColors.background
    signal navigate(string location)
    signal push(string location)
    readonly property alias model: notifications

    NotificationsPageModel {
        id: notifications
        controller: ShellScope.maybeController
        onNavigate: location => page.navigate(location)
    }

    PageBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: I18n.tr("Νέες επιχειρήσεις")
        TextButton {
            objectName: "markAllRead"
            visible: notifications.unreadCount > 0
            text: I18n.tr("Όλες διαβασμένες")
            onClicked: notifications.markAllRead()
        }
        IconButton {
            objectName: "notificationsRefresh"
            glyph: "\ue5d5" // refresh
            tip: I18n.tr("Ανανέωση")
            onClicked: notifications.refresh()
        }
        TextButton {
            objectName: "openAlerts"
            glyph: "\ue429"
            text: I18n.tr("Τι με ενδιαφέρει")
            onClicked: page.push("/alerts")
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "notificationsEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        visible: notifications.rows.length === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: I18n.tr("Καμία ειδοποίηση ακόμα.\nΔιάλεξε περιοχές και κατηγορίες στο «Τι με ενδιαφέρει».")
        font.family: Theme.data.fontFamily
        font.pixelSize: 15
        color: AppColors.textMuted
    }

    ListView {
        id: list
        objectName: "notificationsList"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 16
        width: Math.min(parent.width - 32, 760)
        x: (parent.width - width) / 2
        visible: notifications.rows.length > 0
        spacing: 8
        clip: true
        model: notifications.rows
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            id: tile
            required property var modelData
            objectName: "notification_" + modelData.id
            width: list.width
            padding: 12
            background: Rectangle {
                radius: 14
                color: tile.modelData.unread ? AppColors.surfaceHigh : AppColors.surface
                border.color: tile.modelData.unread ? Qt.rgba(0.96, 0.72, 0.24, 0.4) : AppColors.border
                Behavior on color { ColorAnimation { duration: 200 } }
                Behavior on border.color { ColorAnimation { duration: 200 } }
            }
            contentItem: RowLayout {
                spacing: 14
                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 10
                    color: Qt.rgba(0.96, 0.72, 0.24, tile.modelData.unread ? 0.18 : 0.06)
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: "\ue031"
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 22
                        color: tile.modelData.unread ? "#F5B83D" : AppColors.textMuted
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: tile.modelData.title
                        elide: Text.ElideRight
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 15
                        font.weight: tile.modelData.unread ? Font.DemiBold : Font.Normal
                        color: AppColors.text
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "notificationSubtitle"
                        Layout.fillWidth: true
                        text: tile.modelData.subtitle
                        wrapMode: Text.Wrap
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 13
                        color: AppColors.textMuted
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    text: "\ue5cc"
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 22
                    color: AppColors.textMuted
                }
            }
            onClicked: notifications.open(modelData.id)
        }
    }
}
