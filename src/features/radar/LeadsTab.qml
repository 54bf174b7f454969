import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Radar

// The leads tab: the filters row, then the lead cards with the source line; pulling reloads.
Item {
    id: tab
    required property Item page
    required property GemiPageModel model

    readonly property var radarChoices: [{ text: I18n.tr("Όλα τα Ραντάρ"), value: "" }].concat(
        model.radars.map(r => ({ text: r.name, value: r.id }))) // qmllint disable type
    readonly property var statusChoices: [{ text: I18n.tr("Όλες οι καταστάσεις"), value: "" }].concat(
        model.statuses.map(s => ({ text: s.label, value: s.key }))) // qmllint disable type
    function indexOf(choices, value) {
        for (let i = 0; i < choices.length; ++i)
            if (choices[i].value === value)
                return i
        return 0
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        Flow {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: search
                objectName: "gemiSearch"
                width: 260
                leftPadding: 36
                placeholderText: I18n.tr("Επωνυμία, τίτλος ή ΑΦΜ")
                text: tab.model.searchText
                onTextEdited: tab.model.searchText = text
                onAccepted: tab.model.load()
                font.family: Theme.data.fontFamily
                IconText {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: "\ue8b6"
                    color: AppColors.textMuted
                }
            }
            PlainComboBox {
                objectName: "gemiRadarFilter"
                width: 220
                model: tab.radarChoices
                textRole: "text"
                valueRole: "value"
                currentIndex: tab.indexOf(tab.radarChoices, tab.model.radarFilter)
                onActivated: index => tab.model.setRadarFilter(tab.radarChoices[index].value)
                font.family: Theme.data.fontFamily
            }
            ComboBox {
                objectName: "gemiStatusFilter"
                width: 240
                model: tab.statusChoices
                textRole: "text"
                valueRole: "value"
                currentIndex: tab.indexOf(tab.statusChoices, tab.model.statusFilter)
                onActivated: index => tab.model.setStatusFilter(tab.statusChoices[index].value)
                font.family: Theme.data.fontFamily
            }
            Chip {
                id: favorites
                objectName: "gemiFavoritesOnly"
                // As tall as the search field and the lists beside it, so the row lines up.
                implicitHeight: Theme.data.touchTarget
                checkable: true
                checked: tab.model.favoritesOnly
                onClicked: tab.model.setFavoritesOnly(checked)
                glyph: checked ? "\ue838" : "\ue83a"
                glyphColor: checked ? "#F5B83D" : AppColors.text
                text: I18n.tr("Αγαπημένα")
            }
        }

        BusyIndicator {
            objectName: "gemiLoading"
            visible: tab.model.loading && tab.model.leadCount === 0
            running: visible
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 40
        }
        Item { visible: tab.model.loading && tab.model.leadCount === 0; Layout.fillHeight: true }

        ListView {
            id: list
            objectName: "gemiLeads"
            visible: !(tab.model.loading && tab.model.leadCount === 0)
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: tab.model.leads
            ScrollBar.vertical: ScrollBar {}
            // Pulling the list down past its top reloads it.
            onDragEnded: if (contentY < originY - 64) tab.model.load()
            header: Item {
                width: list.width
                height: tab.model.leadCount === 0 ? emptyCard.height + 8 : 0
                Rectangle {
                    id: emptyCard
                    objectName: "gemiEmpty"
                    visible: tab.model.leadCount === 0
                    width: parent.width
                    height: emptyText.implicitHeight + 32
                    radius: Theme.data.cardRadius
                    color: AppColors.surface
                    border.color: AppColors.border
                    Text {
                        textFormat: Text.PlainText
                        id: emptyText
                        objectName: "gemiEmptyText"
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
                        wrapMode: Text.Wrap
                        text: tab.model.emptyText
                        color: AppColors.text
                        font.family: Theme.data.fontFamily
                        font.pixelSize: 14
                    }
                }
            }
            delegate: ItemDelegate {
                id: card
                required property var modelData
                objectName: "gemiLead:" + modelData.index
                width: list.width
                padding: 10
                background: Rectangle {
                    radius: Theme.data.cardRadius
                    color: card.hovered ? AppColors.surfaceHigh : AppColors.surface
                    border.color: AppColors.border
                }
                onClicked: tab.model.openLead(modelData.index)
                contentItem: RowLayout {
                    spacing: 10
                    IconButton {
                        objectName: "gemiLeadStar:" + card.modelData.index
                        Layout.alignment: Qt.AlignTop
                        checked: card.modelData.favorite
                        glyph: "\ue83a" // star_border
                        checkedGlyph: "\ue838" // star
                        checkedColor: "#F5B83D"
                        tip: I18n.tr("Προσθήκη στα αγαπημένα")
                        checkedTip: I18n.tr("Αφαίρεση από αγαπημένα")
                        onClicked: tab.model.toggleFavorite(card.modelData.index)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: card.modelData.name
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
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
                            wrapMode: Text.Wrap
                            color: AppColors.textMuted
                            font.family: Theme.data.fontFamily
                            font.pixelSize: 13
                        }
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: card.modelData.matchReason
                            wrapMode: Text.Wrap
                            color: AppColors.accent
                            font.family: Theme.data.fontFamily
                            font.pixelSize: 12
                        }
                    }
                    Chip {
                        objectName: "gemiLeadStatus:" + card.modelData.index
                        text: card.modelData.statusLabel
                        tone: card.modelData.statusColor
                    }
                }
            }
            footer: Text {
                textFormat: Text.PlainText
                objectName: "gemiAttribution"
                width: list.width
                topPadding: 12
                bottomPadding: 12
                wrapMode: Text.Wrap
                text: I18n.tr("Πηγή: ΓΕΜΗ – ΚΕΕΕ, ανοιχτά δεδομένα (ODC-BY-1.0)")
                color: AppColors.textMuted
                font.family: Theme.data.fontFamily
                font.pixelSize: 12
            }
        }
    }
}
