import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A table of figures in a card that scrolls sideways: the first column is text, the others are
// numbers, right-aligned. A heading may carry a glyph in its own colour.
TeamCard {
    id: table
    /** { text, glyph, color } per column */
    required property var headers
    /** a list of texts per row */
    required property var rows
    property var widths: []
    readonly property real firstWidth: 200
    readonly property real otherWidth: 130
    function widthOf(i) { return widths.length > i ? widths[i] : (i === 0 ? firstWidth : otherWidth) }
    readonly property real contentWidthSum: {
        let sum = 32
        for (let i = 0; i < headers.length; ++i)
            sum += widthOf(i)
        return sum
    }

    Flickable {
        width: parent.width
        height: lines.implicitHeight + 16
        contentWidth: Math.max(width, table.contentWidthSum)
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: ScrollBar {}

        Column {
            id: lines
            x: 16
            y: 8
            Row {
                height: 40
                Repeater {
                    model: table.headers
                    Row {
                        id: headerCell
                        required property var modelData
                        required property int index
                        width: table.widthOf(index)
                        height: 40
                        layoutDirection: index === 0 ? Qt.LeftToRight : Qt.RightToLeft
                        spacing: 4
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: headerCell.modelData.text
                            color: AppColors.textMuted
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            visible: (headerCell.modelData.glyph || "").length > 0
                            text: headerCell.modelData.glyph || ""
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 16
                            color: headerCell.modelData.color || AppColors.textMuted
                        }
                    }
                }
            }
            Repeater {
                model: table.rows
                Column {
                    id: tableRow
                    required property var modelData
                    Rectangle { width: table.contentWidthSum - 32; height: 1; color: Theme.data.divider }
                    Row {
                        height: 40
                        Repeater {
                            model: tableRow.modelData
                            Text {
                                textFormat: Text.PlainText
                                required property var modelData
                                required property int index
                                width: table.widthOf(index)
                                height: 40
                                verticalAlignment: Text.AlignVCenter
                                horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignRight
                                text: modelData
                                color: AppColors.text
                                font.pixelSize: 14
                                elide: index === 0 ? Text.ElideRight : Text.ElideNone
                            }
                        }
                    }
                }
            }
        }
    }
}
