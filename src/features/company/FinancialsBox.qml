import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Company

// "Οικονομικά": headline figures, the years' table, the turnover chart against the industry's
// average company, and the industry's statistics.
SectionCard {
    id: box
    objectName: "financialsBox"
    required property CompanyDetails details
    visible: section.shown

    FinancialsSection {
        id: section
        details: box.details
    }
    /** The table's cells row by row: the header of years, then each metric's label and figures. */
    readonly property var cells: {
        const out = [{ text: "", first: true, bold: false, negative: false }]
        for (const year of section.tableYears)
            out.push({ text: year, first: false, bold: true, negative: false })
        for (const row of section.tableRows) {
            out.push({ text: row.label, first: true, bold: false, negative: false })
            for (const cell of row.cells)
                out.push({ text: cell.text, first: false, bold: false, negative: cell.negative })
        }
        return out
    }

    Heading { level: 3; text: I18n.tr("Οικονομικά") }
    MutedText {
        visible: section.noStatements
        font.pixelSize: 13
        text: I18n.tr("Δεν υπάρχουν δημοσιευμένες οικονομικές καταστάσεις στο ΓΕΜΗ.")
    }
    RowLayout {
        visible: section.pending
        spacing: 8
        BusyIndicator { implicitWidth: 20; implicitHeight: 20; running: section.pending }
        MutedText {
            font.pixelSize: 13
            text: I18n.tr("Διαβάζουμε τις οικονομικές καταστάσεις· θα εμφανιστούν σε λίγα λεπτά.")
        }
    }
    Flow {
        objectName: "financialStats"
        visible: section.stats.length > 0
        Layout.fillWidth: true
        spacing: 18
        Repeater {
            model: section.stats
            Column {
                id: stat
                required property var modelData
                required property int index
                objectName: "financialStat_" + index
                spacing: 2
                Text { textFormat: Text.PlainText; text: stat.modelData.label; color: AppColors.textMuted; font.pixelSize: 12 }
                Text { textFormat: Text.PlainText; objectName: "statValue"; text: stat.modelData.value; color: AppColors.text; font.pixelSize: 18; font.weight: Font.Bold }
                Text {
                    textFormat: Text.PlainText
                    objectName: "statSub"
                    visible: stat.modelData.sub.length > 0
                    text: stat.modelData.sub
                    color: stat.modelData.subColor.length > 0 ? modelData.subColor : AppColors.textMuted
                    font.pixelSize: 12
                }
            }
        }
    }
    Flickable {
        objectName: "financialTable"
        visible: section.tableYears.length > 0
        Layout.fillWidth: true
        implicitHeight: table.implicitHeight
        contentWidth: table.implicitWidth
        contentHeight: table.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        GridLayout {
            id: table
            columns: section.tableYears.length + 1
            columnSpacing: 16
            rowSpacing: 4
            Repeater {
                model: box.cells
                Text {
                    textFormat: Text.PlainText
                    required property var modelData
                    Layout.alignment: modelData.first ? Qt.AlignLeft : Qt.AlignRight
                    text: modelData.text
                    color: modelData.negative ? "#E5484D" : (modelData.first ? AppColors.textMuted : AppColors.text)
                    font.pixelSize: 13
                    font.weight: modelData.bold ? Font.Bold : Font.Normal
                }
            }
        }
    }
    FinancialsChart {
        objectName: "financialChart"
        visible: bars.length > 0
        bars: section.chart
    }
    Heading {
        level: 3
        visible: section.comparison.length > 0
        text: I18n.tr("Σύγκριση με τον κλάδο")
    }
    Text {
        textFormat: Text.PlainText
        objectName: "industryComparison"
        visible: text.length > 0
        Layout.fillWidth: true
        text: section.comparison
        color: AppColors.text
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Heading {
        level: 3
        visible: section.hasIndustry
        text: I18n.tr("Ο κλάδος")
    }
    Text {
        textFormat: Text.PlainText
        visible: section.hasIndustry && text.length > 0
        Layout.fillWidth: true
        text: section.industryLine
        color: AppColors.text
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Repeater {
        model: section.indices
        RowLayout {
            id: indexRow
            required property var modelData
            Layout.fillWidth: true
            spacing: 8
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: indexRow.modelData.label
                color: AppColors.textMuted
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            Text { textFormat: Text.PlainText; text: indexRow.modelData.value; color: AppColors.text; font.pixelSize: 13 }
            Text {
                textFormat: Text.PlainText
                visible: indexRow.modelData.change.length > 0
                text: indexRow.modelData.up ? "\ue5d8" : "\ue5db" // arrow_upward / arrow_downward
                font.family: Theme.iconFontFamily
                font.pixelSize: 14
                color: indexRow.modelData.up ? "#22C55E" : "#E5484D"
            }
            Text {
                textFormat: Text.PlainText
                visible: indexRow.modelData.change.length > 0
                text: indexRow.modelData.change
                color: indexRow.modelData.up ? "#22C55E" : "#E5484D"
                font.pixelSize: 12
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        visible: text.length > 0
        Layout.fillWidth: true
        text: section.attribution
        color: AppColors.textMuted
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
    Text {
        textFormat: Text.PlainText
        visible: text.length > 0
        Layout.fillWidth: true
        text: section.source
        color: AppColors.textMuted
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
