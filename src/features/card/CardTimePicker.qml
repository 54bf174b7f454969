import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// Hour and minute for the appointment; the help text is its title.
Dialog {
    id: dialog
    objectName: "cardTimePicker"
    property bool answered: false
    signal chosen(int hour, int minute)
    signal cancelled()

    function ask(hour, minute, help) {
        title = help
        hours.value = hour
        minutes.value = minute
        answered = false
        open()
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
    contentItem: RowLayout {
        spacing: 10
        SpinBox {
            id: hours
            objectName: "timeHour"
            from: 0
            to: 23
            editable: true
            textFromValue: (v) => (v < 10 ? "0" : "") + v
            Accessible.name: I18n.tr("Ώρα")
        }
        Text {
            text: ":"
            color: AppColors.text
            font.pixelSize: 20
        }
        SpinBox {
            id: minutes
            objectName: "timeMinute"
            from: 0
            to: 59
            stepSize: 5
            editable: true
            textFromValue: (v) => (v < 10 ? "0" : "") + v
            Accessible.name: I18n.tr("Λεπτά")
        }
    }
    footer: DialogButtonBox {
        padding: 12
        background: Item {}
        TextButton {
            objectName: "timeCancel"
            text: I18n.tr("Άκυρο")
            onClicked: dialog.close()
        }
        TextButton {
            objectName: "timeOk"
            variant: "filled"
            text: I18n.tr("Εντάξει")
            onClicked: {
                dialog.answered = true
                dialog.close()
                dialog.chosen(hours.value, minutes.value)
            }
        }
    }
}
