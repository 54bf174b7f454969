import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Filters

// The searchable multi-select: a strip of the selected items, a search field and the grouped list.
// It owns no selection: `changed` carries the complete new set and the owner sets `selected` back.
ColumnLayout {
    id: picker
    required property var items
    required property bool groupToggle
    required property real listHeight
    required property var selected
    required property string hint
    required property string emptyText
    signal changed(var ids)

    property alias model: rows
    spacing: 0

    SearchPickerModel {
        id: rows
        items: picker.items
        selected: picker.selected
        query: search.text
        onSelectionEdited: ids => picker.changed(ids)
    }

    // The selection strip.
    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 44
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: rows.chips.length === 0
            text: I18n.tr("Καμία επιλογή")
            font.pixelSize: 13
            color: AppColors.textFaint
        }
        ListView {
            objectName: "pickerChips"
            anchors.fill: parent
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            model: rows.chips
            delegate: Chip {
                required property var modelData
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                active: true
                text: modelData.label
                labelMaxWidth: Theme.data.chipLabelMaxWidth
                tooltip: modelData.group
                clearable: true
                clearName: "chipRemove"
                onCleared: rows.toggle(modelData.id)
            }
        }
    }

    Item { Layout.preferredHeight: 4 }

    TextField {
        id: search
        objectName: "pickerSearch"
        Layout.fillWidth: true
        placeholderText: picker.hint
        color: AppColors.text
        leftPadding: 36
        selectByMouse: true
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            text: "\ue8b6" // search
            font.family: Theme.iconFontFamily
            font.pixelSize: 20
            color: AppColors.textMuted
        }
    }

    Item { Layout.preferredHeight: 6 }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: picker.listHeight
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: AppColors.tint(0.08)
        clip: true

        Text {
            textFormat: Text.PlainText
            anchors.fill: parent
            anchors.margins: 12
            visible: rows.count === 0
            text: picker.emptyText
            color: AppColors.textMuted
            wrapMode: Text.Wrap
        }

        ListView {
            id: list
            objectName: "pickerList"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            model: rows
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Loader {
                id: row
                required property bool header
                required property string text
                required property string itemId
                required property string group
                required property int check
                required property bool hasChildren
                required property bool nested
                required property int childCount
                required property bool expanded
                required property int groupSelected
                required property int groupSize
                width: ListView.view.width
                sourceComponent: header ? (picker.groupToggle ? groupHeader : captionHeader) : itemRow

                Component {
                    id: captionHeader
                    Text {
                        textFormat: Text.PlainText
                        topPadding: 8
                        bottomPadding: 2
                        leftPadding: 12
                        rightPadding: 12
                        text: row.text
                        font.pixelSize: 12
                        color: AppColors.textMuted
                        elide: Text.ElideRight
                    }
                }

                Component {
                    id: groupHeader
                    ItemDelegate {
                        objectName: "groupHeader"
                        Accessible.name: row.text
                        height: 48
                        padding: 0
                        leftPadding: 4
                        onClicked: rows.toggleGroup(row.group)
                        contentItem: RowLayout {
                            spacing: 4
                            CheckBox {
                                Accessible.name: row.text
                                tristate: true
                                checkState: row.check
                                onClicked: rows.toggleGroup(row.group)
                                // The model decides; the box only shows it.
                                nextCheckState: function () { return row.check }
                            }
                            ColumnLayout {
                                spacing: 0
                                Layout.fillWidth: true
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: row.text
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                    color: AppColors.text
                                    elide: Text.ElideRight
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    text: I18n.trf("{0} από {1}", [row.groupSelected, row.groupSize])
                                    font.pixelSize: 11
                                    color: AppColors.textMuted
                                }
                            }
                        }
                    }
                }

                Component {
                    id: itemRow
                    ItemDelegate {
                        objectName: "pickRow:" + row.itemId
                        Accessible.name: row.text
                        height: row.hasChildren ? 44 : 36
                        padding: 0
                        leftPadding: row.nested ? 28 : 0
                        onClicked: rows.toggle(row.itemId)
                        contentItem: RowLayout {
                            spacing: 0
                            CheckBox {
                                objectName: "box"
                                Accessible.name: row.text
                                tristate: row.hasChildren
                                checkState: row.check
                                onClicked: rows.toggle(row.itemId)
                                nextCheckState: function () { return row.check }
                                Layout.preferredHeight: 36
                            }
                            ColumnLayout {
                                spacing: 0
                                Layout.fillWidth: true
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: row.text
                                    font.pixelSize: 14
                                    color: AppColors.text
                                    elide: Text.ElideRight
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    visible: row.hasChildren
                                    text: I18n.trf("{0} συνοικίες", [row.childCount])
                                    font.pixelSize: 11
                                    color: AppColors.textMuted
                                }
                            }
                            ToolButton {
                                objectName: "expand"
                                visible: row.hasChildren
                                text: row.expanded ? "\ue5ce" : "\ue5cf" // expand_less / expand_more
                                font.family: Theme.iconFontFamily
                                font.pixelSize: 20
                                ToolTip.visible: hovered
                                ToolTip.text: row.expanded ? I18n.tr("Απόκρυψη συνοικιών") : I18n.tr("Συνοικίες")
                                Accessible.name: row.expanded ? I18n.tr("Απόκρυψη συνοικιών") : I18n.tr("Συνοικίες")
                                onClicked: rows.toggleExpanded(row.itemId)
                            }
                        }
                    }
                }
            }
        }
    }
}
