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
        snack.show(text)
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
    }
    SaveFileDialog { saver: csvSaver }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- App bar ----
        PageBar {
            Layout.fillWidth: true
            title: I18n.tr("Νέες εταιρείες ΓΕΜΗ")
            ToolButton {
                objectName: "gemiExport"
                enabled: pageModel.leadCount > 0
                ToolTip.visible: hovered
                ToolTip.text: I18n.tr("Εξαγωγή CSV")
                Accessible.name: I18n.tr("Εξαγωγή CSV")
                contentItem: IconText { glyph: "\uf090"; font.pixelSize: 24; horizontalAlignment: Text.AlignHCenter; color: parent.enabled ? Theme.data.appBarForeground : AppColors.textFaint }
                onClicked: page.exportCsv()
            }
            ToolButton {
                objectName: "gemiRefresh"
                ToolTip.visible: hovered
                ToolTip.text: I18n.tr("Ανανέωση")
                Accessible.name: I18n.tr("Ανανέωση")
                contentItem: IconText { glyph: "\ue5d5"; font.pixelSize: 24; horizontalAlignment: Text.AlignHCenter; color: Theme.data.appBarForeground }
                onClicked: pageModel.load()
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
                font.capitalization: Font.MixedCase
            }
            TabButton {
                objectName: "gemiRadarsTab"
                text: I18n.trf("Ραντάρ ({0})", [pageModel.radarCount])
                font.family: Theme.data.fontFamily
                font.capitalization: Font.MixedCase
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
            TextButton {
                objectName: "radarDeleteCancel"
                text: I18n.tr("Άκυρο")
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

    SnackBar { id: snack }
}
