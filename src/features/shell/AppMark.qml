import QtQuick
import Brontavela.Widgets

// The application's mark: a rounded tile in the accent gradient with a white map, on a soft glow.
Item {
    id: mark
    required property string glyph
    implicitWidth: 44
    implicitHeight: 44

    SoftShadow {
        anchors.fill: parent
        radius: 14
        offsetY: 4
        blur: 18
        color: AppColors.withAlpha(AppColors.accent, 0.45)
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: AppColors.gradientFrom }
            GradientStop { position: 1.0; color: AppColors.gradientTo }
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: mark.glyph
            color: "white"
            font.family: Theme.iconFontFamily
            font.pixelSize: 24
        }
    }
}
