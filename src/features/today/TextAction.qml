import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A flat text button of a dialog's footer, readable on both themes.
Button {
    id: action
    property bool accent: false
    flat: true
    contentItem: Text {
        textFormat: Text.PlainText
        text: action.text
        font.family: Theme.data.fontFamily
        font.pixelSize: 14
        font.weight: action.accent ? Font.DemiBold : Font.Normal
        color: action.accent ? AppColors.accent : AppColors.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
