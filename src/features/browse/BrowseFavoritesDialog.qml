// The favourites dialog: the user's favourite businesses, each going to its place on the map.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Browse

DialogFrame {
    id: favorites
    /** The page's model. */
    required property BrowsePageModel pageModel
    /** A favourite was picked: the page goes to its place. */
    signal picked(string id, real lat, real lng)

    title: I18n.tr("Αγαπημένα")
    bodyWidth: 460
    dismissOnOutside: true
    actions: [
        TextButton {
            text: I18n.tr("Κλείσιμο")
            onClicked: favorites.reject()
        }
    ]
    Item {
        Layout.fillWidth: true
        implicitWidth: 460
        implicitHeight: 380
        BusyIndicator {
            anchors.centerIn: parent
            visible: favorites.pageModel.favoritesLoading
            running: visible
        }
        Text {
            textFormat: Text.PlainText
            anchors.fill: parent
            visible: !favorites.pageModel.favoritesLoading && (favorites.pageModel.favoritesError.length > 0 || favorites.pageModel.favorites.length === 0)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: AppColors.textMuted
            text: favorites.pageModel.favoritesError.length > 0
                  ? I18n.trf("Αποτυχία φόρτωσης: {0}", [favorites.pageModel.favoritesError])
                  : I18n.tr("Δεν υπάρχουν αγαπημένα ακόμα. Πάτα το ☆ στην κάρτα μιας επιχείρησης για να την προσθέσεις.")
        }
        ListView {
            anchors.fill: parent
            clip: true
            visible: !favorites.pageModel.favoritesLoading && favorites.pageModel.favorites.length > 0
            model: favorites.pageModel.favorites
            delegate: ItemDelegate {
                id: favorite
                required property var modelData
                width: ListView.view.width
                onClicked: {
                    favorites.close()
                    favorites.picked(modelData.id, modelData.lat, modelData.lng)
                }
                contentItem: RowLayout {
                    spacing: 12
                    Text {
                        textFormat: Text.PlainText
                        text: "\ue838"
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 20
                        color: "#F5B83D"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text { textFormat: Text.PlainText; text: favorite.modelData.name; color: AppColors.text; font.pixelSize: 14; elide: Text.ElideRight; Layout.fillWidth: true }
                        Text { textFormat: Text.PlainText; text: favorite.modelData.areaName; color: AppColors.textMuted; font.pixelSize: 12; Layout.fillWidth: true }
                    }
                }
            }
        }
    }
}
