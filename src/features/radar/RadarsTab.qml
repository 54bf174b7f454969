import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Radar

// The radars tab: what a radar does, the morning e-mail switch, one card per radar, and the
// button for a new one.
Item {
    id: tab
    required property Item page
    required property GemiPageModel model
    signal confirmDelete(string radarId)

    ListView {
        id: list
        objectName: "gemiRadars"
        anchors.fill: parent
        anchors.margins: 12
        clip: true
        spacing: 8
        model: tab.model.radars
        ScrollBar.vertical: ScrollBar {}
        header: Column {
            width: list.width
            spacing: 10
            bottomPadding: 8
            Text {
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                text: I18n.tr("Κάθε Ραντάρ ψάχνει στις νέες εταιρείες του ΓΕΜΗ (ιδρύθηκαν τις τελευταίες 45 ημέρες) με τα κριτήρια που ορίζεις. Ένας ΚΑΔ πιάνει και όλους τους υποκωδικούς του (π.χ. 5610 → όλα τα εστιατόρια). Τα Ραντάρ και τα αποτελέσματα τα βλέπει όλη η ομάδα.")
                color: AppColors.textMuted
                font.family: Theme.data.fontFamily
                font.pixelSize: 13
            }
            // The morning e-mail switch, here beside the radars it reports on; this is the page the
            // tile's link would lead to.
            GemiDigestTile {
                width: parent.width
                showsLink: false
                onMessage: text => tab.page.showSnack(text)
            }
            Rectangle {
                objectName: "gemiNoRadar"
                visible: tab.model.radarCount === 0
                width: parent.width
                height: visible ? noRadar.implicitHeight + 32 : 0
                radius: Theme.data.cardRadius
                color: AppColors.surface
                border.color: AppColors.border
                Text {
                    textFormat: Text.PlainText
                    id: noRadar
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
                    wrapMode: Text.Wrap
                    text: I18n.tr("Δεν υπάρχει ακόμα Ραντάρ. Πάτα «Νέο Ραντάρ».")
                    color: AppColors.text
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 14
                }
            }
        }
        footer: Item { width: list.width; height: 80 }
        delegate: Rectangle {
            id: card
            required property var modelData
            objectName: "gemiRadar:" + modelData.index
            width: list.width
            height: row.implicitHeight + 20
            radius: Theme.data.cardRadius
            color: AppColors.surface
            border.color: AppColors.border
            RowLayout {
                id: row
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
                spacing: 10
                Toggle {
                    objectName: "gemiRadarActive:" + card.modelData.index
                    Accessible.name: card.modelData.name
                    checked: card.modelData.active
                    onToggled: {
                        const wanted = checked
                        checked = Qt.binding(() => card.modelData.active)
                        tab.model.setRadarActive(card.modelData.index, wanted)
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: card.modelData.name
                        elide: Text.ElideRight
                        color: AppColors.text
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 15
                        font.weight: 600
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: card.modelData.subtitle
                        maximumLineCount: 3
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        color: AppColors.textMuted
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 13
                    }
                }
                ToolButton {
                    objectName: "gemiRadarEdit:" + card.modelData.index
                    ToolTip.visible: hovered
                    ToolTip.text: I18n.tr("Επεξεργασία")
                    Accessible.name: I18n.tr("Επεξεργασία")
                    contentItem: IconText { glyph: "\ue3c9"; color: AppColors.text; horizontalAlignment: Text.AlignHCenter }
                    onClicked: tab.model.editRadar(card.modelData.index)
                }
                ToolButton {
                    objectName: "gemiRadarDelete:" + card.modelData.index
                    ToolTip.visible: hovered
                    ToolTip.text: I18n.tr("Διαγραφή")
                    Accessible.name: I18n.tr("Διαγραφή")
                    contentItem: IconText { glyph: "\ue872"; color: AppColors.text; horizontalAlignment: Text.AlignHCenter }
                    onClicked: tab.confirmDelete(card.modelData.id)
                }
            }
        }
    }

    GradientButton {
        objectName: "gemiNewRadar"
        anchors { right: parent.right; bottom: parent.bottom; margins: 20 }
        radius: 16
        implicitHeight: 52
        iconGlyph: "\uf04e"
        label: I18n.tr("Νέο Ραντάρ")
        handler: () => tab.model.editRadar(-1)
    }
}
