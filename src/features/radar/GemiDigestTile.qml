import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Radar

// The registry card of the settings screen: a way to the radar page and the user's morning e-mail
// switch. The host wires navigate to its router's go and message to its snack bar.
Rectangle {
    id: tile
    objectName: "gemiDigestTile"
    /** The row that leads to "/gemi"; a host that is that page hides it. */
    property bool showsLink: true
    signal navigate(string location)
    signal message(string text)

    implicitHeight: column.implicitHeight + 8
    radius: Theme.data.cardRadius
    color: AppColors.surface
    border.color: AppColors.border

    GemiDigestTileModel {
        id: tileModel
        onMessage: text => tile.message(text)
        Component.onCompleted: load()
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 4 }
        spacing: 0

        ItemDelegate {
            objectName: "gemiDigestLink"
            visible: tile.showsLink
            Layout.fillWidth: true
            onClicked: tile.navigate("/gemi")
            contentItem: RowLayout {
                spacing: 14
                IconText { glyph: "\uf04e"; color: AppColors.accent; font.pixelSize: 24 } // radar
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: I18n.tr("Νέες εταιρείες ΓΕΜΗ")
                        color: AppColors.text
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 15
                        font.weight: 600
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: I18n.tr("Ραντάρ με ΚΑΔ, νομούς και νομικές μορφές")
                        color: AppColors.textMuted
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 13
                    }
                }
                IconText { glyph: "\ue5cc"; color: AppColors.textMuted } // chevron_right
            }
        }
        Rectangle { visible: tile.showsLink; Layout.fillWidth: true; height: 1; color: AppColors.border }
        ItemDelegate {
            Layout.fillWidth: true
            onClicked: if (digestSwitch.enabled) tileModel.set(!tileModel.checked)
            contentItem: RowLayout {
                spacing: 14
                IconText { glyph: "\uf18a"; color: AppColors.accent; font.pixelSize: 24 } // mark_email_unread
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: I18n.tr("Πρωινό email στις 09:00")
                        color: AppColors.text
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 15
                        font.weight: 600
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: I18n.tr("Οι νέες εταιρείες που βρήκαν τα Ραντάρ της ομάδας, στο email του λογαριασμού σου.")
                        color: AppColors.textMuted
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 13
                    }
                }
                Toggle {
                    id: digestSwitch
                    objectName: "gemiDigestSwitch"
                    Accessible.name: I18n.tr("Πρωινό email στις 09:00")
                    checked: tileModel.checked
                    enabled: tileModel.ready
                    onToggled: {
                        const wanted = checked
                        checked = Qt.binding(() => tileModel.checked)
                        tileModel.set(wanted)
                    }
                }
            }
        }
    }
}
