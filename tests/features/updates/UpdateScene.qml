import QtQuick
import QtQuick.Controls
import Brontavela.Widgets
import Brontavela.Updates

// The update card on a stand-in settings screen; its dialog opens over the window.
Rectangle {
    width: 900
    height: 640
    color: AppColors.background
    UpdateSection {
        objectName: "section"
        x: 40
        y: 40
        width: 420
    }
}
