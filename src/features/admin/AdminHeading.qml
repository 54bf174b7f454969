import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// A section heading inside the management sheet and the dialogs of these pages.
Text {
    Layout.fillWidth: true
    color: AppColors.text
    font.pixelSize: 16
    font.weight: Font.DemiBold
    topPadding: 12
    bottomPadding: 4
    wrapMode: Text.Wrap
}
