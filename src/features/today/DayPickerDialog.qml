import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// Picks one day of a month grid, from 1 January 2020 to 1 January 2100.
Dialog {
    id: dialog
    objectName: "dayPicker"
    property date selected: new Date()
    property int shownYear: selected.getFullYear()
    property int shownMonth: selected.getMonth()
    readonly property date firstDay: new Date(2020, 0, 1)
    readonly property date lastDay: new Date(2100, 0, 1)
    signal picked(int year, int month, int day)
    modal: true
    anchors.centerIn: parent
    padding: 16
    function openAt(day) {
        selected = day
        shownYear = day.getFullYear()
        shownMonth = day.getMonth()
        open()
    }
    function step(months) {
        const next = new Date(shownYear, shownMonth + months, 1)
        if (next < new Date(2020, 0, 1) || next > lastDay)
            return
        shownYear = next.getFullYear()
        shownMonth = next.getMonth()
    }
    background: Rectangle { color: AppColors.surface; radius: 16; border.color: AppColors.border }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    contentItem: ColumnLayout {
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            ToolButton { objectName: "previousMonth"; text: "‹"; font.pixelSize: 20; onClicked: dialog.step(-1) }
            Text {
                textFormat: Text.PlainText
                objectName: "shownMonth"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: new Date(dialog.shownYear, dialog.shownMonth, 1).toLocaleDateString(Qt.locale(I18n.intlLocale), "LLLL yyyy")
                font.family: Theme.data.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: AppColors.text
            }
            ToolButton { objectName: "nextMonth"; text: "›"; font.pixelSize: 20; onClicked: dialog.step(1) }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: Qt.locale(I18n.intlLocale)
            delegate: Text {
                textFormat: Text.PlainText
                required property string shortName
                text: shortName
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.data.fontFamily
                font.pixelSize: 12
                color: AppColors.textMuted
            }
        }
        MonthGrid {
            id: grid
            objectName: "dayPickerGrid"
            Layout.fillWidth: true
            implicitWidth: 300
            month: dialog.shownMonth
            year: dialog.shownYear
            locale: Qt.locale(I18n.intlLocale)
            delegate: Rectangle {
                id: cell
                required property var model
                readonly property bool inRange: model.date >= dialog.firstDay && model.date <= dialog.lastDay
                readonly property bool isSelected: model.date.getFullYear() === dialog.selected.getFullYear()
                                                   && model.date.getMonth() === dialog.selected.getMonth()
                                                   && model.date.getDate() === dialog.selected.getDate()
                objectName: "day_" + model.year + "-" + (model.month + 1) + "-" + model.day
                implicitHeight: 36
                radius: 18
                color: isSelected ? AppColors.accent : "transparent"
                opacity: model.month === dialog.shownMonth && inRange ? 1 : 0.35
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: cell.model.day
                    font.family: Theme.data.fontFamily
                    font.pixelSize: 14
                    color: cell.isSelected ? AppColors.onAccent : AppColors.text
                }
                TapHandler {
                    enabled: cell.inRange
                    onTapped: {
                        dialog.picked(cell.model.year, cell.model.month + 1, cell.model.day)
                        dialog.close()
                    }
                }
            }
        }
    }
    footer: DialogButtonBox {
        TextButton {
            text: I18n.tr("Άκυρο")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        background: Item {}
    }
}
