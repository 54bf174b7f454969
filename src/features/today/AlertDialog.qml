import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Filters

// A new or existing alert subscription: the areas and the categories it covers (none = all).
Dialog {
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
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 520, 520)
    height: Math.min(parent ? parent.height - 32 : 720, 720)
    padding: 20
    background: Rectangle { color: AppColors.surface; radius: 20; border.color: AppColors.border }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    header: Text {
        textFormat: Text.PlainText
        leftPadding: 20
        topPadding: 18
        text: dialog.subscriptionId.length > 0 ? I18n.tr("Επεξεργασία ειδοποίησης") : I18n.tr("Νέα ειδοποίηση")
        font.family: Theme.data.fontFamily
        font.pixelSize: 18
        font.bold: true
        color: AppColors.text
    }
    contentItem: Flickable {
        objectName: "alertDialogFields"
        contentHeight: fields.implicitHeight
        clip: true
        ColumnLayout {
            id: fields
            width: parent.width
            spacing: 8
            Text {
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
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "alertCancel"
            Layout.bottomMargin: 16
            text: I18n.tr("Άκυρο")
            onClicked: dialog.close()
        }
        GradientButton {
            objectName: "alertSave"
            Layout.rightMargin: 20
            Layout.bottomMargin: 16
            label: I18n.tr("Αποθήκευση")
            handler: function() {
                dialog.close()
                dialog.save(dialog.subscriptionId, dialog.areaIds, dialog.categoryIds, dialog.active)
            }
        }
    }
}
