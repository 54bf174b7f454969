import QtQuick
import Brontavela.Widgets

// The application's mark: a rounded tile in the accent gradient with a white map, on a soft glow.
Item {
    id: mark
    required property string glyph
    implicitWidth: 44
    implicitHeight: 44

    // The accent glow is drawn as stacked rings fading outwards, so it needs no shader.
    Repeater {
        model: 6
        Rectangle {
            required property int index
            readonly property real spread: (index + 1) * 3
            x: -spread / 2
            y: 4 - spread / 2
            width: mark.width + spread
            height: mark.height + spread
            radius: 14 + spread / 2
            color: AppColors.withAlpha(AppColors.accent, 0.45 * (6 - index) / 21)
        }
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
