import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Filters

// The complete filter editor of the side drawer. Every edit goes out at once through the model's
// `edited` signal (and its C++ handler); there is no apply step.
Flickable {
    id: panel
    required property FilterPanelModel model
    objectName: "filterPanel"
    contentWidth: width
    contentHeight: column.implicitHeight + 12 + 24
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    component Heading: Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.bottomMargin: 8
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.8
        color: AppColors.textMuted
    }

    component SwitchRow: RowLayout {
        id: switchRow
        property string title
        property string subtitle
        property bool on
        property string glyph: ""
        signal toggled(bool on)
        Layout.fillWidth: true
        spacing: 8
        Text {
            textFormat: Text.PlainText
            visible: switchRow.glyph.length > 0
            text: switchRow.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: 22
            color: AppColors.newBusiness
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: switchRow.title
                font.pixelSize: 14
                color: AppColors.text
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: switchRow.subtitle
                font.pixelSize: 12
                color: AppColors.textMuted
                wrapMode: Text.Wrap
            }
        }
        Toggle {
            objectName: switchRow.objectName + ":switch"
            checked: switchRow.on
            onToggled: switchRow.toggled(checked)
        }
    }

    ColumnLayout {
        id: column
        x: 16
        y: 12
        width: panel.width - 32
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                objectName: "panelCount"
                Layout.fillWidth: true
                text: panel.model.countText
                font.pixelSize: 16
                font.weight: Font.Medium
                color: AppColors.text
                elide: Text.ElideRight
            }
            TextButton {
                objectName: "panelClear"
                visible: panel.model.activeCount > 0
                text: I18n.tr("Καθαρισμός")
                onClicked: panel.model.clear()
            }
        }

        Heading { text: I18n.upper(I18n.tr("Κατηγορία")) }
        SearchPicker {
            objectName: "categoryPicker"
            Layout.fillWidth: true
            items: panel.model.categoryItems
            groupToggle: false
            listHeight: 240
            selected: panel.model.categoryIds
            hint: I18n.tr("Αναζήτηση κατηγορίας…")
            emptyText: I18n.tr("Καμία κατηγορία")
            onChanged: ids => panel.model.setCategoryIds(ids)
        }

        Heading { text: I18n.upper(I18n.tr("Περιοχή")) }
        SwitchRow {
            objectName: "mineRow"
            title: I18n.tr("Μόνο οι περιοχές μου")
            subtitle: panel.model.myAreasText
            on: panel.model.mine
            onToggled: on => panel.model.setMine(on)
        }
        SearchPicker {
            objectName: "areaPicker"
            Layout.fillWidth: true
            Layout.topMargin: 6
            items: panel.model.areaItems
            groupToggle: false
            listHeight: 240
            selected: panel.model.areaIds
            hint: I18n.tr("Αναζήτηση περιοχής (π.χ. Χαλάνδρι)…")
            emptyText: I18n.tr("Καμία περιοχή")
            onChanged: ids => panel.model.setAreaIds(ids)
        }

        Heading { text: I18n.upper(I18n.tr("Αλυσίδες")) }
        SwitchRow {
            objectName: "chainsRow"
            title: I18n.tr("Συμπερίληψη αλυσίδων")
            subtitle: I18n.tr("Προεπιλογή: εκτός")
            on: panel.model.includeChains
            onToggled: on => panel.model.setIncludeChains(on)
        }

        Heading { text: I18n.upper(I18n.tr("Κατάσταση")) }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.data.chipSpacing
            Repeater {
                model: panel.model.statusOptions
                Chip {
                    required property var modelData
                    objectName: "status:" + modelData.key
                    text: modelData.label
                    checked: modelData.selected
                    showCheck: false
                    glyph: modelData.glyph
                    glyphColor: modelData.color
                    onClicked: panel.model.toggleStatus(modelData.key)
                }
            }
        }

        Heading { text: I18n.upper(I18n.tr("Επανακλήσεις & ραντεβού")) }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.data.chipSpacing
            Repeater {
                model: panel.model.callbackOptions
                Chip {
                    showCheck: true
                    required property var modelData
                    objectName: "callback:" + modelData.key
                    text: modelData.label
                    checked: modelData.selected
                    onClicked: panel.model.toggleCallback(modelData.key)
                }
            }
        }

        Heading { text: I18n.upper(I18n.tr("Ευκαιρία")) }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.data.chipSpacing
            Repeater {
                model: panel.model.stageOptions
                Chip {
                    showCheck: true
                    required property var modelData
                    objectName: "stage:" + modelData.key
                    text: modelData.label
                    checked: modelData.selected
                    onClicked: panel.model.toggleStage(modelData.key)
                }
            }
        }

        Heading {
            visible: panel.model.tagOptions.length > 0
            text: I18n.upper(I18n.tr("Ετικέτες ομάδας"))
        }
        Flow {
            objectName: "tagChips"
            visible: panel.model.tagOptions.length > 0
            Layout.fillWidth: true
            spacing: Theme.data.chipSpacing
            Repeater {
                model: panel.model.tagOptions
                Chip {
                    showCheck: true
                    required property var modelData
                    objectName: "tag:" + modelData.key
                    text: modelData.label
                    checked: modelData.selected
                    dot: modelData.color
                    onClicked: panel.model.toggleTag(modelData.key)
                }
            }
        }

        Heading { text: I18n.upper(I18n.tr("Παρουσία στο ίντερνετ")) }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.data.chipSpacing
            Repeater {
                model: panel.model.webOptions
                Chip {
                    showCheck: true
                    required property var modelData
                    objectName: "web:" + modelData.key
                    text: modelData.label
                    checked: modelData.selected
                    onClicked: panel.model.toggleWeb(modelData.key)
                }
            }
        }

        Item { Layout.preferredHeight: 12 }
        SwitchRow {
            objectName: "newRow"
            glyph: "\ue05e" // fiber_new
            title: I18n.tr("Μόνο νέες επιχειρήσεις")
            subtitle: I18n.tr("Εμφανίστηκαν τις τελευταίες 30 ημέρες")
            on: panel.model.onlyNew
            onToggled: on => panel.model.setOnlyNew(on)
        }
    }
}
