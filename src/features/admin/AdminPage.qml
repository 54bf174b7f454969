import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team
import Brontavela.Admin
import Brontavela.Card

// The administrator's page over the shared catalogue: error reports, the do-not-call list and the
// new business proposals.
Rectangle {
    id: page
    property Navigator router: null
    objectName: "page:AdminPage"
    color: AppColors.background

    AdminPageModel {
        id: admin
        objectName: "adminModel"
        Component.onCompleted: load()
        onSnack: text => snack.show(text)
    }

    Rectangle {
        id: header
        width: parent.width
        height: bar.height + tabs.height
        color: Theme.data.appBarBackground
        PageBar {
            id: bar
            width: parent.width
            title: I18n.tr("Διαχείριση δεδομένων")
            backButton: true
            onBack: if (page.router) page.router.pop()
            IconButton {
                objectName: "duplicateReviewButton"
                glyph: "\ue14d"
                tip: I18n.tr("Έλεγχος διπλών εγγραφών")
                onClicked: if (page.router) page.router.push("/duplicate-review")
            }
        }
        TabBar {
            id: tabs
            objectName: "adminTabs"
            anchors.top: bar.bottom
            width: parent.width
            TabButton { objectName: "reportsTab"; text: admin.reportsTitle; font.capitalization: Font.MixedCase }
            TabButton { objectName: "doNotCallTab"; text: admin.doNotCallTitle; font.capitalization: Font.MixedCase }
            TabButton { objectName: "proposalsTab"; text: I18n.tr("Νέες καταχωρίσεις"); font.capitalization: Font.MixedCase }
        }
    }

    Item {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            anchors.centerIn: parent
            visible: !admin.loaded && admin.errorText.length === 0
            running: visible
        }
        Text {
            textFormat: Text.PlainText
            objectName: "adminError"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            visible: !admin.loaded && admin.errorText.length > 0
            text: admin.errorText
            color: AppColors.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        StackLayout {
            anchors.fill: parent
            visible: admin.loaded
            currentIndex: tabs.currentIndex

            // Error reports
            Item {
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: admin.reports.length === 0
                    text: I18n.tr("Καμία ανοιχτή αναφορά.")
                    color: AppColors.textMuted
                }
                ListView {
                    objectName: "adminReportList"
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 10
                    clip: true
                    model: admin.reports
                    ScrollBar.vertical: ScrollBar {}
                    delegate: AdminRow {
                        id: report
                        required property var modelData
                        objectName: "adminReport"
                        width: ListView.view.width
                        glyph: "\ue153"
                        title: modelData.title
                        subtitle: modelData.subtitle
                        TextButton {
                            objectName: "reportDone"
                            text: I18n.tr("Έγινε")
                            onClicked: admin.resolve(report.modelData.id)
                        }
                        IconButton {
                            objectName: "reportErase"
                            glyph: "\ue872"
                            tip: I18n.tr("Διαγραφή επιχείρησης από τον κατάλογο")
                            onClicked: {
                                eraseReason.report = report.modelData
                                eraseReason.ask(I18n.tr("Διαγραφή επιχείρησης"),
                                                I18n.tr("Θα σβηστεί οριστικά από τον κατάλογο (και τα δεδομένα των ομάδων γι' αυτήν) και δεν θα ξαναμπεί με τις ενημερώσεις."),
                                                I18n.tr("Οριστική διαγραφή"), true)
                            }
                        }
                    }
                }
            }

            // Do not call
            Item {
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: admin.doNotCall.length === 0
                    text: I18n.tr("Η λίστα «Μην καλείτε» είναι άδεια.")
                    color: AppColors.textMuted
                }
                ListView {
                    objectName: "doNotCallList"
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 10
                    clip: true
                    visible: admin.doNotCall.length > 0
                    model: admin.doNotCall
                    ScrollBar.vertical: ScrollBar {}
                    header: Text {
                        textFormat: Text.PlainText
                        width: ListView.view.width
                        bottomPadding: 12
                        text: I18n.tr("Επιχειρήσεις που ζήτησαν να μην τις καλούμε (κρυφές για όλες τις ομάδες) ή διαγράφηκαν κατόπιν αιτήματος. Δεν ξαναεμφανίζονται με τις ενημερώσεις καταλόγου.")
                        color: AppColors.textMuted
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    delegate: AdminRow {
                        id: entry
                        required property var modelData
                        objectName: "doNotCallEntry"
                        width: ListView.view.width
                        glyph: modelData.erased ? "\ue14a" : "\ue612"
                        title: modelData.title
                        subtitle: modelData.subtitle
                        TextButton {
                            objectName: "unmarkButton"
                            visible: !entry.modelData.erased
                            text: I18n.tr("Αφαίρεση")
                            onClicked: admin.unmark(entry.modelData.id)
                        }
                    }
                }
            }

            SubmissionReviewTab {}
        }
    }

    ReasonDialog {
        id: eraseReason
        property var report: ({})
        parent: Overlay.overlay
        noteLimit: 1000
        onConfirmed: note => admin.erase(eraseReason.report.businessId, admin.eraseReason(note, eraseReason.report.kind))
    }
    SnackBar { id: snack }

    // A card of the lists: an icon, the title with its line beneath, and the row's actions.
    component AdminRow: TeamCard {
        id: row
        property string glyph
        property string title
        property string subtitle
        default property alias actions: actionRow.data
        padding: 16
        RowLayout {
            width: parent.width
            spacing: 12
            Text { textFormat: Text.PlainText; text: row.glyph; font.family: Theme.iconFontFamily; font.pixelSize: 22; color: AppColors.textMuted }
            Column {
                Layout.fillWidth: true
                Text { textFormat: Text.PlainText; width: parent.width; text: row.title; color: AppColors.text; font.pixelSize: 15; wrapMode: Text.Wrap }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    visible: text.length > 0
                    text: row.subtitle
                    color: AppColors.textMuted
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            RowLayout { id: actionRow; spacing: 4 }
        }
    }
}
