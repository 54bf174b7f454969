import QtQuick
import QtQuick.Dialogs
import QtQuick.Window
import Brontavela.Widgets

// The platform's save dialog for a FileSaver: one file type, the suggested name in the documents
// folder; any way of closing it but accepting is a cancel.
Item {
    id: host
    required property FileSaver saver
    objectName: "saveFileDialog"
    readonly property alias dialog: dialog
    readonly property bool opened: dialog.visible

    FileDialog {
        id: dialog
        // Bound here: the dialog finds no window on its own when the page enters its window late.
        parentWindow: host.Window.window
        fileMode: FileDialog.SaveFile
        title: I18n.tr("Αποθήκευση αρχείου")
        nameFilters: [host.saver.typeLabel + " (*." + host.saver.extension + ")"]
        onAccepted: host.saver.answer(selectedFile.toString())
        onRejected: host.saver.answer("")
    }
    Connections {
        target: host.saver
        function onAskingChanged() {
            if (!host.saver.asking)
                return
            dialog.selectedFile = host.saver.suggestedFile
            dialog.open()
        }
    }
}
