import QtQuick
import Brontavela.Widgets

// A section heading of the team pages.
Text {
    color: AppColors.text
    font.pixelSize: 17
    font.weight: Font.DemiBold
    topPadding: 8
    bottomPadding: 8
}
