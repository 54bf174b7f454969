import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Card

// "Ιστορικό": the business's calls and status changes as a timeline, loaded each time the tab opens.
ColumnLayout {
    id: tab
    required property BusinessCardModel model
    readonly property CardCalls calls: model.calls
    spacing: 0

    onVisibleChanged: if (visible) calls.loadHistory()
    Component.onCompleted: if (visible) calls.loadHistory()

    ProgressBar {
        objectName: "historyLoading"
        visible: tab.calls.historyLoading
        Layout.fillWidth: true
        indeterminate: true
    }
    Text {
        textFormat: Text.PlainText
        objectName: "historyEmpty"
        visible: !tab.calls.historyLoading && tab.calls.history.length === 0
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: I18n.tr("Καμία κλήση ή αλλαγή ακόμα.")
        color: AppColors.textMuted
        font.pixelSize: 13
    }
    Repeater {
        model: tab.calls.historyLoading ? [] : tab.calls.history
        RowLayout {
            id: historyRow
            required property var modelData
            required property int index
            objectName: "historyRow_" + index
            Layout.fillWidth: true
            spacing: 12
            Item {
                Layout.fillHeight: true
                Layout.preferredWidth: 24
                Rectangle {
                    id: marker
                    width: 24
                    height: 24
                    radius: 12
                    color: historyRow.modelData.call ? AppColors.withAlpha("#22C55E", 0.16) : AppColors.withAlpha(AppColors.accent, 0.16)
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: historyRow.modelData.call ? "\ue0b0" : "\ue153" // call, flag
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 14
                        color: historyRow.modelData.call ? "#22C55E" : AppColors.accent
                    }
                }
                Rectangle {
                    visible: historyRow.index < tab.calls.history.length - 1
                    x: 11
                    anchors.top: marker.bottom
                    anchors.bottom: parent.bottom
                    width: 2
                    color: AppColors.border
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 14
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: historyRow.modelData.title
                    color: AppColors.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: historyRow.modelData.line
                    color: AppColors.textMuted
                    font.pixelSize: 12
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: historyRow.modelData.note.length > 0
                    text: historyRow.modelData.note
                    color: AppColors.text
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
