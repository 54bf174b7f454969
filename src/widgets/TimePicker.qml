import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets

// Hour and minute, the minutes in steps of five; the title is the help text. "Εντάξει" or Enter
// answers; any other way of closing is a cancel.
DialogFrame {
    id: picker
    objectName: "timePicker"
    property bool answered: false
    /** The object names the screens' tests find the parts by. */
    property string hourName: "timeHour"
    property string minuteName: "timeMinute"
    property string okName: "timeOk"
    property string cancelName: "timeCancel"
    readonly property int hour: hours.value
    readonly property int minute: minutes.value
    signal chosen(int hour, int minute)
    signal cancelled()

    function ask(hour, minute, help) {
        title = help || ""
        hours.value = hour
        minutes.value = minute
        answered = false
        open()
    }

    bodyWidth: implicitBodyWidth
    readonly property real implicitBodyWidth: row.implicitWidth
    dismissOnOutside: true
    acceptOnEnter: true
    onOpened: hours.forceActiveFocus()
    onAccepted: {
        // A spin box takes its typed digits as its value only when its field finishes editing
        // (the focus leaving it). Enter accepts the dialog while the field still has the focus,
        // so what is typed there is taken here, before the answer is read.
        takeTyped(hours)
        takeTyped(minutes)
        answered = true
        chosen(hours.value, minutes.value)
    }
    function takeTyped(box) {
        let typed = NaN
        try {
            typed = box.valueFromText(box.contentItem.text, box.locale)
        } catch (error) {
            // Nothing readable is typed (an emptied field): the value stays.
        }
        if (!isNaN(typed))
            box.value = Math.max(box.from, Math.min(box.to, Math.round(typed)))
    }
    onClosed: if (!answered) cancelled()

    RowLayout {
        id: row
        Layout.alignment: Qt.AlignHCenter
        spacing: Theme.data.spaceM
        SpinBox {
            id: hours
            objectName: picker.hourName
            from: 0
            to: 23
            editable: true
            textFromValue: v => (v < 10 ? "0" : "") + v
            Accessible.name: I18n.tr("Ώρα")
        }
        Text {
            textFormat: Text.PlainText
            text: ":"
            color: AppColors.text
            font.family: Theme.data.fontFamily
            font.pixelSize: Theme.data.headingMedium
        }
        SpinBox {
            id: minutes
            objectName: picker.minuteName
            from: 0
            to: 59
            stepSize: 5
            editable: true
            textFromValue: v => (v < 10 ? "0" : "") + v
            Accessible.name: I18n.tr("Λεπτά")
        }
    }

    actions: [
        Button {
            objectName: picker.cancelName
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: AppColors.text // readable over the frame in both themes, wherever it opens
            text: I18n.tr("Άκυρο")
            onClicked: picker.reject()
        },
        Button {
            objectName: picker.okName
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: AppColors.text // readable over the frame in both themes, wherever it opens
            text: I18n.tr("Εντάξει")
            onClicked: picker.accept()
        }
    ]
}
