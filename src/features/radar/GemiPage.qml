import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Radar

// The registry radar tab at "/gemi": the new companies the team's radars found, with filters,
// and the radars themselves. Lists, filters and actions live in GemiPageModel; this file lays out.
Rectangle {
    id: page
    objectName: "page:GemiPage"
    color: AppColors.background
    /** Goes to a location (the router's go). */
    signal navigate(string location)
    readonly property alias model: pageModel
    readonly property alias saver: csvSaver

    function showSnack(text) {
        snack.text = text
        snack.open()
    }

    GemiPageModel {
        id: pageModel
        onMessage: text => page.showSnack(text)
        onLeadDialogRequested: leadDialog.open()
        onRadarDialogRequested: radarDialog.open()
    }
    Component.onCompleted: pageModel.load()

    ExternalLinkOpener { id: linkOpener }
    FileSaver {
        id: csvSaver
        onSaved: path => page.showSnack(I18n.trf("Αποθηκεύτηκε: {0}", [path]))
        onFailed: message => page.showSnack(message)
        onCancelled: page.showSnack(csvSaver.notSavedText())
    }
    SaveFileDialog { saver: csvSaver }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- App bar ----
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Theme.data.appBarBackground
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                Text {
                    Layout.fillWidth: true
                    text: I18n.tr("Νέες εταιρείες ΓΕΜΗ")
                    elide: Text.ElideRight
                    color: Theme.data.appBarForeground
                    font.family: Theme.data.fontFamily
                    font.pixelSize: Theme.data.appBarTitleSize
                    font.weight: Theme.data.appBarTitleWeight
                }
                ToolButton {
                    objectName: "gemiExport"
                    enabled: pageModel.leadCount > 0
                    ToolTip.visible: hovered
                    ToolTip.text: I18n.tr("Εξαγωγή CSV")
                    contentItem: IconText { glyph: "\uf090"; font.pixelSize: 24; horizontalAlignment: Text.AlignHCenter; color: parent.enabled ? Theme.data.appBarForeground : AppColors.textFaint }
                    onClicked: page.exportCsv()
                }
                ToolButton {
                    objectName: "gemiRefresh"
                    ToolTip.visible: hovered
                    ToolTip.text: I18n.tr("Ανανέωση")
                    contentItem: IconText { glyph: "\ue5d5"; font.pixelSize: 24; horizontalAlignment: Text.AlignHCenter; color: Theme.data.appBarForeground }
                    onClicked: pageModel.load()
                }
            }
        }
        TabBar {
            id: tabs
            objectName: "gemiTabs"
            Layout.fillWidth: true
            TabButton {
                objectName: "gemiLeadsTab"
                text: I18n.trf("Εταιρείες ({0})", [pageModel.leadCount])
                font.family: Theme.data.fontFamily
            }
            TabButton {
                objectName: "gemiRadarsTab"
                text: I18n.trf("Ραντάρ ({0})", [pageModel.radarCount])
                font.family: Theme.data.fontFamily
            }
        }

        // ---- Body ----
        Text {
            textFormat: Text.PlainText
            objectName: "gemiError"
            visible: pageModel.showsOnlyError
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            padding: 24
            text: pageModel.errorText
            color: AppColors.text
            font.family: Theme.data.fontFamily
            font.pixelSize: 15
        }
        StackLayout {
            visible: !pageModel.showsOnlyError
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            LeadsTab { page: page; model: pageModel }
            RadarsTab {
                page: page
                model: pageModel
                onConfirmDelete: radarId => {
                    deleteDialog.radarId = radarId
                    deleteDialog.open()
                }
            }
        }
    }

    LeadDialog { id: leadDialog; model: pageModel.leadDialog; opener: linkOpener }
    RadarDialog { id: radarDialog; model: pageModel.radarDialog }
    ExternalLinkDialog { opener: linkOpener }

    DialogFrame {
        id: deleteDialog
        objectName: "radarDeleteDialogPopup"
        property string radarId: ""
        title: I18n.tr("Διαγραφή Ραντάρ;")
        dismissOnOutside: true
        Text {
            textFormat: Text.PlainText
            objectName: "radarDeleteDialog"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: pageModel.deleteQuestion(deleteDialog.radarId)
            color: AppColors.text
            font.family: Theme.data.fontFamily
            font.pixelSize: 14
        }
        actions: [
            Button {
                objectName: "radarDeleteCancel"
                text: I18n.tr("Άκυρο")
                flat: true
                onClicked: deleteDialog.reject()
            },
            GradientButton {
                objectName: "radarDeleteConfirm"
                label: I18n.tr("Διαγραφή")
                handler: () => deleteDialog.accept()
            }
        ]
        onAccepted: pageModel.deleteRadar(radarId)
    }

    function exportCsv() {
        if (pageModel.leadCount === 0)
            return
        csvSaver.save(pageModel.csvBytes(), "csv", pageModel.csvFileName(), "text/csv", "CSV")
    }

    // ---- Snack bar ----
    Popup {
        id: snack
        objectName: "snackBar"
        property string text
        x: (page.width - width) / 2
        y: page.height - height - 24
        width: Math.min(implicitWidth, page.width - 32)
        closePolicy: Popup.NoAutoClose
        padding: 14
        background: Rectangle { radius: 8; color: AppColors.light ? "#323232" : "#E5E7EB" }
        contentItem: Text {
            textFormat: Text.PlainText
            objectName: "snackText"
            text: snack.text
            wrapMode: Text.Wrap
            color: AppColors.light ? "white" : "#111827"
            font.pixelSize: 14
        }
        onOpened: snackTimer.restart()
        Timer { id: snackTimer; interval: 4000; onTriggered: snack.close() }
    }
}
