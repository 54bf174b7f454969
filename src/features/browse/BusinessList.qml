import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Browse

// The list view of the visible map box: one row per business, sorted by name, with the calling
// session's start. Rows come from a list model; the delegates are recycled by the ListView.
Item {
    id: list
    objectName: "businessList"
    required property BusinessListModel model
    property bool loading: false
    property string selectedId: ""
    signal select(string id)
    signal callInOrder()

    Text {
        textFormat: Text.PlainText
        objectName: "listEmpty"
        anchors.centerIn: parent
        visible: list.model.count === 0
        text: list.loading ? I18n.tr("Φόρτωση…") : I18n.tr("Καμία επιχείρηση σε αυτό το τμήμα του χάρτη.")
        color: AppColors.textMuted
        font.pixelSize: 14
    }

    ColumnLayout {
        anchors.fill: parent
        visible: list.model.count > 0
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Text {
                textFormat: Text.PlainText
                objectName: "listHeader"
                Layout.fillWidth: true
                text: I18n.trf("{0} επιχειρήσεις στο ορατό τμήμα του χάρτη", [list.model.count])
                color: AppColors.textMuted
                font.pixelSize: 13
                elide: Text.ElideRight
            }
            Button {
                objectName: "callInOrder"
                text: I18n.tr("Κλήσεις με τη σειρά")
                onClicked: list.callInOrder()
                contentItem: Row {
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\ue05f" // playlist_play
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 18
                        color: AppColors.accent
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.tr("Κλήσεις με τη σειρά")
                        color: AppColors.accent
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        ListView {
            id: view
            objectName: "listView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: list.model
            // Recycled rows and none made ahead: a row is bound when it scrolls in, and every row in the
            // view is one the renderer has to walk while the list moves.
            reuseItems: true
            cacheBuffer: 0
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // Tab stops at the current row only; the arrows move through the rows (the focus goes
            // along), Enter or Space opens one.
            keyNavigationEnabled: true
            property bool rowHasFocus: false
            onCurrentItemChanged: if (rowHasFocus && currentItem) currentItem.forceActiveFocus()
            // A new answer resets the model and leaves no current row: the first becomes it.
            onCountChanged: if (count > 0 && currentIndex < 0) currentIndex = 0
            delegate: Rectangle {
                id: row
                required property string businessId
                required property string name
                required property string status
                required property bool isNew
                required property string subtitle
                required property string phone
                required property string callback
                required property int index
                objectName: "row_" + businessId
                width: ListView.view.width
                height: 64
                // Opaque, in the page's own colour: the software renderer then stops at each row and
                // keeps the repainted region to whole rows instead of every moved text.
                color: businessId === list.selectedId ? AppColors.surfaceHigh : AppColors.background

                TapHandler { onTapped: list.select(row.businessId) }
                activeFocusOnTab: ListView.isCurrentItem || activeFocus
                onActiveFocusChanged: view.rowHasFocus = activeFocus
                Accessible.role: Accessible.ListItem
                Accessible.name: row.name + ", " + I18n.tr(Statuses.leadStatusLabel(row.status))
                Accessible.selected: row.businessId === list.selectedId
                Accessible.onPressAction: list.select(row.businessId)
                Keys.onReturnPressed: list.select(row.businessId)
                Keys.onEnterPressed: list.select(row.businessId)
                Keys.onSpacePressed: list.select(row.businessId)
                FocusRing { gap: -2; radius: 6 }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12
                    StatusBadge {
                        status: row.status
                        isNew: row.isNew
                        size: 26
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                Layout.fillWidth: implicitWidth > width
                                Layout.maximumWidth: implicitWidth
                                text: row.name
                                textFormat: Text.PlainText // names come from the catalogue: markup in one stays text
                                color: AppColors.text
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            Rectangle {
                                objectName: "newTag"
                                visible: row.isNew
                                color: AppColors.newBusiness
                                radius: 4
                                implicitWidth: newText.implicitWidth + 8
                                implicitHeight: newText.implicitHeight + 2
                                Text {
                                    textFormat: Text.PlainText
                                    id: newText
                                    anchors.centerIn: parent
                                    text: I18n.tr("ΝΕΟ")
                                    color: "black"
                                    font.pixelSize: 10
                                    font.bold: true
                                }
                            }
                            Item { Layout.fillWidth: true }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: row.subtitle
                            textFormat: Text.PlainText
                            visible: text.length > 0
                            color: AppColors.textMuted
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
                        spacing: 2
                        Text {
                            Layout.alignment: Qt.AlignRight
                            text: row.phone.length > 0 ? row.phone : I18n.tr("χωρίς τηλέφωνο")
                            textFormat: Text.PlainText
                            font.italic: row.phone.length === 0
                            color: row.phone.length > 0 ? AppColors.text : AppColors.textMuted
                            font.pixelSize: 13
                        }
                        Text {
                            Layout.alignment: Qt.AlignRight
                            visible: row.callback.length > 0
                            text: row.callback
                            textFormat: Text.PlainText
                            color: AppColors.accent
                            font.pixelSize: 12
                        }
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: AppColors.border
                }
            }
        }
    }
}
