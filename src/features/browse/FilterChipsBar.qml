import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Filters
import Brontavela.Browse

// The quick filter chips under the search box. Edits go out through the model; the last own chip
// asks for the full panel; `extra` items follow the bar's own chips.
Flow {
    id: bar
    required property FilterChipsModel model
    property list<Item> extra
    signal more()
    objectName: "filterChipsBar"
    spacing: 8

    Chip {
        glass: true
        objectName: "categoryChip"
        text: bar.model.categoryLabel
        active: bar.model.categoryIds.length > 0
        glyph: "\ue574" // category
        clearable: active
        onClicked: pickDialog.openFor(I18n.tr("Κατηγορίες"), bar.model.categoryItems, bar.model.categoryIds, true,
                                     ids => bar.model.setCategoryIds(ids))
        onCleared: bar.model.setCategoryIds([])
    }
    Chip {
        glass: true
        objectName: "areaChip"
        text: bar.model.areaLabel
        active: bar.model.areaIds.length > 0
        glyph: "\ue55f" // place
        clearable: active
        onClicked: pickDialog.openFor(I18n.tr("Περιοχές"), bar.model.areaItems, bar.model.areaIds, false,
                                     ids => bar.model.setAreaIds(ids))
        onCleared: bar.model.setAreaIds([])
    }
    Chip {
        glass: true
        objectName: "chainsChip"
        text: I18n.tr("Αλυσίδες")
        active: bar.model.chainsActive
        glyph: "\uea12" // storefront
        tooltip: I18n.tr("Συμπερίληψη αλυσίδων")
        onClicked: bar.model.toggleChains()
    }
    Chip {
        glass: true
        id: statusChip
        objectName: "statusChip"
        text: bar.model.statusLabel
        active: bar.model.statusOptions.some(o => o.selected) // qmllint disable type
        dot: bar.model.statusDot.valid ? bar.model.statusDot : "transparent"
        glyph: "\ue153" // flag
        dropdown: true
        tooltip: I18n.tr("Κατάσταση")
        onClicked: statusMenu.popup(statusChip, 0, statusChip.height + 4)
        Menu {
            id: statusMenu
            objectName: "statusMenu"
            background: PopupFrame {}
            Repeater {
                model: bar.model.statusOptions
                MenuItem {
                    required property var modelData
                    objectName: "statusItem:" + modelData.key
                    height: 48
                    checkable: true
                    checked: modelData.selected
                    text: modelData.label
                    // The new options rebuild the items, so close before the edit.
                    onTriggered: {
                        const key = modelData.key
                        statusMenu.close()
                        bar.model.toggleStatus(key)
                    }
                }
            }
        }
    }
    Chip {
        glass: true
        id: callbackChip
        objectName: "callbackChip"
        text: bar.model.callbackLabel
        active: bar.model.callbackOptions.some(o => o.selected) // qmllint disable type
        glyph: "\ueb7b" // event_repeat
        dropdown: true
        tooltip: I18n.tr("Επανακλήσεις & ραντεβού")
        onClicked: callbackMenu.popup(callbackChip, 0, callbackChip.height + 4)
        Menu {
            id: callbackMenu
            objectName: "callbackMenu"
            background: PopupFrame {}
            Repeater {
                model: bar.model.callbackOptions
                MenuItem {
                    required property var modelData
                    objectName: "callbackItem:" + modelData.key
                    height: 48
                    checkable: true
                    checked: modelData.selected
                    text: modelData.label
                    // The new options rebuild the items, so close before the edit.
                    onTriggered: {
                        const key = modelData.key
                        callbackMenu.close()
                        bar.model.toggleCallback(key)
                    }
                }
            }
        }
    }
    Chip {
        glass: true
        objectName: "newChip"
        text: I18n.tr("Μόνο νέες")
        active: bar.model.onlyNewActive
        dot: AppColors.newBusiness
        onClicked: bar.model.toggleOnlyNew()
    }
    Chip {
        glass: true
        objectName: "noWebChip"
        text: I18n.tr("Χωρίς δικό site")
        active: bar.model.noWebActive
        glyph: "\ue8f5" // visibility_off: no web presence of its own
        onClicked: bar.model.toggleNoWeb()
    }
    Chip {
        glass: true
        objectName: "moreChip"
        text: bar.model.moreLabel
        glyph: "\ue429" // tune
        onClicked: bar.more()
    }

    Component.onCompleted: {
        for (let i = 0; i < extra.length; ++i)
            extra[i].parent = bar
    }

    // The pick dialog: a working set that only reaches the filters through "Εφαρμογή".
    Dialog {
        id: pickDialog
        objectName: "pickDialog"
        property var working: []
        property var apply: null
        property var pickItems: []
        property bool pickGroupToggle: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: 460 + leftPadding + rightPadding
        background: PopupFrame { radius: 20; color: Theme.data.dialog }
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

        function openFor(title, items, selected, groupToggle, onApply) {
            pickDialog.title = title
            pickItems = items
            pickGroupToggle = groupToggle
            working = selected.slice()
            apply = onApply
            open()
        }

        contentItem: SearchPicker {
            objectName: "dialogPicker"
            width: 460
            items: pickDialog.pickItems
            groupToggle: pickDialog.pickGroupToggle
            listHeight: 380
            selected: pickDialog.working
            hint: I18n.tr("Αναζήτηση…")
            emptyText: I18n.tr("Τίποτα")
            onChanged: ids => pickDialog.working = ids
        }

        // The roles are the dialog's own (Dialog.AcceptRole is DialogButtonBox.AcceptRole): Qt 6.4's
        // linter does not see them on DialogButtonBox.
        footer: DialogButtonBox {
            TextButton {
                objectName: "pickClear"
                text: I18n.tr("Καθαρισμός")
                DialogButtonBox.buttonRole: Dialog.ResetRole
                onClicked: pickDialog.working = []
            }
            TextButton {
                objectName: "pickApply"
                text: I18n.tr("Εφαρμογή")
                DialogButtonBox.buttonRole: Dialog.AcceptRole
            }
        }
        onAccepted: if (apply) apply(working) // qmllint disable type
    }
}
