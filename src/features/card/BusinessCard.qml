import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Card
import Brontavela.Company

// The business card of the selected business: drag handle (in the sheet), queue bar, header with
// the favourite star, the "more" menu and close, pills, the status selector, the call button, the
// quick actions and the four tabs with their bodies. Everything it does goes through its model.
Item {
    id: card
    objectName: "businessCard"
    required property BusinessCardModel model
    /** The card lies in the narrow layout's sheet: it shows the drag handle. */
    property bool inSheet: false
    /** Scrolls under its own drags; the narrow sheet's card is scrolled by the sheet's drag instead. */
    property bool scrollable: true
    /** The scrolling list, for the sheet to know when it is at its top. */
    readonly property alias flickable: flick
    /** The tab bodies' slots, filled by the tab views (next steps, history, notes, details). */
    readonly property alias tabSlots: slots.children

    ExternalLinkOpener { id: opener }
    ExternalLinkDialog {
        opener: opener
        parent: Overlay.overlay
    }
    CardCallDialogs { objectName: "cardCallDialogs"; model: card.model }
    CardAssistant { model: card.model }
    ReasonDialog {
        id: reason
        parent: Overlay.overlay
        onConfirmed: note => card.model.answerReason(note)
        onCancelled: card.model.cancelReason()
    }
    Connections {
        target: card.model
        function onReasonRequested(title, message, confirmLabel, danger) { reason.ask(title, message, confirmLabel, danger) }
    }

    // Pills come and go above what the user looks at (a tag put on, a status changed): the scroll
    // follows, so the control just pressed stays under the pointer instead of jumping a row.
    readonly property real pillsSpace: pillsFlow.visible ? pillsFlow.height + column.spacing : 0
    property real shownPillsSpace: 0
    property string pillsFor: ""
    onPillsSpaceChanged: {
        const delta = pillsSpace - shownPillsSpace
        shownPillsSpace = pillsSpace
        if (pillsFor !== card.model.businessId) {
            pillsFor = card.model.businessId
            return
        }
        // At the top (a card just opened and laying out) the content simply grows downwards.
        if (flick.contentY > 0)
            flick.contentY = Math.max(0, flick.contentY + delta)
    }
    // Taken after each change has been handled: a change that brings another business skips the
    // adjustment above.
    Component.onCompleted: pillsFor = card.model.businessId
    Connections {
        target: card.model
        function onChanged() { Qt.callLater(() => card.pillsFor = card.model.businessId) } // qmllint disable type
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        interactive: card.scrollable
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 20
            y: card.inSheet ? 8 : 20
            width: flick.width - 40
            spacing: 14

            // 1. Drag handle
            Item {
                objectName: "cardDragHandle"
                visible: card.inSheet
                Layout.fillWidth: true
                Layout.preferredHeight: 20
                Accessible.role: Accessible.Button
                Accessible.name: I18n.tr("Σύρε προς τα κάτω για κλείσιμο")
                Rectangle {
                    anchors.centerIn: parent
                    width: 44
                    height: 5
                    radius: 2.5
                    color: AppColors.borderStrong
                }
                // Under the sheet's drag strip: a handler shares the press with the strip's drag.
                TapHandler { onTapped: card.model.close() }
            }

            // 2. Queue bar
            Rectangle {
                objectName: "queueBar"
                visible: card.model.hasQueue
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                radius: 14
                color: AppColors.withAlpha(AppColors.accent, 0.12)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 8
                    spacing: 10
                    Text {
                        textFormat: Text.PlainText
                        text: "\ue241" // format_list_bulleted
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 20
                        color: AppColors.accent
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            textFormat: Text.PlainText
                            objectName: "queueLabel"
                            text: card.model.queueLabel
                            color: AppColors.text
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            height: 6
                            radius: 3
                            color: AppColors.track
                            Rectangle {
                                objectName: "queueProgress"
                                width: parent.width * Math.max(0, Math.min(1, card.model.queueProgress))
                                height: 6
                                radius: 3
                                color: AppColors.accent
                            }
                        }
                    }
                    IconButton {
                        objectName: "queueStop"
                        visible: card.model.canStop
                        glyph: "\ue047" // stop
                        tip: I18n.tr("Τέλος σειράς")
                        onClicked: card.model.stop()
                    }
                    GradientButton {
                        objectName: "queueNext"
                        label: I18n.tr("Επόμενη")
                        iconGlyph: "\ue044" // skip_next
                        implicitHeight: 40
                        handler: () => card.model.next()
                    }
                }
            }

            // 3. Header
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    width: 48
                    height: 48
                    radius: 14
                    color: AppColors.withAlpha("#F59E0B", 0.16)
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: card.model.categoryIcon
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 26
                        color: "#F59E0B"
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        textFormat: Text.PlainText
                        objectName: "cardName"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        text: card.model.name
                        color: AppColors.text
                        font.pixelSize: 21
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "cardCategory"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: card.model.subtitle
                        color: AppColors.textMuted
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                }
                IconButton {
                    objectName: "cardFavorite"
                    Layout.alignment: Qt.AlignTop
                    glyph: card.model.favorite ? "\ue838" : "\ue83a"
                    glyphColor: card.model.favorite ? "#F5B83D" : AppColors.textMuted
                    tip: I18n.tr("Αγαπημένα")
                    onClicked: card.model.toggleFavorite()
                }
                IconButton {
                    id: moreButton
                    objectName: "cardMore"
                    Layout.alignment: Qt.AlignTop
                    glyph: "\ue5d4" // more_vert
                    tip: I18n.tr("Περισσότερα")
                    onClicked: moreMenu.popup(moreButton, 0, moreButton.height)
                }
                IconButton {
                    objectName: "cardClose"
                    Layout.alignment: Qt.AlignTop
                    glyph: "\ue5cd" // close
                    tip: I18n.tr("Κλείσιμο")
                    onClicked: card.model.close()
                }
            }

            // 4. Pills
            Flow {
                id: pillsFlow
                objectName: "cardPills"
                Layout.fillWidth: true
                visible: card.model.pills.length > 0
                spacing: 8
                Repeater {
                    model: card.model.pills
                    Chip {
                        required property var modelData
                        required property int index
                        objectName: "pill_" + index
                        readonly property bool accented: modelData.color !== undefined && modelData.color !== null
                        interactive: false
                        text: modelData.text
                        tone: accented ? modelData.color : "transparent"
                        dot: modelData.dot !== undefined && modelData.dot !== null ? modelData.dot : "transparent"
                        glyph: modelData.glyph
                        glyphColor: accented ? tone : AppColors.textMuted
                    }
                }
            }

            // 5. Status selector
            RowLayout {
                objectName: "statusSelector"
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: ["open", "client", "rejected"]
                    Rectangle {
                        id: statusOption
                        required property string modelData
                        objectName: "status_" + modelData
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: I18n.tr(Statuses.leadStatusLabel(modelData))
                        Accessible.checked: current
                        readonly property bool current: card.model.status === modelData
                        readonly property color tone: Statuses.leadStatusColor(modelData)
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        height: 46
                        radius: 12
                        color: current ? AppColors.withAlpha(tone, 0.18) : AppColors.tint(0.04)
                        border.width: 1
                        border.color: current ? AppColors.withAlpha(tone, 0.55) : AppColors.border
                        MouseArea { anchors.fill: parent; onClicked: card.model.setStatus(parent.modelData) }
                        Accessible.onPressAction: card.model.setStatus(modelData)
                        activeFocusOnTab: true
                        Keys.onSpacePressed: card.model.setStatus(modelData)
                        Keys.onReturnPressed: card.model.setStatus(modelData)
                        Keys.onEnterPressed: card.model.setStatus(modelData)
                        FocusRing {}
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: Statuses.leadStatusGlyph(statusOption.modelData)
                                font.family: Theme.iconFontFamily
                                font.pixelSize: 18
                                color: statusOption.tone
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: I18n.tr(Statuses.leadStatusLabel(statusOption.modelData))
                                font.pixelSize: 13
                                font.weight: statusOption.current ? Font.Bold : Font.Normal
                                color: AppColors.text
                            }
                        }
                    }
                }
            }

            // 6. Call button
            GradientButton {
                id: callButton
                objectName: "callButton"
                Accessible.name: I18n.tr("Κλήση")
                visible: card.model.hasPhone
                Layout.fillWidth: true
                implicitHeight: 62
                radius: 16
                // Deep enough for the white label (5:1 and more).
                gradientFrom: "#15803D"
                gradientTo: "#166534"
                handler: () => card.model.calls.call()
                RowLayout {
                    width: callButton.width - 2 * callButton.horizontalPadding
                    height: 62
                    spacing: 12
                    Text {
                        textFormat: Text.PlainText
                        Layout.leftMargin: 4
                        text: "\ue0b0" // call
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 26
                        color: "white"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            text: I18n.tr("Κλήση")
                            color: "white"
                            font.pixelSize: 16
                            font.weight: Font.Bold
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "callLine"
                            Layout.fillWidth: true
                            text: card.model.callLine
                            color: "white"
                            font.pixelSize: 13
                            elide: Text.ElideRight
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "lastCall"
                        visible: text.length > 0
                        text: card.model.lastCall
                        color: Qt.rgba(1, 1, 1, 0.85)
                        font.pixelSize: 11
                        horizontalAlignment: Text.AlignRight
                    }
                }
            }

            // 7. Quick actions: six equal tiles, each label scaled down to fit its tile
            RowLayout {
                objectName: "quickActions"
                Layout.fillWidth: true
                spacing: 6
                QuickTile {
                    objectName: "tileEmail"
                    glyph: "\ue0be" // email
                    label: "Email"
                    active: card.model.hasEmail
                    onActivated: opener.open(card.model.emailLink())
                }
                QuickTile {
                    objectName: "tileWeb"
                    glyph: "\ue894" // language
                    label: card.model.webLabel
                    active: card.model.webLink.length > 0
                    onActivated: opener.open(card.model.webLink)
                }
                QuickTile {
                    objectName: "tileGoogle"
                    glyph: "\ue8b6" // search
                    label: "Google"
                    active: card.model.canGoogle
                    onActivated: {
                        card.model.showGoogle()
                        if (card.model.canGoogle)
                            card.model.details().loadGoogleIfIdle()
                    }
                }
                QuickTile {
                    objectName: "tileDirections"
                    glyph: "\ue52e" // directions
                    label: I18n.tr("Οδηγίες")
                    active: true
                    onActivated: opener.open(card.model.directions())
                }
                QuickTile {
                    objectName: "tileMessage"
                    glyph: "\ue0c9" // message
                    label: I18n.tr("Μήνυμα")
                    accent: true
                    active: card.model.canMessage
                    onActivated: card.model.message()
                }
                QuickTile {
                    objectName: "tileDictation"
                    glyph: "\ue029" // mic
                    label: I18n.tr("Υπαγόρευση")
                    accent: true
                    active: true
                    onActivated: card.model.dictate()
                }
            }

            // 8. Tabs
            Item {
                objectName: "cardTabs"
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                Row {
                    anchors.fill: parent
                    Repeater {
                        model: ["Επόμενα βήματα", "Ιστορικό", "Σημειώσεις", "Στοιχεία"]
                        Item {
                            id: cardTab
                            required property string modelData
                            required property int index
                            objectName: "tab_" + index
                            Accessible.role: Accessible.PageTab
                            Accessible.name: I18n.tr(modelData)
                            Accessible.selected: current
                            readonly property bool current: card.model.tab === index
                            width: parent.width * (index === 0 ? 4 : 3) / 13
                            height: 44
                            MouseArea { anchors.fill: parent; onClicked: card.model.tab = parent.index }
                            Accessible.onPressAction: card.model.tab = index
                            activeFocusOnTab: true
                            Keys.onSpacePressed: card.model.tab = index
                            Keys.onReturnPressed: card.model.tab = index
                            Keys.onEnterPressed: card.model.tab = index
                            FocusRing { gap: -1; radius: 8 }
                            Text {
                                textFormat: Text.PlainText
                                anchors.fill: parent
                                anchors.bottomMargin: 3
                                text: I18n.tr(cardTab.modelData)
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: cardTab.current ? Font.Bold : Font.Normal
                                color: cardTab.current ? AppColors.text : AppColors.textMuted
                            }
                            Rectangle {
                                visible: cardTab.current
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 3
                                radius: 1.5
                                color: AppColors.accent
                            }
                        }
                    }
                }
            }

            // 9. The selected tab's body
            Rectangle {
                Layout.fillWidth: true
                height: 1
                color: AppColors.border
            }
            Item {
                id: slots
                objectName: "tabBodies"
                Layout.fillWidth: true
                Layout.preferredHeight: childrenRect.height
                NextStepsTab { objectName: "tabBody_0"; visible: card.model.tab === 0; width: parent.width; model: card.model }
                HistoryTab { objectName: "tabBody_1"; visible: card.model.tab === 1; width: parent.width; model: card.model }
                NotesTab { objectName: "tabBody_2"; visible: card.model.tab === 2; width: parent.width; model: card.model }
                Item {
                    id: detailsSlot
                    objectName: "tabBody_3"
                    visible: card.model.tab === 3
                    width: parent.width
                    height: childrenRect.height
                    // Made when the tab is selected and anew for another business; gone when left.
                    property string detailsKey: card.model.tab === 3 && card.model.shown ? card.model.businessId : ""
                    Repeater {
                        model: detailsSlot.detailsKey.length > 0 ? [detailsSlot.detailsKey] : []
                        DetailsTab { width: detailsSlot.width; cardModel: card.model; details: card.model.details() }
                    }
                }
            }
        }
    }

    // ---- The "more" menu and the report kinds ----
    Menu {
        id: moreMenu
        objectName: "cardMenu"
        background: PopupFrame {}
        // As wide as its longest shown entry: the frame's own width cut the long ones short.
        width: {
            let widest = implicitWidth
            for (let i = 0; i < count; ++i) {
                const entry = itemAt(i)
                if (entry && entry.visible)
                    widest = Math.max(widest, entry.implicitWidth + leftPadding + rightPadding)
            }
            return widest
        }
        MenuItem {
            objectName: "menuManage"
            visible: card.model.canManage
            height: visible ? implicitHeight : 0
            text: I18n.tr("Ανάθεση και ποιότητα στοιχείων")
            onTriggered: card.model.manage()
        }
        MenuItem {
            objectName: "menuReport"
            text: I18n.tr("Αναφορά λάθους…")
            onTriggered: reportKinds.open()
        }
        MenuItem {
            objectName: "menuDoNotCall"
            text: I18n.tr("Μην καλείτε (GDPR)…")
            onTriggered: card.model.askDoNotCall()
        }
        MenuItem {
            objectName: "menuErase"
            visible: card.model.canErase
            height: visible ? implicitHeight : 0
            text: I18n.tr("Διαγραφή κατόπιν αιτήματος…")
            onTriggered: card.model.askErase()
        }
    }
    DialogFrame {
        id: reportKinds
        objectName: "reportKindsDialog"
        bodyWidth: 352
        dismissOnOutside: true
        title: I18n.trf("Αναφορά λάθους: {0}", [card.model.name])
        Column {
            Layout.fillWidth: true
            Repeater {
                model: card.model.reportKinds()
                ItemDelegate {
                    required property var modelData
                    objectName: "reportKind_" + modelData.key
                    width: reportKinds.availableWidth
                    text: modelData.label
                    onClicked: {
                        reportKinds.close()
                        card.model.chooseReport(modelData.key)
                    }
                }
            }
        }
    }

    component QuickTile: Rectangle {
        id: tile
        property string glyph
        property string label
        property bool accent: false
        /** Without an action the tile is faint and does nothing. */
        property bool active: true
        signal activated()
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        height: 64
        radius: 14
        color: AppColors.tint(0.04)
        border.width: 1
        border.color: AppColors.border
        opacity: active ? 1 : 0.4
        Accessible.role: Accessible.Button
        Accessible.name: label
        MouseArea { anchors.fill: parent; onClicked: if (tile.active) tile.activated() }
        Accessible.onPressAction: if (tile.active) tile.activated()
        activeFocusOnTab: true
        Keys.onSpacePressed: if (tile.active) tile.activated()
        Keys.onReturnPressed: if (tile.active) tile.activated()
        Keys.onEnterPressed: if (tile.active) tile.activated()
        FocusRing {}
        Column {
            anchors.centerIn: parent
            width: parent.width - 4
            spacing: 4
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: tile.glyph
                font.family: Theme.iconFontFamily
                font.pixelSize: 22
                color: tile.accent ? AppColors.accent : AppColors.text
            }
            Text {
                id: tileLabel
                textFormat: Text.PlainText
                objectName: tile.objectName + "Label"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: tile.label
                font.pixelSize: 12
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                elide: Text.ElideRight
                color: AppColors.text
            }
        }
    }
}
