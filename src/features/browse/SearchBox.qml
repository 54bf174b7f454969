import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Browse

// The search field of the map with its drop-down of areas and businesses.
Item {
    id: box
    required property SearchBoxModel model
    objectName: "searchBox"
    implicitHeight: 50
    z: 10

    Connections {
        target: box.model
        function onReleaseFocus() { field.focus = false }
    }

    Glass {
        id: card
        anchors.fill: parent
        radius: 16
        implicitHeight: 50
        // Filled by the box: its size never comes from the buttons anchored to its edges.
        implicitWidth: 0

        TextField {
            id: field
            objectName: "searchField"
            Accessible.name: placeholderText
            anchors.fill: parent
            leftPadding: 44
            rightPadding: (clearButton.visible ? 40 : 12) + (askButton.visible ? 36 : 0)
            verticalAlignment: TextInput.AlignVCenter
            font.pixelSize: 15
            placeholderText: box.model.canAsk ? I18n.tr("Αναζήτηση ονόματος, τηλεφώνου ή περιοχής… ή ρώτα την AI")
                                              : I18n.tr("Αναζήτηση ονόματος, τηλεφώνου ή περιοχής…")
            placeholderTextColor: AppColors.textMuted
            color: AppColors.text
            inputMethodHints: Qt.ImhNoPredictiveText
            selectByMouse: true
            background: null
            text: box.model.text
            onTextEdited: box.model.text = text
            onActiveFocusChanged: box.model.focused = activeFocus
            onAccepted: box.model.submit()
            Keys.onDownPressed: box.model.moveHighlight(1)
            Keys.onUpPressed: box.model.moveHighlight(-1)
            Keys.onEscapePressed: field.focus = false
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            x: 14
            text: "\ue8b6" // search
            font.family: Theme.iconFontFamily
            font.pixelSize: 22
            color: AppColors.textMuted
        }
        ToolButton {
            id: askButton
            objectName: "searchAsk"
            anchors.right: clearButton.visible ? clearButton.left : parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: box.model.canAsk
            enabled: field.text.trim().length > 0 && !box.model.asking
            focusPolicy: Qt.NoFocus
            text: "\ue65f" // auto_awesome
            font.family: Theme.iconFontFamily
            font.pixelSize: 20
            contentItem: Text {
                textFormat: Text.PlainText
                text: askButton.text
                font: askButton.font
                color: askButton.enabled ? AppColors.accent : AppColors.textFaint
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            ToolTip.visible: hovered
            ToolTip.text: I18n.tr("Ρώτα την AI")
            Accessible.name: I18n.tr("Ρώτα την AI")
            onClicked: box.model.ask()
        }
        ToolButton {
            id: clearButton
            objectName: "searchClear"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: field.text.length > 0
            focusPolicy: Qt.NoFocus
            text: "\ue5cd" // close
            font.family: Theme.iconFontFamily
            font.pixelSize: 18
            ToolTip.visible: hovered
            ToolTip.text: I18n.tr("Καθαρισμός")
            Accessible.name: I18n.tr("Καθαρισμός")
            onClicked: box.model.clear()
        }
    }

    // In the window's overlay, so it lies above the chip rows, the card and every other layer of
    // the page. It never takes the focus: the field keeps the keyboard while the list is open.
    Popup {
        id: dropDownPopup
        objectName: "searchDropDownPopup"
        visible: box.model.dropDown
        y: card.height + 6
        width: box.width
        height: Math.min(380, rows.implicitHeight + 12)
        padding: 0
        focus: false
        modal: false
        dim: false
        closePolicy: Popup.NoAutoClose
        enter: null
        exit: null
        background: null

        contentItem: Glass {
            id: dropDown
            objectName: "searchDropDown"
            radius: 16
            color: AppColors.withAlpha(AppColors.surface, 0.97)

            Flickable {
                anchors.fill: parent
                anchors.margins: 6
                contentHeight: rows.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                // A positioner, not a layout: its repeaters lose their rows whenever the field
                // loses the focus, which is also when the popup hides, and Qt 6.4's layouts go on
                // arranging the rows a repeater has already destroyed at the next width change (a
                // crash under a real window system). A Column keeps no such list of its own.
                Column {
                    id: rows
                    width: parent.width
                    spacing: 0

                    component ResultRow: ItemDelegate {
                        id: resultRow
                        property string glyph
                        property color glyphColor
                        property string title
                        property string subtitle
                        Accessible.name: title
                        Accessible.description: subtitle
                        focusPolicy: Qt.NoFocus
                        padding: 8
                        background: Rectangle {
                            radius: 10
                            color: resultRow.highlighted || resultRow.hovered ? AppColors.tint(0.08) : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 10
                            Text {
                                textFormat: Text.PlainText
                                text: resultRow.glyph
                                font.family: Theme.iconFontFamily
                                font.pixelSize: 20
                                color: resultRow.glyphColor
                            }
                            ColumnLayout {
                                spacing: 0
                                Layout.fillWidth: true
                                Text {
                                    Layout.fillWidth: true
                                    textFormat: Text.PlainText
                                    text: resultRow.title
                                    font.pixelSize: 14
                                    color: AppColors.text
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    textFormat: Text.PlainText
                                    text: resultRow.subtitle
                                    font.pixelSize: 12
                                    color: AppColors.textMuted
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                        }
                    }

                    // Each row is given the column's width where it is used: an inline component
                    // does not see this file's ids.
                    component MarginRow: Item {
                        default property alias content: inner.data
                        implicitHeight: inner.implicitHeight + 16
                        RowLayout {
                            id: inner
                            x: 8
                            y: 8
                            width: parent.width - 16
                            spacing: 10
                        }
                    }

                    MarginRow {
                        objectName: "searchLoading"
                        width: rows.width
                        visible: box.model.loading
                        BusyIndicator { running: visible; Layout.preferredWidth: 22; Layout.preferredHeight: 22 }
                        Text { textFormat: Text.PlainText; text: I18n.tr("Αναζήτηση…"); color: AppColors.textMuted; font.pixelSize: 14 }
                    }
                    MarginRow {
                        objectName: "searchError"
                        width: rows.width
                        visible: box.model.error.length > 0
                        Text {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: box.model.error
                            color: AppColors.text
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                        }
                        TextButton {
                            objectName: "searchRetry"
                            focusPolicy: Qt.NoFocus
                            text: I18n.tr("Δοκίμασε ξανά")
                            onClicked: { field.forceActiveFocus(); box.model.retry() }
                        }
                    }
                    Repeater {
                        model: box.model.areaMatches
                        ResultRow {
                            required property var modelData
                            required property int index
                            objectName: "areaRow:" + index
                            width: rows.width
                            glyph: "\ue55f" // place
                            glyphColor: AppColors.accent
                            title: modelData.name
                            subtitle: modelData.subtitle
                            highlighted: box.model.highlight === index
                            onClicked: box.model.pickArea(index)
                        }
                    }
                    MarginRow {
                        objectName: "searchNothing"
                        width: rows.width
                        visible: box.model.noResults
                        Text {
                            textFormat: Text.PlainText
                            text: I18n.tr("Δεν βρέθηκαν επιχειρήσεις")
                            color: AppColors.textMuted
                            font.pixelSize: 14
                        }
                    }
                    ItemDelegate {
                        id: askRow
                        objectName: "searchAskRow"
                        visible: box.model.askRow
                        width: rows.width
                        focusPolicy: Qt.NoFocus
                        padding: 8
                        enabled: !box.model.asking
                        onClicked: box.model.ask()
                        background: Rectangle {
                            radius: 10
                            color: askRow.hovered ? AppColors.tint(0.08) : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 10
                            BusyIndicator {
                                visible: box.model.asking
                                running: visible
                                Layout.preferredWidth: 22
                                Layout.preferredHeight: 22
                            }
                            Text {
                                textFormat: Text.PlainText
                                visible: !box.model.asking
                                text: "\ue65f" // auto_awesome
                                font.family: Theme.iconFontFamily
                                font.pixelSize: 20
                                color: AppColors.accent
                            }
                            ColumnLayout {
                                spacing: 0
                                Layout.fillWidth: true
                                Text {
                                    Layout.fillWidth: true
                                    textFormat: Text.PlainText
                                    text: box.model.asking ? I18n.tr("Η AI ετοιμάζει τα φίλτρα…")
                                                           : I18n.trf("Φίλτρα με AI: «{0}»", [field.text.trim()])
                                    font.pixelSize: 14
                                    color: AppColors.text
                                    wrapMode: Text.Wrap
                                    elide: Text.ElideRight
                                    maximumLineCount: 2
                                }
                                Text {
                                    objectName: "searchAskNote"
                                    Layout.fillWidth: true
                                    textFormat: Text.PlainText
                                    text: box.model.askError.length > 0 ? box.model.askError : I18n.tr("Κλικ για φίλτρα με AI")
                                    font.pixelSize: 12
                                    color: box.model.askError.length > 0 ? "#EF4444" : AppColors.textMuted
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                    Repeater {
                        model: box.model.results
                        ResultRow {
                            required property var modelData
                            required property int index
                            objectName: "resultRow:" + index
                            width: rows.width
                            glyph: modelData.glyph
                            glyphColor: modelData.color
                            title: modelData.title
                            subtitle: modelData.subtitle
                            highlighted: box.model.highlight === box.model.areaMatches.length + index
                            onClicked: box.model.pickResult(index)
                        }
                    }
                }
            }
        }
    }
}
