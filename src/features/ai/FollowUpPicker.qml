import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// The follow-up of a dictated note: a day within a range, then, when the day's handler asks for
// it, a time of that day. A time picker closed without an answer skips the time.
DatePicker {
    id: dialog
    objectName: "followUpPicker"
    dayName: (year, month, day) => "pickerDay_" + year + "-" + month + "-" + day
    previousName: "pickerPrevious"
    nextName: "pickerNext"
    signal dayPicked(date day)
    signal timePicked(int hour, int minute)
    signal timeSkipped()

    function openAt(day, first, last) { ask(day, first, last, "") }
    /** From a dayPicked handler: the time follows, starting at hour:minute. */
    function askTime(hour, minute) { time.ask(hour, minute, I18n.tr("Ώρα")) }

    onChosen: (year, month, day) => dayPicked(new Date(year, month - 1, day))

    TimePicker {
        id: time
        hourName: "pickerHour"
        minuteName: "pickerMinute"
        okName: "pickerTimeOk"
        cancelName: "pickerTimeCancel"
        onChosen: (hour, minute) => dialog.timePicked(hour, minute)
        onCancelled: dialog.timeSkipped()
    }
}
