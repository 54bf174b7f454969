import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Browse

// The result figures at the bottom of the map: four in the wide layout, one line in the narrow.
Glass {
    id: bar
    required property var counts
    required property bool compact
    objectName: "countsBar"
    radius: 16
    width: (compact ? line.implicitWidth : figures.implicitWidth) + 32
    height: compact ? 40 : 64

    RowLayout {
        id: line
        visible: bar.compact
        x: 16
        height: bar.height
        spacing: 6
        Text {
            textFormat: Text.PlainText
            text: "\ue55f" // place
            font.family: Theme.iconFontFamily
            font.pixelSize: 18
            color: AppColors.accent
        }
        Text {
            textFormat: Text.PlainText
            objectName: "compactTotal"
            text: CountFormat.fmt(bar.counts["total"]) + " " + I18n.tr("αποτελέσματα")
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: AppColors.text
            elide: Text.ElideRight
        }
    }

    RowLayout {
        id: figures
        visible: !bar.compact
        x: 16
        height: bar.height
        spacing: 26
        Repeater {
            model: [
                { key: "total", label: I18n.tr("αποτελέσματα"), color: AppColors.light ? "#111827" : "#ffffff" },
                { key: "open", label: I18n.tr("ανοιχτά"), color: AppColors.textMuted },
                { key: "client", label: I18n.tr("πελάτες"), color: "#2fbf71" },
                { key: "new", label: I18n.tr("νέες (30 ημ.)"), color: "#f5b83d" }
            ]
            ColumnLayout {
                id: figure
                required property var modelData
                spacing: 0
                Text {
                    textFormat: Text.PlainText
                    objectName: "figure:" + figure.modelData.key
                    text: CountFormat.fmt(bar.counts[modelData.key])
                    font.pixelSize: 22
                    font.bold: true
                    color: figure.modelData.color
                }
                Text {
                    textFormat: Text.PlainText
                    text: figure.modelData.label
                    font.pointSize: 11.5 * 0.75
                    color: AppColors.textMuted
                }
            }
        }
    }
}
