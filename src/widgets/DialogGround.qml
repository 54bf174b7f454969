import QtQuick
import Brontavela.Widgets

// The card a dialog is drawn on, the same for a dialog over the window and one inside its page.
Rectangle {
    color: Theme.data.dialog
    radius: Theme.data.dialogRadius
    border.color: AppColors.border
}
