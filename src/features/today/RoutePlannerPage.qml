import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Today

// One day's appointments of the team: tick the stops (at most 30), drag them into visiting order,
// see them on the map, save them as the own route and open driving directions four stops at a time.
Rectangle {
    id: page
    objectName: "page:RoutePlannerPage"
    color: AppColors.background
    focus: true
    readonly property ExternalLinkOpener opener: ExternalLinkOpener { objectName: "routeLinkOpener" }
    signal pop()
    readonly property alias model: planner
    readonly property real rowStep: 72

    RoutePlannerModel {
        id: planner
        onMessage: text => snack.show(text)
    }
    Component.onCompleted: planner.load()

    // Leaving with unsaved changes asks first.
    function leave() {
        if (planner.dirty)
            discard.ask(function() { planner.discardChanges(); page.pop() })
        else
            page.pop()
    }
    function chooseDay() {
        const pick = function() {
            dayPicker.ask(planner.dayText, "2020-01-01", "2100-01-01")
        }
        if (planner.dirty)
            // The edits stay until another day is really picked: a cancelled picker keeps them unsaved.
            discard.ask(pick)
        else
            pick()
    }
    function navigate(start) {
        const link = planner.directionsLink(start)
        if (link.length > 0)
            page.opener.open(link)
    }
    Keys.onEscapePressed: leave()
    Keys.onBackPressed: leave()
    Connections {
        target: page.opener
        function onFinished(link, opened) {
            if (!opened)
                snack.show(I18n.tr("Δεν ήταν δυνατό το άνοιγμα του Google Maps."))
        }
    }

    PageBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: I18n.tr("Το δρομολόγιό μου")
        backButton: true
        onBack: page.leave()
        ToolButton {
            objectName: "chooseDay"
            enabled: !planner.loading && !planner.saving
            ToolTip.visible: hovered
            ToolTip.text: I18n.tr("Επιλογή ημέρας")
            Accessible.name: I18n.tr("Επιλογή ημέρας")
            contentItem: Text {
                textFormat: Text.PlainText
                text: "\ue935"
                font.family: Theme.iconFontFamily
                font.pixelSize: 22
                color: AppColors.text
                opacity: parent.enabled ? 1 : 0.4
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: page.chooseDay()
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: visible
        visible: planner.loading
    }
    TextButton {
        objectName: "routeRetry"
        anchors.centerIn: parent
        visible: !planner.loading && planner.failed
        text: I18n.tr("Δεν ήταν δυνατή η φόρτωση. Δοκίμασε ξανά.")
        onClicked: planner.load()
    }

    Flickable {
        id: flick
        objectName: "routeList"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: !planner.loading && !planner.failed
        contentHeight: column.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(flick.width - 32, 1000)
            x: (flick.width - width) / 2
            y: 16
            spacing: 12

            Text {
                textFormat: Text.PlainText
                objectName: "routeHeadline"
                text: planner.headline
                font.family: Theme.data.fontFamily
                font.pixelSize: 20
                font.bold: true
                color: AppColors.text
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: I18n.tr("Διάλεξε τα ραντεβού της ομάδας που θα επισκεφθείς και άλλαξε τη σειρά τους. Το πλάνο αποθηκεύεται μόνο στον δικό σου λογαριασμό.")
                font.family: Theme.data.fontFamily
                font.pixelSize: 14
                color: AppColors.textMuted
            }
            Loader {
                id: mapSlot
                objectName: "routeMap"
                Layout.fillWidth: true
                Layout.preferredHeight: page.width >= 600 ? 420 : 300
                active: planner.stopCount > 0
                visible: active
                // A fresh map, with its camera worked out again, for every change of the stops.
                property string key: planner.mapKey
                onKeyChanged: if (active) { active = false; active = Qt.binding(() => planner.stopCount > 0) }
                sourceComponent: RouteMap {
                    stops: planner.markers
                    bounds: planner.stopBounds
                }
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: I18n.tr("Η γραμμή δείχνει τη σειρά των στάσεων, όχι οδική διαδρομή. Για οδηγίες οδήγησης άνοιξε το Google Maps.")
                font.family: Theme.data.fontFamily
                font.pixelSize: 13
                color: AppColors.textMuted
            }
            // A flow, not a row: on a narrow window the two buttons wrap instead of widening the page.
            Flow {
                Layout.fillWidth: true
                spacing: 12
                GradientButton {
                    objectName: "saveRoute"
                    iconGlyph: "\ue161"
                    label: I18n.tr("Αποθήκευση δρομολογίου")
                    // Nothing to save on a day without stops, unless stops were just taken off a saved route.
                    handler: planner.saving || (planner.stopCount === 0 && !planner.dirty) ? null : function() { planner.save() }
                }
                TextButton {
                    objectName: "openDirections"
                    variant: "outlined"
                    enabled: !planner.saving && planner.stopCount > 0
                    glyph: "\ue531" // directions_car
                    text: "Google Maps"
                    onClicked: page.navigate(0)
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                visible: planner.groups.length > 0
                Repeater {
                    model: planner.groups
                    delegate: TextButton {
                        required property var modelData
                        objectName: "stopGroup_" + modelData.start
                        enabled: !planner.saving
                        text: modelData.label
                        onClicked: page.navigate(modelData.start)
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "noAppointments"
                visible: planner.entryCount === 0
                text: I18n.tr("Κανένα ραντεβού αυτή την ημέρα.")
                font.family: Theme.data.fontFamily
                font.pixelSize: 14
                color: AppColors.textMuted
            }
            Item {
                id: rowsArea
                Layout.fillWidth: true
                implicitHeight: planner.entryCount * page.rowStep
                Repeater {
                    model: planner.rows
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        required property int index
                        property real dragOffset: 0
                        objectName: "stop_" + modelData.id
                        width: rowsArea.width
                        height: page.rowStep - 8
                        y: index * page.rowStep + dragOffset
                        z: handle.pressed ? 2 : 1
                        radius: 12
                        color: handle.pressed ? AppColors.surfaceHigh : AppColors.surface
                        border.color: AppColors.border
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: 8
                            CheckBox {
                                objectName: "tick_" + card.modelData.id
                                Accessible.name: card.modelData.title
                                checked: card.modelData.selected
                                enabled: !planner.saving
                                // The box shows the plan: a refused tick goes back.
                                onToggled: {
                                    planner.setTicked(card.modelData.id, checked)
                                    checked = Qt.binding(() => card.modelData.selected)
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    textFormat: Text.PlainText
                                    objectName: "stopTitle"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Layout.fillWidth: true
                                    text: card.modelData.title
                                    elide: Text.ElideRight
                                    font.family: Theme.data.fontFamily
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    color: AppColors.text
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: card.modelData.subtitle
                                    elide: Text.ElideRight
                                    font.family: Theme.data.fontFamily
                                    font.pixelSize: 13
                                    color: AppColors.textMuted
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.Button
                                Accessible.name: I18n.tr("Αλλαγή σειράς")
                                text: "\ue25d"
                                font.family: Theme.iconFontFamily
                                font.pixelSize: 24
                                color: AppColors.textMuted
                                MouseArea {
                                    id: handle
                                    objectName: "drag_" + card.modelData.id
                                    anchors.fill: parent
                                    anchors.margins: -8
                                    enabled: !planner.saving
                                    cursorShape: Qt.SizeVerCursor
                                    preventStealing: true
                                    property real startY: 0
                                    onPressed: mouse => startY = mapToItem(rowsArea, mouse.x, mouse.y).y
                                    onPositionChanged: mouse => card.dragOffset = mapToItem(rowsArea, mouse.x, mouse.y).y - startY
                                    onReleased: {
                                        const to = Math.max(0, Math.min(planner.entryCount - 1,
                                                                        card.index + Math.round(card.dragOffset / page.rowStep)))
                                        card.dragOffset = 0
                                        planner.move(card.index, to)
                                    }
                                    onCanceled: card.dragOffset = 0
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    DatePicker {
        id: dayPicker
        objectName: "dayPicker"
        gridName: "dayPickerGrid"
        previousName: "previousMonth"
        nextName: "nextMonth"
        onChosen: (year, month, day) => planner.setDay(new Date(year, month - 1, day, 12))
    }

    DialogFrame {
        id: discard
        objectName: "discardDialog"
        property var onLeave: null
        function ask(then) {
            onLeave = then
            open()
        }
        title: I18n.tr("Μη αποθηκευμένες αλλαγές")
        dismissOnOutside: true
        Text {
            textFormat: Text.PlainText
            objectName: "discardQuestion"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: I18n.tr("Θέλεις να φύγεις χωρίς αποθήκευση;")
            font.family: Theme.data.fontFamily
            font.pixelSize: 14
            color: AppColors.text
        }
        actions: [
            TextButton {
                objectName: "discardCancel"
                text: I18n.tr("Ακύρωση")
                onClicked: discard.close()
            },
            TextButton {
                objectName: "discardLeave"
                text: I18n.tr("Έξοδος")
                onClicked: {
                    const then = discard.onLeave
                    discard.onLeave = null
                    discard.close()
                    if (then)
                        then()
                }
            }
        ]
    }

    ExternalLinkDialog { opener: page.opener }
    SnackBar { id: snack }
}
