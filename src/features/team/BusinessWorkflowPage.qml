import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team

// Who is responsible for which business, and the team's open catalogue reports.
Rectangle {
    id: page
    property Navigator router: null
    objectName: "page:BusinessWorkflowPage"
    color: AppColors.background

    BusinessWorkflowPageModel {
        id: work
        objectName: "workflowModel"
        Component.onCompleted: load()
        onSnack: text => snack.show(text)
    }

    function openBusiness(id) {
        if (page.router)
            page.router.go(work.businessLocation(id))
    }

    Rectangle {
        id: header
        width: parent.width
        height: bar.height + tabs.height
        color: Theme.data.appBarBackground
        PageBar {
            id: bar
            width: parent.width
            title: I18n.tr("Αναθέσεις και διορθώσεις")
            backButton: true
            onBack: if (page.router) page.router.pop()
            IconButton {
                objectName: "refreshButton"
                enabled: !work.loading
                glyph: "\ue5d5"
                tip: I18n.tr("Ανανέωση")
                onClicked: work.load()
            }
        }
        TabBar {
            id: tabs
            objectName: "workflowTabs"
            anchors.top: bar.bottom
            width: parent.width
            TabButton { objectName: "assignmentsTab"; text: I18n.tr("Αναθέσεις πελατών"); font.capitalization: Font.MixedCase }
            TabButton { objectName: "reportsTab"; text: I18n.tr("Αναφορές καταλόγου"); font.capitalization: Font.MixedCase }
        }
    }

    Item {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            anchors.centerIn: parent
            visible: work.loading
            running: visible
        }
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            spacing: 16
            visible: !work.loading && work.errorText.length > 0
            Text {
                textFormat: Text.PlainText
                objectName: "workflowError"
                width: parent.width
                text: work.errorText
                color: AppColors.text
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            TextButton {
                objectName: "retryButton"
                variant: "filled"
                anchors.horizontalCenter: parent.horizontalCenter
                text: I18n.tr("Δοκιμή ξανά")
                onClicked: work.load()
            }
        }

        StackLayout {
            anchors.fill: parent
            visible: !work.loading && work.errorText.length === 0
            currentIndex: tabs.currentIndex

            // Assignments
            ColumnLayout {
                spacing: 0
                TextField {
                    objectName: "searchField"
                    Layout.fillWidth: true
                    Layout.margins: 16
                    Layout.bottomMargin: 4
                    leftPadding: 40
                    placeholderText: I18n.tr("Αναζήτηση επιχείρησης ή πωλητή")
                    text: work.search
                    onTextEdited: work.search = text
                    Text {
                        textFormat: Text.PlainText
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\ue8b6"
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 20
                        color: AppColors.textMuted
                    }
                }
                Toggle {
                    objectName: "mineOnlySwitch"
                    Layout.leftMargin: 12
                    text: I18n.tr("Μόνο οι αναθέσεις μου")
                    checked: work.mineOnly
                    onToggled: work.mineOnly = checked
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Text {
                        textFormat: Text.PlainText
                        objectName: "assignmentsEmpty"
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 48, 520)
                        visible: work.assignments.length === 0
                        text: I18n.tr("Δεν υπάρχουν αναθέσεις. Ο υπεύθυνος αναθέτει πωλητή από το μενού της καρτέλας επιχείρησης.")
                        color: AppColors.textMuted
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    ListView {
                        objectName: "assignmentList"
                        anchors.fill: parent
                        clip: true
                        model: work.assignments
                        ScrollBar.vertical: ScrollBar {}
                        delegate: ItemDelegate {
                            id: row
                            required property var modelData
                            objectName: "assignmentRow"
                            width: ListView.view.width
                            leftPadding: 16
                            rightPadding: 16
                            onClicked: page.openBusiness(modelData.businessId)
                            contentItem: RowLayout {
                                spacing: 16
                                Text {
                                    textFormat: Text.PlainText
                                    text: "\ue7fd"
                                    font.family: Theme.iconFontFamily
                                    font.pixelSize: 24
                                    color: AppColors.textMuted
                                }
                                Column {
                                    Layout.fillWidth: true
                                    Text {
                                        textFormat: Text.PlainText
                                        width: parent.width
                                        text: row.modelData.title
                                        color: AppColors.text
                                        font.pixelSize: 15
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        objectName: "assignmentLine"
                                        width: parent.width
                                        text: row.modelData.subtitle
                                        color: AppColors.textMuted
                                        font.pixelSize: 13
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 3
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Reports
            Item {
                Text {
                    textFormat: Text.PlainText
                    objectName: "reportsEmpty"
                    anchors.centerIn: parent
                    visible: work.reports.length === 0
                    text: I18n.tr("Καμία ανοιχτή αναφορά.")
                    color: AppColors.textMuted
                }
                ListView {
                    objectName: "reportList"
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 10
                    clip: true
                    model: work.reports
                    ScrollBar.vertical: ScrollBar {}
                    delegate: TeamCard {
                        id: report
                        required property var modelData
                        objectName: "reportCard"
                        width: ListView.view.width
                        padding: 16
                        TapHandler { onTapped: page.openBusiness(report.modelData.businessId) }
                        RowLayout {
                            width: parent.width
                            spacing: 12
                            Column {
                                Layout.fillWidth: true
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: report.modelData.title
                                    color: AppColors.text
                                    font.pixelSize: 15
                                    elide: Text.ElideRight
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    objectName: "reportLine"
                                    width: parent.width
                                    text: report.modelData.subtitle
                                    color: AppColors.textMuted
                                    font.pixelSize: 13
                                    wrapMode: Text.Wrap
                                }
                            }
                            TextButton {
                                objectName: "resolveButton"
                                visible: work.isOwner
                                text: I18n.tr("Κλείσιμο αναφοράς")
                                onClicked: work.resolve(report.modelData.id)
                            }
                        }
                    }
                }
            }
        }
    }

    SnackBar { id: snack }
}
