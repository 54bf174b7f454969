// The export's progress while rows are read, with its cancel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Browse

Dialog {
    id: exportProgress
    /** The export whose progress is shown. */
    required property BrowseExport exporter

    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 24
    background: ExportDialogFrame {}
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    contentItem: RowLayout {
        spacing: 16
        BusyIndicator { running: exportProgress.visible }
        Text {
            textFormat: Text.PlainText
            objectName: "exportProgressText"
            text: exporter.progressText
            font.family: Theme.data.fontFamily
            font.pixelSize: 14
            color: AppColors.text
        }
    }
    footer: RowLayout {
        Item { Layout.fillWidth: true }
        Button {
            objectName: "exportCancel"
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            flat: true
            text: I18n.tr("Ακύρωση")
            contentItem: Text {
                textFormat: Text.PlainText
                text: parent.text
                font.family: Theme.data.fontFamily
                font.pixelSize: 14
                color: AppColors.accent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: exporter.cancel()
        }
    }
}
