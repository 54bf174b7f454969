// The question before an export: how many rows the filters give and where they go.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Browse

Dialog {
    id: exportConfirm
    /** The export the dialog starts. */
    required property BrowseExport exporter
    /** The question asked: what is exported and how much of it. */
    property string text

    modal: true
    padding: 24
    background: ExportDialogFrame {}
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    header: Text {
        leftPadding: 24
        rightPadding: 24
        topPadding: 20
        text: I18n.tr("Εξαγωγή σε Excel")
        font.family: Theme.data.fontFamily
        font.pixelSize: 18
        font.bold: true
        color: AppColors.text
    }
    contentItem: Text {
        textFormat: Text.PlainText
        objectName: "exportConfirmText"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: exportConfirm.text
        wrapMode: Text.Wrap
        font.family: Theme.data.fontFamily
        font.pixelSize: 14
        color: AppColors.textMuted
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "exportConfirmCancel"
            Layout.bottomMargin: 16
            flat: true
            text: I18n.tr("Άκυρο")
            contentItem: Text {
                textFormat: Text.PlainText
                text: parent.text
                font.family: Theme.data.fontFamily
                font.pixelSize: 14
                color: AppColors.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: exportConfirm.close()
        }
        GradientButton {
            objectName: "exportConfirmGo"
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            label: I18n.tr("Εξαγωγή")
            handler: function() {
                exportConfirm.close()
                exporter.start()
            }
        }
    }
}
