import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Card

// The deal's stage and value; every change is saved through the card.
RowLayout {
    id: deal
    objectName: "dealSection"
    required property CardCalls calls
    Layout.fillWidth: true
    spacing: 8

    ColumnLayout {
        Layout.fillWidth: true
        Layout.preferredWidth: 3
        spacing: 2
        Text {
            textFormat: Text.PlainText
            text: I18n.tr("Στάδιο")
            color: AppColors.textMuted
            font.pixelSize: 11
        }
        ComboBox {
            id: stage
            objectName: "dealStage"
            Layout.fillWidth: true
            model: deal.calls.stageLabels
            currentIndex: deal.calls.stageIndex
            onActivated: index => deal.calls.chooseStage(index)
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.preferredWidth: 2
        spacing: 2
        Text {
            textFormat: Text.PlainText
            text: I18n.tr("Αξία €")
            color: AppColors.textMuted
            font.pixelSize: 11
        }
        TextField {
            id: value
            objectName: "dealValue"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            text: deal.calls.dealValueText
            color: AppColors.text
            onTextEdited: deal.calls.dealValueText = text
            onAccepted: deal.calls.saveValue()
        }
    }
    IconButton {
        objectName: "dealSaveValue"
        Layout.alignment: Qt.AlignBottom
        glyph: "\ue161" // save
        tip: I18n.tr("Αποθήκευση αξίας")
        onClicked: deal.calls.saveValue()
    }
}
