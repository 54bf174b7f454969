import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team

// How far the team has worked through its territory: a line per seller and a bar per area.
Rectangle {
    id: page
    property Navigator router: null
    objectName: "page:CoveragePage"
    color: AppColors.background

    CoveragePageModel {
        id: coverage
        objectName: "coverageModel"
        Component.onCompleted: load()
    }

    PageBar {
        id: bar
        width: parent.width
        title: I18n.tr("Κάλυψη")
        backButton: true
        onBack: if (page.router) page.router.pop()
        IconButton {
            objectName: "refreshButton"
            glyph: "\ue5d5"
            tip: I18n.tr("Ανανέωση")
            onClicked: coverage.load()
        }
    }

    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Text {
            textFormat: Text.PlainText
            objectName: "coverageError"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            visible: !coverage.loaded && coverage.errorText.length > 0
            text: coverage.errorText
            color: AppColors.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: !coverage.loaded && coverage.errorText.length === 0
            running: visible
        }

        Flickable {
            id: scroll
            anchors.fill: parent
            visible: coverage.loaded
            contentWidth: width
            contentHeight: body.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: body
                x: 24
                y: 16
                width: scroll.width - 48
                spacing: 8

                Heading { text: I18n.tr("Ανά πωλητή") }
                FigureTable {
                    objectName: "memberTable"
                    width: parent.width
                    widths: [220, 110, 110, 130, 130, 220]
                    headers: [
                        { text: I18n.tr("Πωλητής") },
                        { text: I18n.tr("Κλήσεις") },
                        { text: I18n.tr("7 ημέρες") },
                        { text: I18n.tr(Statuses.leadStatusLabel("client")), glyph: Statuses.leadStatusGlyph("client"),
                          color: Statuses.leadStatusColor("client") },
                        { text: I18n.tr(Statuses.leadStatusLabel("rejected")), glyph: Statuses.leadStatusGlyph("rejected"),
                          color: Statuses.leadStatusColor("rejected") },
                        { text: I18n.tr("Ανοιχτά στις περιοχές του") }
                    ]
                    rows: coverage.members.map(m => [m.name, I18n.count(m.calls), I18n.count(m.calls7d), I18n.count(m.clients), // qmllint disable type
                                                  I18n.count(m.rejected), I18n.count(m.openAssigned)])
                }

                Item { width: 1; height: 16 }
                Heading { text: I18n.tr("Ανά περιοχή") }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: I18n.tr("Περιοχές με ανάθεση ή δραστηριότητα της ομάδας. «Προσεγγίστηκαν» = κλήθηκαν ή έχουν status.")
                    color: AppColors.textMuted
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                TeamCard {
                    objectName: "areaCard"
                    width: parent.width
                    padding: 16
                    Text {
                        textFormat: Text.PlainText
                        visible: coverage.areas.length === 0
                        width: parent.width
                        text: I18n.tr("Δεν υπάρχει ακόμα δραστηριότητα ή ανάθεση περιοχών.")
                        color: AppColors.textMuted
                        wrapMode: Text.Wrap
                    }
                    Repeater {
                        model: coverage.areas
                        Column {
                            id: areaRow
                            required property var modelData
                            width: parent.width
                            spacing: 6
                            topPadding: 6
                            bottomPadding: 10
                            Text {
                                textFormat: Text.PlainText
                                text: areaRow.modelData.name
                                color: AppColors.text
                                font.pixelSize: 15
                                font.weight: Font.Medium
                            }
                            Rectangle {
                                width: parent.width
                                height: 6
                                radius: 3
                                color: AppColors.track
                                Rectangle {
                                    // A progress bar: more approached than counted still ends at its track's end.
                                    width: parent.width * Math.max(0, Math.min(1, areaRow.modelData.fraction))
                                    height: 6
                                    radius: 3
                                    color: AppColors.accent
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "areaLine"
                                width: parent.width
                                text: areaRow.modelData.line
                                color: AppColors.textMuted
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }
    }
}
