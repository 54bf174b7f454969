import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team

// A searchable list of choices (categories or areas): ask() opens it with a fresh query; tapping a
// row answers with its id, "Ακύρωση" with nothing.
PageDialog {
    id: dialog
    objectName: "choiceDialog"
    /** The rows for a lower-cased query: {id, name, region (optional)}. */
    property var rowsFor: query => []
    property string query: ""
    signal chosen(string id)
    bodyWidth: 460

    function ask(title) {
        dialog.title = title
        search.text = ""
        query = ""
        open()
        search.forceActiveFocus()
    }

    TextField {
        id: search
        objectName: "choiceSearch"
        Accessible.name: placeholderText
        Layout.fillWidth: true
        placeholderText: I18n.tr("Αναζήτηση")
        onTextEdited: dialog.query = text.toLowerCase()
    }
    ListView {
        objectName: "choiceList"
        Layout.fillWidth: true
        Layout.preferredHeight: 420
        clip: true
        model: dialog.visible ? dialog.rowsFor(dialog.query) : [] // qmllint disable type
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            id: row
            required property var modelData
            objectName: "choiceRow"
            Accessible.name: modelData.name
            width: ListView.view.width
            contentItem: Column {
                Text { textFormat: Text.PlainText; text: row.modelData.name; color: AppColors.text; font.pixelSize: 14 }
                Text {
                    textFormat: Text.PlainText
                    visible: row.modelData.region !== undefined
                    text: row.modelData.region || ""
                    color: AppColors.textMuted
                    font.pixelSize: 12
                }
            }
            // Closing empties the list and destroys this row: answer first, with the id read before.
            onClicked: {
                const id = row.modelData.id
                const owner = dialog
                owner.chosen(id)
                owner.close()
            }
        }
    }
    actions: [
        TextButton {
            text: I18n.tr("Ακύρωση")
            onClicked: { dialog.close(); dialog.rejected() }
        }
    ]
}
