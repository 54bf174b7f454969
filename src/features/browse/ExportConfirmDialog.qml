// The question before an export: how many rows the filters give and where they go.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Browse

DialogFrame {
    id: exportConfirm
    /** The export the dialog starts. */
    required property BrowseExport exporter
    /** The question asked: what is exported and how much of it. */
    property string text

    title: I18n.tr("Εξαγωγή σε Excel")
    bodyWidth: 432
    dismissOnOutside: true
    // Enter answers with the filled button, as in the other dialogs.
    acceptOnEnter: true
    onAccepted: exporter.start()
    Text {
        textFormat: Text.PlainText
        objectName: "exportConfirmText"
        // Holds the dialog's focus, so Enter reaches the dialog without a field to type in.
        focus: true
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: exportConfirm.text
        wrapMode: Text.Wrap
        font.family: Theme.data.fontFamily
        font.pixelSize: Theme.data.bodySize
        color: AppColors.textMuted
    }
    actions: [
        TextButton {
            objectName: "exportConfirmCancel"
            text: I18n.tr("Άκυρο")
            onClicked: exportConfirm.close()
        },
        GradientButton {
            objectName: "exportConfirmGo"
            label: I18n.tr("Εξαγωγή")
            handler: function() {
                exportConfirm.accept()
            }
        }
    ]
}
