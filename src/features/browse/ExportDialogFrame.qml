// The ground of the export's dialogs.
import QtQuick
import Brontavela.Widgets

Rectangle {
    color: AppColors.surface
    radius: 20
    border.color: AppColors.border
}
