import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Today

// The user's alert subscriptions: which new businesses (areas × categories) become notifications.
Rectangle {
    id: page
    objectName: "page:AlertsPage"
    color: AppColors.background
    focus: true
    signal pop()
    readonly property alias model: alerts

    AlertsPageModel {
        id: alerts
        onMessage: text => snack.show(text)
    }
    Component.onCompleted: alerts.load()
    Keys.onEscapePressed: page.pop()
    Keys.onBackPressed: page.pop()

    PageBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: I18n.tr("Ειδοποιήσεις")
        backButton: true
        onBack: page.pop()
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: visible
        visible: !alerts.loaded && alerts.errorText.length === 0
    }
    Text {
        textFormat: Text.PlainText
        objectName: "alertsError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 600)
        visible: !alerts.loaded && alerts.errorText.length > 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: alerts.errorText
        font.family: Theme.data.fontFamily
        font.pixelSize: 15
        color: AppColors.text
    }

    Flickable {
        id: flick
        objectName: "alertsList"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: alerts.loaded
        contentHeight: column.implicitHeight + 120
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: column
            width: Math.min(flick.width - 32, 760)
            x: (flick.width - width) / 2
            y: 16
            spacing: 10
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: I18n.tr("Όταν μπαίνει νέα επιχείρηση στον κατάλογο (από ενημέρωση ή εισαγωγή CSV) σε περιοχή και κατηγορία που σε ενδιαφέρει, εμφανίζεται στο καμπανάκι 🔔 πάνω δεξιά. Μια νέα επιχείρηση είναι ο πιο «ζεστός» πελάτης. Δεν ειδοποιείσαι ποτέ δύο φορές για την ίδια επιχείρηση.")
                font.family: Theme.data.fontFamily
                font.pixelSize: 14
                color: AppColors.textMuted
            }
            Rectangle {
                objectName: "alertsEmpty"
                Layout.fillWidth: true
                visible: alerts.subscriptions.length === 0
                implicitHeight: emptyText.implicitHeight + 32
                radius: 14
                color: AppColors.surface
                border.color: AppColors.border
                Text {
                    textFormat: Text.PlainText
                    id: emptyText
                    anchors.fill: parent
                    anchors.margins: 16
                    wrapMode: Text.Wrap
                    text: I18n.tr("Δεν έχεις ακόμα ειδοποιήσεις. Πάτα «Νέα ειδοποίηση».")
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 14
                    color: AppColors.text
                }
            }
            Repeater {
                model: alerts.subscriptions
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    objectName: "subscription_" + modelData.id
                    Layout.fillWidth: true
                    implicitHeight: 76
                    radius: 14
                    color: AppColors.surface
                    border.color: AppColors.border
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 8
                        Toggle {
                            objectName: "subscriptionActive"
                            // Shows the stored value: it moves once the save and the reload are done.
                            checked: card.modelData.active
                            enabled: !alerts.busy
                            onToggled: {
                                const wanted = checked
                                checked = Qt.binding(() => card.modelData.active)
                                alerts.setActive(card.modelData.id, wanted)
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                textFormat: Text.PlainText
                                objectName: "subscriptionAreas"
                                Layout.fillWidth: true
                                text: card.modelData.title
                                elide: Text.ElideRight
                                font.family: Theme.data.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: AppColors.text
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "subscriptionCategories"
                                Layout.fillWidth: true
                                text: card.modelData.subtitle
                                elide: Text.ElideRight
                                font.family: Theme.data.fontFamily
                                font.pixelSize: 13
                                color: AppColors.textMuted
                            }
                        }
                        ToolButton {
                            objectName: "editSubscription"
                            enabled: !alerts.busy
                            ToolTip.visible: hovered
                            ToolTip.text: I18n.tr("Επεξεργασία")
                            Accessible.name: I18n.tr("Επεξεργασία")
                            contentItem: Text {
                                textFormat: Text.PlainText
                                text: "\ue3c9"
                                font.family: Theme.iconFontFamily
                                font.pixelSize: 22
                                color: AppColors.text
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: editor.edit(card.modelData, alerts.myAreaIds)
                        }
                        ToolButton {
                            objectName: "deleteSubscription"
                            enabled: !alerts.busy
                            ToolTip.visible: hovered
                            ToolTip.text: I18n.tr("Διαγραφή")
                            Accessible.name: I18n.tr("Διαγραφή")
                            contentItem: Text {
                                textFormat: Text.PlainText
                                text: "\ue872"
                                font.family: Theme.iconFontFamily
                                font.pixelSize: 22
                                color: "#EF4444"
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: alerts.remove(card.modelData.id)
                        }
                    }
                }
            }
        }
    }

    GradientButton {
        objectName: "newSubscription"
        visible: alerts.loaded
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        implicitHeight: 52
        radius: 16
        iconGlyph: "\ue003"
        label: I18n.tr("Νέα ειδοποίηση")
        handler: alerts.busy ? null : function() { editor.edit(null, alerts.myAreaIds) }
    }

    AlertDialog {
        id: editor
        areaItems: alerts.areaItems
        categoryItems: alerts.categoryItems
        onSave: (id, areaIds, categoryIds, active) => alerts.save(id, areaIds, categoryIds, active)
    }

    SnackBar { id: snack }
}
