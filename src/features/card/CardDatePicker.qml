import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A month calendar between two dates; the help text is its title. A tapped day answers at once.
Dialog {
    id: dialog
    objectName: "cardDatePicker"
    property date first
    property date last
    property date selected
    property int shownYear: 2026
    property int shownMonth: 0
    property bool answered: false
    /** month 1..12 */
    signal chosen(int year, int month, int day)
    signal cancelled()

    /** The days as "yyyy-MM-dd", read as local calendar days. */
    function ask(initial, firstDay, lastDay, help) {
        title = help
        first = parseDay(firstDay)
        last = parseDay(lastDay)
        selected = parseDay(initial)
        shownYear = selected.getFullYear()
        shownMonth = selected.getMonth()
        answered = false
        open()
    }
    function parseDay(text) {
        const p = text.split("-")
        return new Date(Number(p[0]), Number(p[1]) - 1, Number(p[2]))
    }
    function dayKey(d) { return d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate() }
    function inRange(d) { return dayKey(d) >= dayKey(first) && dayKey(d) <= dayKey(last) }
    function moveMonth(by) {
        let m = shownMonth + by
        shownYear += Math.floor(m / 12)
        shownMonth = ((m % 12) + 12) % 12
    }

    modal: true
    anchors.centerIn: parent
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (!answered) cancelled()
    background: Rectangle {
        color: AppColors.surface
        radius: 20
        border.color: AppColors.border
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    header: Label {
        textFormat: Text.PlainText
        text: dialog.title
        padding: 20
        bottomPadding: 0
        font.pixelSize: 16
        font.weight: Font.Bold
        color: AppColors.text
    }
    contentItem: ColumnLayout {
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            IconButton {
                objectName: "datePrevMonth"
                glyph: "\ue5cb" // chevron_left
                tip: I18n.tr("Προηγούμενος μήνας")
                onClicked: dialog.moveMonth(-1)
            }
            Text {
                textFormat: Text.PlainText
                objectName: "dateMonthLabel"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: grid.locale.standaloneMonthName(dialog.shownMonth) + " " + dialog.shownYear
                color: AppColors.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            IconButton {
                objectName: "dateNextMonth"
                glyph: "\ue5cc" // chevron_right
                tip: I18n.tr("Επόμενος μήνας")
                onClicked: dialog.moveMonth(1)
            }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: grid.locale
            delegate: Text {
                textFormat: Text.PlainText
                required property string shortName
                text: shortName
                horizontalAlignment: Text.AlignHCenter
                color: AppColors.textMuted
                font.pixelSize: 12
            }
        }
        MonthGrid {
            id: grid
            objectName: "dateGrid"
            Layout.fillWidth: true
            Layout.preferredWidth: 300
            year: dialog.shownYear
            month: dialog.shownMonth
            locale: Qt.locale(I18n.intlLocale)
            delegate: Rectangle {
                required property var model
                readonly property bool usable: model.month === grid.month && dialog.inRange(model.date)
                readonly property bool isSelected: dialog.dayKey(model.date) === dialog.dayKey(dialog.selected)
                objectName: "day_" + model.year + "_" + (model.month + 1) + "_" + model.day
                Accessible.role: Accessible.Button
                Accessible.name: model.date.toLocaleDateString(grid.locale, "d MMMM yyyy")
                // The day as a date reader's tools take it, whatever the language.
                Accessible.description: model.year + "-" + String(model.month + 1).padStart(2, "0") + "-"
                                        + String(model.day).padStart(2, "0")
                implicitWidth: 40
                implicitHeight: 36
                radius: 18
                color: isSelected && usable ? AppColors.accent : "transparent"
                border.width: model.today ? 1 : 0
                border.color: AppColors.accent
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: parent.model.day
                    color: parent.isSelected && parent.usable ? AppColors.onAccent : AppColors.text
                    opacity: parent.usable ? 1 : 0.3
                    font.pixelSize: 13
                }
                TapHandler {
                    enabled: parent.usable
                    onTapped: {
                        dialog.answered = true
                        dialog.close()
                        dialog.chosen(parent.model.year, parent.model.month + 1, parent.model.day)
                    }
                }
            }
        }
    }
    footer: DialogButtonBox {
        padding: 12
        background: Item {}
        TextButton {
            objectName: "dateCancel"
            text: I18n.tr("Άκυρο")
            onClicked: dialog.close()
        }
    }
}
