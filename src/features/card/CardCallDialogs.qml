import QtQuick
import QtQuick.Controls
import Brontavela.Widgets
import Brontavela.Card

// The dialogs behind the card's call flow and next steps: the call outcome, the date and time
// pickers and the calendar file's save dialog. Each answers its CardCalls.
Item {
    id: host
    required property BusinessCardModel model
    readonly property CardCalls calls: model.calls
    readonly property alias outcomeDialog: outcome
    readonly property alias datePicker: datePicker
    readonly property alias timePicker: timePicker

    FileSaver { id: saver; objectName: "cardFileSaver" }
    SaveFileDialog { saver: saver }
    Component.onCompleted: host.calls.saver = saver

    CallOutcomeDialog {
        id: outcome
        parent: Overlay.overlay
        calls: host.calls
        onDictate: host.model.dictate()
    }
    DatePicker {
        id: datePicker
        objectName: "cardDatePicker"
        gridName: "dateGrid"
        dayName: (year, month, day) => "day_" + year + "_" + month + "_" + day
        onChosen: (year, month, day) => host.calls.chooseDay(year, month, day)
        onCancelled: host.calls.cancelPicker()
    }
    TimePicker {
        id: timePicker
        objectName: "cardTimePicker"
        onChosen: (hour, minute) => host.calls.chooseTime(hour, minute)
        onCancelled: host.calls.cancelPicker()
    }
    Connections {
        target: host.calls
        function onOutcomeRequested(name) { outcome.ask(name) }
        function onDateRequested(initial, first, last, help) { datePicker.ask(initial, first, last, help) }
        function onTimeRequested(hour, minute, help) { timePicker.ask(hour, minute, help) }
    }
}
