import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team

// The statistics tab: figures, a bar per day, a line per seller and the deals per stage, over the
// chosen period.
Rectangle {
    id: page
    objectName: "page:StatsPage"
    color: AppColors.background

    StatsPageModel {
        id: stats
        objectName: "statsModel"
        Component.onCompleted: load()
    }

    PageBar {
        id: bar
        width: parent.width
        title: I18n.tr("Στατιστικά")
        // The three periods as one segmented choice, the current one filled.
        Rectangle {
            objectName: "periodChoice"
            implicitWidth: periods.implicitWidth
            implicitHeight: 34
            radius: 17
            color: "transparent"
            border.color: AppColors.borderStrong
            clip: true
            Row {
                id: periods
                height: parent.height
                Repeater {
                    model: [{ days: 7, text: I18n.tr("7 ημέρες") }, { days: 14, text: I18n.tr("14 ημέρες") },
                            { days: 30, text: I18n.tr("30 ημέρες") }]
                    AbstractButton {
                        id: segment
                        required property var modelData
                        required property int index
                        readonly property bool selected: stats.period === modelData.days
                        objectName: "period" + modelData.days
                        height: periods.height
                        implicitWidth: label.implicitWidth + 28
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.text
                        onClicked: stats.period = modelData.days
                        background: Rectangle {
                            color: segment.selected ? AppColors.withAlpha(AppColors.accent, 0.24) : "transparent"
                            Rectangle {
                                visible: segment.index > 0
                                width: 1
                                height: parent.height
                                color: AppColors.borderStrong
                            }
                        }
                        contentItem: Text {
                            textFormat: Text.PlainText
                            id: label
                            text: segment.modelData.text
                            color: segment.selected ? AppColors.text : AppColors.textMuted
                            font.pixelSize: 13
                            font.weight: segment.selected ? Font.DemiBold : Font.Normal
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
        }
    }

    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Text {
            textFormat: Text.PlainText
            objectName: "statsError"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            visible: !stats.loaded && stats.errorText.length > 0
            text: stats.errorText
            color: AppColors.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: !stats.loaded && stats.errorText.length === 0
            running: visible
        }

        Flickable {
            id: scroll
            objectName: "statsScroll"
            anchors.fill: parent
            visible: stats.loaded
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

                Flow {
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: [
                            { label: I18n.tr("Κλήσεις"), value: I18n.count(stats.totals.calls), glyph: "\ue0b0", color: AppColors.accent }, // qmllint disable type
                            { label: I18n.tr("Πελάτες"), value: I18n.count(stats.totals.clients), glyph: "\ue86c", color: "#2FBF71" },
                            { label: I18n.tr("Απορρίψεις"), value: I18n.count(stats.totals.rejected), glyph: "\ue5c9", color: "#E5484D" },
                            { label: I18n.tr("Πελάτες ανά 100 κλήσεις"), value: stats.totals.rate, glyph: "\ue8e5", color: AppColors.textMuted }
                        ]
                        TeamCard {
                            id: kpiCard
                            required property var modelData
                            objectName: "kpi"
                            width: 220
                            padding: 16
                            Text {
                                textFormat: Text.PlainText
                                text: kpiCard.modelData.glyph
                                font.family: Theme.iconFontFamily
                                font.pixelSize: 28
                                color: kpiCard.modelData.color
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "kpiValue"
                                text: kpiCard.modelData.value
                                color: AppColors.text
                                font.pixelSize: 24
                                font.weight: Font.DemiBold
                            }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: kpiCard.modelData.label
                                color: AppColors.textMuted
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }

                Heading { text: I18n.tr("Ανά ημέρα") }
                TeamCard {
                    width: parent.width
                    padding: 16
                    DailyChart {
                        objectName: "dailyChart"
                        width: parent.width
                        days: stats.days
                    }
                }

                Heading { text: I18n.tr("Ανά πωλητή") }
                FigureTable {
                    objectName: "sellerTable"
                    width: parent.width
                    widths: [220, 110, 110, 120, 190]
                    headers: [
                        { text: I18n.tr("Πωλητής") }, { text: I18n.tr("Κλήσεις") }, { text: I18n.tr("Πελάτες") },
                        { text: I18n.tr("Απορρίψεις") }, { text: I18n.tr("Πελάτες / 100 κλήσεις") }
                    ]
                    rows: stats.sellers.map(s => [s.name, I18n.count(s.calls), I18n.count(s.clients), I18n.count(s.rejected), s.rate]) // qmllint disable type
                }

                Heading { text: I18n.tr("Ευκαιρίες (τώρα)") }
                TeamCard {
                    objectName: "pipelineCard"
                    width: parent.width
                    padding: 16
                    Text {
                        textFormat: Text.PlainText
                        visible: stats.pipeline.length === 0
                        width: parent.width
                        text: I18n.tr("Καμία ευκαιρία ακόμα. Ορίζονται από την κάρτα (ενότητα «Ευκαιρία»).")
                        color: AppColors.textMuted
                        wrapMode: Text.Wrap
                    }
                    Repeater {
                        model: stats.pipeline
                        Item {
                            id: pipelineRow
                            required property var modelData
                            width: parent.width
                            height: 36
                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: pipelineRow.modelData.label
                                color: AppColors.text
                                font.pixelSize: 14
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.right: parent.right
                                text: pipelineRow.modelData.value
                                color: AppColors.text
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    topPadding: 8
                    text: I18n.tr("Κλήσεις = πατήματα «Κλήση» στην κάρτα. Πελάτες/απορρίψεις = αλλαγές κατάστασης την ημέρα που έγιναν.")
                    color: AppColors.textMuted
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
