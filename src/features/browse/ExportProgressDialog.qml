// The export's progress while rows are read, with its cancel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Browse

DialogFrame {
    id: exportProgress
    /** The export whose progress is shown. */
    required property BrowseExport exporter

    // Neither Escape nor a press beside it closes it: the cancel stops the export.
    closePolicy: Popup.NoAutoClose
    bodyWidth: 360
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.data.spaceL
        BusyIndicator { running: exportProgress.visible }
        Text {
            textFormat: Text.PlainText
            objectName: "exportProgressText"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: exportProgress.exporter.progressText
            font.family: Theme.data.fontFamily
            font.pixelSize: Theme.data.bodySize
            color: AppColors.text
        }
    }
    actions: [
        TextButton {
            objectName: "exportCancel"
            text: I18n.tr("Ακύρωση")
            onClicked: exportProgress.exporter.cancel()
        }
    ]
}
