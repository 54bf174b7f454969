import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Filters

// A new or existing alert subscription: the areas and the categories it covers (none = all).
DialogFrame {
    id: dialog
    objectName: "alertDialog"
    property string subscriptionId: ""
    property bool active: true
    property var areaIds: []
    property var categoryIds: []
    property var areaItems: []
    property var categoryItems: []
    signal save(string id, var areaIds, var categoryIds, bool active)
    function edit(subscription, myAreas) {
        subscriptionId = subscription ? subscription.id : ""
        active = subscription ? subscription.active : true
        areaIds = subscription ? subscription.areaIds.slice() : myAreas.slice()
        categoryIds = subscription ? subscription.categoryIds.slice() : []
        open()
    }
    bodyWidth: 480
    dismissOnOutside: true
    title: dialog.subscriptionId.length > 0 ? I18n.tr("Επεξεργασία ειδοποίησης") : I18n.tr("Νέα ειδοποίηση")
    height: Math.min(parent ? parent.height - 32 : 720, 720)
    ColumnLayout {
        id: fields
        objectName: "alertDialogFields"
        Layout.fillWidth: true
        spacing: 8
        Text {
            textFormat: Text.PlainText
            text: I18n.tr("Περιοχές (καμία = όλη η Ελλάδα)")
            font.family: Theme.data.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppColors.text
        }
        SearchPicker {
            objectName: "alertAreas"
            Layout.fillWidth: true
            items: dialog.areaItems
            groupToggle: false
            listHeight: 200
            selected: dialog.areaIds
            hint: I18n.tr("Αναζήτηση περιοχής…")
            emptyText: I18n.tr("Καμία περιοχή")
            onChanged: ids => dialog.areaIds = ids
        }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 8
            text: I18n.tr("Κατηγορίες (καμία = όλες)")
            font.family: Theme.data.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppColors.text
        }
        SearchPicker {
            objectName: "alertCategories"
            Layout.fillWidth: true
            items: dialog.categoryItems
            groupToggle: true
            listHeight: 220
            selected: dialog.categoryIds
            hint: I18n.tr("Αναζήτηση κατηγορίας…")
            emptyText: I18n.tr("Καμία κατηγορία")
            onChanged: ids => dialog.categoryIds = ids
        }
    }
    actions: [
        TextButton {
            objectName: "alertCancel"
            text: I18n.tr("Άκυρο")
            onClicked: dialog.close()
        },
        GradientButton {
            objectName: "alertSave"
            label: I18n.tr("Αποθήκευση")
            handler: function() {
                dialog.close()
                dialog.save(dialog.subscriptionId, dialog.areaIds, dialog.categoryIds, dialog.active)
            }
        }
    ]
}
