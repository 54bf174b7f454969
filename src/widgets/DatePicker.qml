import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets

// A month calendar between two calendar days, in the interface's language; the title is the help
// text. A tapped day answers at once and closes the picker; any other way of closing is a cancel.
// The month steps stop at the months of the range.
DialogFrame {
    id: picker
    objectName: "datePicker"
    property date first: new Date(2020, 0, 1)
    property date last: new Date(2100, 0, 1)
    property date selected: new Date()
    property int shownYear: selected.getFullYear()
    property int shownMonth: selected.getMonth()
    property bool answered: false
    /** The object names the screens' tests find the parts by; month 1..12. */
    property var dayName: (year, month, day) => "day_" + year + "-" + month + "-" + day
    property string gridName: "datePickerGrid"
    property string previousName: "datePrevMonth"
    property string nextName: "dateNextMonth"
    property string cancelName: "dateCancel"
    // Qt 6.4's linter has no description of the locale type (QLocale), so it cannot check the
    // lines that set or read a locale; they carry its comment.
    locale: Qt.locale(I18n.intlLocale) // qmllint disable type
    /** month 1..12 */
    signal chosen(int year, int month, int day)
    signal cancelled()

    /** Days as Date or as "yyyy-MM-dd", read as local calendar days; help becomes the title. */
    function ask(initial, firstDay, lastDay, help) {
        title = help || ""
        first = asDay(firstDay)
        last = asDay(lastDay)
        selected = asDay(initial)
        shownYear = selected.getFullYear()
        shownMonth = selected.getMonth()
        answered = false
        open()
    }
    function asDay(value) {
        if (typeof value === "string") {
            const p = value.split("-")
            return new Date(Number(p[0]), Number(p[1]) - 1, Number(p[2]))
        }
        return new Date(value.getFullYear(), value.getMonth(), value.getDate())
    }
    function dayKey(d) { return d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate() }
    function inRange(d) { return dayKey(d) >= dayKey(first) && dayKey(d) <= dayKey(last) }
    function monthKey(year, month) { return year * 12 + month }
    readonly property bool canGoBack: monthKey(shownYear, shownMonth) > monthKey(first.getFullYear(), first.getMonth())
    readonly property bool canGoOn: monthKey(shownYear, shownMonth) < monthKey(last.getFullYear(), last.getMonth())
    function moveMonth(by) {
        if ((by < 0 && !canGoBack) || (by > 0 && !canGoOn))
            return
        const m = shownMonth + by
        shownYear += Math.floor(m / 12)
        shownMonth = ((m % 12) + 12) % 12
    }
    function choose(year, month, day) {
        answered = true
        close()
        chosen(year, month, day)
    }

    bodyWidth: 7 * (Theme.data.pickerCell + Theme.data.spaceXs)
    bodySpacing: Theme.data.spaceS
    dismissOnOutside: true
    onClosed: if (!answered) cancelled()

    RowLayout {
        Layout.fillWidth: true
        MonthStep {
            objectName: picker.previousName
            glyph: "\ue5cb" // chevron_left
            tip: I18n.tr("Προηγούμενος μήνας")
            enabled: picker.canGoBack
            onClicked: picker.moveMonth(-1)
        }
        Text {
            objectName: "dateMonthLabel"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            text: picker.locale.standaloneMonthName(picker.shownMonth, Locale.LongFormat) + " " + picker.shownYear // qmllint disable type
            font.family: Theme.data.fontFamily
            font.pixelSize: Theme.data.headingSmall
            font.bold: true
            color: AppColors.text
        }
        MonthStep {
            objectName: picker.nextName
            glyph: "\ue5cc" // chevron_right
            tip: I18n.tr("Επόμενος μήνας")
            enabled: picker.canGoOn
            onClicked: picker.moveMonth(1)
        }
    }
    DayOfWeekRow {
        Layout.fillWidth: true
        locale: picker.locale // qmllint disable type
        delegate: Text {
            required property string shortName
            textFormat: Text.PlainText
            text: shortName
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.data.fontFamily
            font.pixelSize: Theme.data.captionSize
            color: AppColors.textMuted
        }
    }
    MonthGrid {
        id: grid
        objectName: picker.gridName
        Layout.fillWidth: true
        year: picker.shownYear
        month: picker.shownMonth
        locale: picker.locale // qmllint disable type
        delegate: Rectangle {
            id: cell
            required property var model
            readonly property date day: new Date(model.year, model.month, model.day)
            readonly property bool usable: model.month === grid.month && picker.inRange(day)
            readonly property bool isSelected: usable && picker.dayKey(day) === picker.dayKey(picker.selected)
            objectName: picker.dayName(model.year, model.month + 1, model.day)
            Accessible.role: Accessible.Button
            Accessible.name: day.toLocaleDateString(picker.locale, "d MMMM yyyy")
            // The day as a date reader's tools take it, whatever the language.
            Accessible.description: model.year + "-" + String(model.month + 1).padStart(2, "0") + "-"
                                    + String(model.day).padStart(2, "0")
            Accessible.onPressAction: if (usable) picker.choose(model.year, model.month + 1, model.day)
            implicitWidth: Theme.data.pickerCell
            implicitHeight: Theme.data.pickerCell
            radius: height / 2
            color: isSelected ? AppColors.accent : "transparent"
            border.width: model.today ? 1 : 0
            border.color: AppColors.accent
            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: cell.model.day
                color: cell.isSelected ? AppColors.onAccent : AppColors.text
                opacity: cell.usable ? 1 : 0.3
                font.family: Theme.data.fontFamily
                font.pixelSize: Theme.data.bodySize
            }
            TapHandler {
                enabled: cell.usable
                onTapped: picker.choose(cell.model.year, cell.model.month + 1, cell.model.day)
            }
        }
    }

    actions: [
        Button {
            objectName: picker.cancelName
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: AppColors.text // readable over the frame in both themes, wherever it opens
            text: I18n.tr("Άκυρο")
            onClicked: picker.close()
        }
    ]

    component MonthStep: ToolButton {
        id: step
        property string glyph
        property string tip
        Accessible.name: tip
        ToolTip.delay: 700
        ToolTip.visible: hovered
        ToolTip.text: tip
        contentItem: Text {
            textFormat: Text.PlainText
            text: step.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: Theme.data.iconSize
            color: AppColors.text
            opacity: step.enabled ? 1 : 0.3
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
