import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A day of a month grid within a range, then, when asked, a time of that day.
Dialog {
    id: dialog
    objectName: "followUpPicker"
    property date selected: new Date()
    property date firstDay: new Date()
    property date lastDay: new Date()
    property int shownYear: selected.getFullYear()
    property int shownMonth: selected.getMonth()
    /** The time step is shown instead of the grid. */
    property bool timeStep: false
    signal dayPicked(date day)
    signal timePicked(int hour, int minute)
    signal timeSkipped()

    function openAt(day, first, last) {
        firstDay = first
        lastDay = last
        selected = day
        shownYear = day.getFullYear()
        shownMonth = day.getMonth()
        timeStep = false
        open()
    }
    /** From a dayPicked handler: the time step follows, starting at hour:minute. */
    function askTime(hour, minute) {
        hours.value = hour
        minutes.value = minute
        timeStep = true
    }
    function step(months) {
        const next = new Date(shownYear, shownMonth + months, 1)
        const lastMonth = new Date(lastDay.getFullYear(), lastDay.getMonth(), 1)
        const firstMonth = new Date(firstDay.getFullYear(), firstDay.getMonth(), 1)
        if (next < firstMonth || next > lastMonth)
            return
        shownYear = next.getFullYear()
        shownMonth = next.getMonth()
    }
    function sameDay(a, b) {
        return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
    }

    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    padding: 16
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onRejected: if (timeStep) timeSkipped()
    background: Rectangle { color: AppColors.surface; radius: 16; border.color: AppColors.border }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    contentItem: StackLayout {
        currentIndex: dialog.timeStep ? 1 : 0
        implicitWidth: 320
        ColumnLayout {
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                ToolButton { objectName: "pickerPrevious"; text: "‹"; font.pixelSize: 20; onClicked: dialog.step(-1) }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Qt.locale(I18n.intlLocale).standaloneMonthName(dialog.shownMonth, Locale.LongFormat) + " " + dialog.shownYear
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.bold: true
                    color: AppColors.text
                }
                ToolButton { objectName: "pickerNext"; text: "›"; font.pixelSize: 20; onClicked: dialog.step(1) }
            }
            DayOfWeekRow {
                Layout.fillWidth: true
                locale: Qt.locale(I18n.intlLocale)
                delegate: Text {
                    textFormat: Text.PlainText
                    required property string shortName
                    text: shortName
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: AppColors.textMuted
                }
            }
            MonthGrid {
                Layout.fillWidth: true
                implicitWidth: 300
                month: dialog.shownMonth
                year: dialog.shownYear
                locale: Qt.locale(I18n.intlLocale)
                delegate: Rectangle {
                    id: cell
                    required property var model
                    readonly property date day: new Date(model.year, model.month, model.day)
                    readonly property bool inRange: day >= new Date(dialog.firstDay.getFullYear(), dialog.firstDay.getMonth(), dialog.firstDay.getDate())
                                                    && day <= dialog.lastDay
                    readonly property bool isSelected: dialog.sameDay(day, dialog.selected)
                    objectName: "pickerDay_" + model.year + "-" + (model.month + 1) + "-" + model.day
                    implicitWidth: 36
                    implicitHeight: 36
                    radius: 18
                    color: isSelected ? AppColors.accent : "transparent"
                    opacity: model.month === dialog.shownMonth && inRange ? 1 : 0.35
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: cell.model.day
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        color: cell.isSelected ? "white" : AppColors.text
                    }
                    TapHandler {
                        enabled: cell.inRange
                        onTapped: {
                            // A handler that asks for the time keeps the dialog open on its time step.
                            dialog.dayPicked(cell.day)
                            if (!dialog.timeStep)
                                dialog.close()
                        }
                    }
                }
            }
        }
        ColumnLayout {
            spacing: 12
            Text {
                text: I18n.tr("Ώρα")
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: AppColors.text
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                SpinBox { id: hours; objectName: "pickerHour"; from: 0; to: 23; editable: true }
                Text { text: ":"; font.pixelSize: 20; color: AppColors.text }
                SpinBox { id: minutes; objectName: "pickerMinute"; from: 0; to: 59; stepSize: 5; editable: true }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "pickerTimeCancel"
                    flat: true
                    text: I18n.tr("Άκυρο")
                    onClicked: dialog.reject()
                }
                Button {
                    objectName: "pickerTimeOk"
                    flat: true
                    text: I18n.tr("Εντάξει")
                    onClicked: {
                        dialog.close()
                        dialog.timePicked(hours.value, minutes.value)
                    }
                }
            }
        }
    }
}
