import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Shell
import Brontavela.Today

// The seller's start of the day: greeting and date, four figures, the callbacks and the day's
// appointments; a row starts the calling session there and shows the map.
Rectangle {
    id: page
    objectName: "page:TodayPage"
    color: AppColors.background
    signal navigate(string location)
    signal push(string location)
    readonly property alias model: today
    readonly property bool wide: (Window.window ? Window.window.width : width) >= 900

    TodayPageModel {
        id: today
        controller: ShellScope.maybeController
        onNavigate: location => page.navigate(location)
    }
    Component.onCompleted: today.load()

    BusyIndicator {
        objectName: "todayLoading"
        anchors.centerIn: parent
        running: visible
        visible: !today.loaded && today.errorText.length === 0
    }
    Text {
        textFormat: Text.PlainText
        objectName: "todayError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 600)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: !today.loaded && today.errorText.length > 0
        text: today.errorText
        font.family: Theme.data.fontFamily
        font.pixelSize: 15
        color: AppColors.text
    }

    component Caption: Text {
        textFormat: Text.PlainText
        font.family: Theme.data.fontFamily
        font.pixelSize: 13
        color: AppColors.textMuted
        elide: Text.ElideRight
    }

    component StartButton: GradientButton {
        objectName: "startCalls"
        implicitHeight: 46
        radius: 12
        iconGlyph: "\ue05f"
        label: I18n.tr("Ξεκίνα τις κλήσεις της ημέρας")
    }

    component IconRing: Rectangle {
        property string glyph
        property color tone
        radius: width / 2
        color: Qt.rgba(tone.r, tone.g, tone.b, 0.15)
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: parent.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: parent.width * 0.5
            color: parent.tone
        }
    }

    component Kpi: Rectangle {
        id: kpi
        property string value
        property string label
        property bool compact: false
        default property alias leading: lead.data
        implicitHeight: compact ? 76 : 92
        radius: 16
        color: AppColors.surface
        border.color: AppColors.border
        RowLayout {
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12
            Item {
                id: lead
                Layout.preferredWidth: kpi.compact ? 44 : 58
                Layout.preferredHeight: kpi.compact ? 44 : 58
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: kpi.value
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    font.family: Theme.data.fontFamily
                    font.pixelSize: kpi.compact ? 18 : 22
                    font.bold: true
                    color: AppColors.text
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: I18n.tr(kpi.label)
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 12
                    color: AppColors.textMuted
                }
            }
        }
    }

    component Panel: Rectangle {
        id: panel
        property string title
        property string subtitle
        default property alias content: body.data
        property alias action: actionSlot.data
        implicitHeight: column.implicitHeight + 32
        radius: 16
        color: AppColors.surface
        border.color: AppColors.border
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 10
            RowLayout {
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    text: panel.title
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 16
                    font.bold: true
                    color: AppColors.text
                }
                Caption { visible: panel.subtitle.length > 0; text: panel.subtitle }
                Item { Layout.fillWidth: true }
                Item { id: actionSlot; implicitWidth: childrenRect.width; implicitHeight: childrenRect.height }
            }
            ColumnLayout { id: body; Layout.fillWidth: true; spacing: 6 }
        }
    }

    component Empty: Caption {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }

    component AgendaRow: ItemDelegate {
        id: row
        required property var modelData
        required property int index
        objectName: "callback_" + modelData.businessId
        Accessible.name: modelData.name
        Accessible.description: modelData.when
        Layout.fillWidth: true
        implicitHeight: 56
        background: Rectangle { radius: 10; color: row.hovered ? AppColors.tint(0.06) : "transparent" }
        contentItem: RowLayout {
            spacing: 10
            Rectangle {
                width: 10; height: 10; radius: 5
                color: row.modelData.overdue ? "#EF4444" : AppColors.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: row.modelData.name
                    elide: Text.ElideRight
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppColors.text
                }
                Caption { Layout.fillWidth: true; text: row.modelData.detail }
            }
            ColumnLayout {
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignRight
                    text: row.modelData.when
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: row.modelData.overdue ? "#EF4444" : AppColors.text
                }
                Caption { Layout.alignment: Qt.AlignRight; text: row.modelData.phone }
            }
        }
        signal tapped(int index)
        onClicked: tapped(index)
    }

    component ApptRow: ItemDelegate {
        id: appt
        required property var modelData
        required property int index
        objectName: "appointment_" + modelData.businessId
        Accessible.name: modelData.title
        Accessible.description: modelData.time
        Layout.fillWidth: true
        implicitHeight: 56
        background: Rectangle { radius: 10; color: appt.hovered ? AppColors.tint(0.06) : "transparent" }
        contentItem: RowLayout {
            spacing: 10
            Rectangle {
                Layout.preferredWidth: 62
                Layout.preferredHeight: 40
                radius: 10
                color: AppColors.tint(0.06)
                gradient: appt.modelData.soon ? accentGradient : null
                Gradient {
                    id: accentGradient
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppColors.accent }
                    GradientStop { position: 1; color: AppColors.accent2 }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: appt.modelData.time
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 15
                    font.bold: true
                    color: appt.modelData.soon ? "white" : AppColors.text
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: appt.modelData.title
                    elide: Text.ElideRight
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppColors.text
                }
                Caption { Layout.fillWidth: true; text: appt.modelData.detail }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "countdown"
                visible: appt.modelData.soon
                text: appt.modelData.countdown
                font.family: Theme.data.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: AppColors.accent
            }
        }
        signal tapped(int index)
        onClicked: tapped(index)
    }

    Component {
        id: callbacksPanel
        Panel {
            objectName: "callbacksPanel"
            title: I18n.tr("Επανακλήσεις")
            subtitle: I18n.tr("ληγμένες πρώτα")
            Repeater { model: today.callbacks; delegate: AgendaRow { onTapped: i => today.start("callbacks", i) } }
            Empty {
                visible: today.callbacks.length === 0
                text: I18n.tr("Καμία επανάκληση για σήμερα. Ορίζονται από την κάρτα της επιχείρησης.")
            }
        }
    }
    Component {
        id: routePanel
        Panel {
            objectName: "routePanel"
            title: I18n.tr("Διαδρομή ημέρας")
            action: Button {
                objectName: "openRoutePlanner"
                text: I18n.tr("Το δρομολόγιό μου")
                icon.width: 0
                contentItem: Row {
                    spacing: 6
                    Text { textFormat: Text.PlainText; text: "\ueacd"; font.family: Theme.iconFontFamily; font.pixelSize: 18; color: AppColors.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text { textFormat: Text.PlainText; text: I18n.tr("Το δρομολόγιό μου"); font.family: Theme.data.fontFamily; font.pixelSize: 13; color: AppColors.text; anchors.verticalCenter: parent.verticalCenter }
                }
                background: Rectangle { radius: 18; color: AppColors.withAlpha(AppColors.accent, 0.16) }
                onClicked: page.push("/route-plan")
            }
            Repeater { model: today.appointments; delegate: ApptRow { onTapped: i => today.start("appointments", i) } }
            Empty {
                visible: today.appointments.length > 0
                text: I18n.tr("Η διαδρομή ανοίγει στο Google Maps με τα ραντεβού με τη σειρά της ώρας.")
            }
            Empty {
                visible: today.appointments.length === 0
                text: I18n.tr("Κανένα ραντεβού σήμερα.")
            }
        }
    }

    Flickable {
        id: flick
        objectName: "todayList"
        anchors.fill: parent
        visible: today.loaded
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        // Pull to refresh.
        onDragEnded: if (contentY < -70) today.refresh()
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 24
            y: 24
            width: flick.width - 48
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Caption { objectName: "todayDate"; Layout.fillWidth: true; text: today.dateLine; font.pixelSize: 14 }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "todayHeadline"
                        Layout.fillWidth: true
                        text: today.headline
                        wrapMode: Text.Wrap
                        font.family: Theme.data.fontFamily
                        font.pixelSize: page.wide ? 28 : 22
                        font.bold: true
                        color: AppColors.text
                    }
                }
                ToolButton {
                    objectName: "todayRefresh"
                    ToolTip.visible: hovered
                    ToolTip.text: I18n.tr("Ανανέωση")
                    Accessible.name: I18n.tr("Ανανέωση")
                    enabled: !today.refreshing
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: "\ue5d5"
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 24
                        color: AppColors.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: today.refresh()
                }
                Loader { active: page.wide && today.callbacks.length > 0; sourceComponent: StartButton { handler: function() { today.start("callbacks", 0) } } }
            }

            GridLayout {
                objectName: "todayFigures"
                Layout.fillWidth: true
                columns: page.wide ? 4 : 2
                columnSpacing: 12
                rowSpacing: 12
                Kpi {
                    objectName: "figureCalls"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    compact: !page.wide
                    value: today.callsValue
                    label: "κλήσεις σήμερα (στόχος)"
                    GoalRing {
                        objectName: "goalRing"
                        anchors.fill: parent
                        fraction: today.goalFraction
                        centreText: today.goalPercent
                    }
                }
                Kpi {
                    objectName: "figureAppointments"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    compact: !page.wide
                    value: String(today.appointments.length)
                    label: "ραντεβού"
                    IconRing { anchors.fill: parent; glyph: "\ue614"; tone: "#22C55E" }
                }
                Kpi {
                    objectName: "figureOverdue"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    compact: !page.wide
                    value: String(today.overdueCount)
                    label: "ληγμένες επανακλήσεις"
                    IconRing { anchors.fill: parent; glyph: "\ue002"; tone: "#EF4444" }
                }
                Kpi {
                    objectName: "figureClients"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    compact: !page.wide
                    value: today.clientsValue
                    label: "πελάτες αυτή την εβδομάδα"
                    IconRing { anchors.fill: parent; glyph: "\ue65f"; tone: "#F5B83D" }
                }
            }

            Loader {
                Layout.fillWidth: true
                active: !page.wide && today.callbacks.length > 0
                visible: active
                sourceComponent: StartButton { handler: function() { today.start("callbacks", 0) } }
            }

            GridLayout {
                Layout.fillWidth: true
                columns: page.wide ? 2 : 1
                columnSpacing: 16
                rowSpacing: 16
                // Wide: callbacks left, route right; narrow: the route first.
                Loader {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    sourceComponent: page.wide ? callbacksPanel : routePanel
                }
                Loader {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    sourceComponent: page.wide ? routePanel : callbacksPanel
                }
            }
        }
    }
}
