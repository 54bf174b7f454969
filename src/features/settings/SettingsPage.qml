import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Browse
import Brontavela.Shell
import Brontavela.Team
import Brontavela.Filters
import Brontavela.Radar
import Brontavela.Updates
import Brontavela.Settings

// The settings tab: the entries to other screens, the device's own cards (version, appearance,
// updates, assistant), the team's call goal, categories, tags and scripts, and account deletion.
Rectangle {
    id: page
    property Navigator router: null
    objectName: "page:SettingsPage"
    color: AppColors.background

    function go(location) { if (page.router) page.router.go(location) }
    function push(location) { if (page.router) page.router.push(location) }
    function showSnack(text) { snack.show(text) }

    SettingsPageModel {
        id: settings
        objectName: "settingsModel"
        controller: ShellScope.maybeController
        Component.onCompleted: load()
        onSnack: text => page.showSnack(text)
    }

    PageBar {
        id: bar
        width: parent.width
        title: I18n.tr("Ρυθμίσεις")
        TextButton {
            objectName: "alertsButton"
            glyph: "\ue7f4" // notifications
            text: I18n.tr("Ειδοποιήσεις νέων επιχειρήσεων")
            onClicked: page.push("/alerts")
        }
    }

    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            anchors.centerIn: parent
            visible: settings.loading
            running: visible
        }
        Text {
            textFormat: Text.PlainText
            objectName: "settingsError"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            visible: !settings.loading && settings.errorText.length > 0
            text: settings.errorText
            color: AppColors.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Flickable {
            id: scroll
            objectName: "settingsScroll"
            anchors.fill: parent
            visible: !settings.loading && settings.errorText.length === 0
            contentWidth: width
            // Room under the last section: the snack bar at the bottom never covers its buttons.
            contentHeight: body.implicitHeight + 16 + 96
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                width: Math.min(720, scroll.width - 32)
                x: (scroll.width - width) / 2
                y: 16
                spacing: 12

                SettingsTile {
                    objectName: "newBusinessTile"
                    Layout.fillWidth: true
                    glyph: "\ue729" // add_business
                    title: I18n.tr("Νέα επιχείρηση")
                    subtitle: I18n.tr("Οι καταχωρίσεις μου και νέα πρόταση")
                    onClicked: page.push("/new-business")
                }
                GemiDigestTile {
                    Layout.fillWidth: true
                    onNavigate: l => page.go(l)
                    onMessage: t => page.showSnack(t)
                }
                SettingsTile {
                    objectName: "duplicatesTile"
                    visible: settings.isAdmin
                    Layout.fillWidth: true
                    glyph: "\ue252" // merge_type
                    title: I18n.tr("Έλεγχος διπλών εγγραφών")
                    subtitle: I18n.tr("Αποφάσισε ποιες εγγραφές θα ενωθούν")
                    onClicked: page.push("/duplicate-review")
                }
                AppStatusSection {
                    Layout.fillWidth: true
                    line: settings.versionLine
                }
                AppearanceSection { Layout.fillWidth: true }
                UpdateSection { Layout.fillWidth: true }
                SettingsTile {
                    objectName: "mfaTile"
                    Layout.fillWidth: true
                    glyph: "\ue32a" // security
                    title: I18n.tr("Έλεγχος δύο παραγόντων (2FA)")
                    onClicked: page.push("/mfa")
                }
                SettingsTile {
                    objectName: "deleteAccountTile"
                    Layout.fillWidth: true
                    glyph: "\ue92b" // delete_forever
                    glyphColor: "#E5484D"
                    title: I18n.tr("Διαγραφή λογαριασμού")
                    enabled: !settings.deleting
                    onClicked: deleteDialog.open()
                }
                SettingsTile {
                    objectName: "privacyTile"
                    Layout.fillWidth: true
                    glyph: "\uf0dc" // privacy_tip
                    title: I18n.tr("Απόρρητο και υποστήριξη")
                    onClicked: settings.openPrivacy()
                }
                AiSection {
                    Layout.fillWidth: true
                    onSnack: t => page.showSnack(t)
                }
                CallGoalCard {
                    Layout.fillWidth: true
                    onSnack: t => page.showSnack(t)
                }

                Heading { text: I18n.tr("Κατηγορίες που ενδιαφέρουν την ομάδα") }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: I18n.tr("Η ομάδα θα βλέπει μόνο αυτές τις επιχειρήσεις σε χάρτη, λίστα, πλήθος και κάλυψη. Πάτα το κουτάκι ενός τομέα (π.χ. «Εστίαση») για να τον διαλέξεις ολόκληρο. Χωρίς καμία επιλογή, η ομάδα βλέπει όλες τις κατηγορίες.")
                    color: AppColors.textMuted
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                TeamCard {
                    Layout.fillWidth: true
                    padding: 16
                    Text {
                        textFormat: Text.PlainText
                        objectName: "interestsSummary"
                        width: parent.width
                        text: settings.savedSummary
                        color: AppColors.text
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                }
                TeamCard {
                    visible: settings.isOwner
                    Layout.fillWidth: true
                    padding: 16
                    SearchPicker {
                        objectName: "interestsPicker"
                        width: parent.width
                        items: settings.categoryItems
                        groupToggle: true
                        listHeight: 420
                        selected: settings.edited
                        hint: I18n.tr("Αναζήτηση κατηγορίας ή τομέα…")
                        emptyText: I18n.tr("Καμία κατηγορία")
                        onChanged: ids => settings.setEdited(ids)
                    }
                    Item { width: 1; height: 12 }
                    RowLayout {
                        width: parent.width
                        spacing: 8
                        GradientButton {
                            objectName: "interestsSave"
                            height: 40
                            iconGlyph: "\ue161"
                            label: I18n.tr("Αποθήκευση")
                            handler: !settings.saving && settings.dirty ? () => settings.save() : null
                        }
                        TextButton {
                            objectName: "interestsAll"
                            enabled: !settings.saving && settings.edited.length > 0
                            text: I18n.tr("Όλες οι κατηγορίες")
                            onClicked: settings.clearEdited()
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "interestsCount"
                            text: settings.selectedCount
                            color: AppColors.textMuted
                            font.pixelSize: 13
                        }
                    }
                }
                TeamCard {
                    visible: !settings.isOwner
                    Layout.fillWidth: true
                    padding: 16
                    Text {
                        textFormat: Text.PlainText
                        objectName: "interestsOwnerOnly"
                        width: parent.width
                        text: I18n.tr("Τις κατηγορίες της ομάδας τις αλλάζει ο υπεύθυνος της ομάδας.")
                        color: AppColors.textMuted
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                }

                Loader {
                    Layout.fillWidth: true
                    active: settings.teamId.length > 0
                    sourceComponent: ScriptsTagsSection {
                        teamId: settings.teamId
                        isOwner: settings.isOwner
                        categories: settings.scriptCategories
                        onTeamDataChanged: {
                            const browse = ShellScope.maybeController as BrowseController
                            if (browse)
                                browse.markDirty()
                        }
                        onSnack: t => page.showSnack(t)
                    }
                }
            }
        }
    }

    DialogFrame {
        id: deleteDialog
        objectName: "deleteAccountDialog"
        title: I18n.tr("Διαγραφή λογαριασμού")
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: I18n.tr("Η διαγραφή είναι οριστική. Διαγράφεται ο λογαριασμός σου και η προσωπική σου ομάδα αν δεν έχει άλλα μέλη. Εξήγαγε πρώτα τα δεδομένα που χρειάζεσαι.")
            color: AppColors.text
            wrapMode: Text.Wrap
        }
        actions: [
            TextButton {
                objectName: "deleteCancel"
                text: I18n.tr("Άκυρο")
                onClicked: deleteDialog.close()
            },
            TextButton {
                objectName: "deleteConfirm"
                variant: "filled"
                text: I18n.tr("Οριστική διαγραφή")
                onClicked: { deleteDialog.close(); settings.deleteAccount() }
            }
        ]
    }

    SnackBar { id: snack }
}
