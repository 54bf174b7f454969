import QtQuick
import Brontavela.Widgets
import Brontavela.Browse

// The search box over a plain background, as it sits at the top of the map.
Rectangle {
    id: scene
    required property SearchBoxModel boxModel
    width: 520
    height: 480
    color: AppColors.background

    SearchBox {
        objectName: "box"
        model: scene.boxModel
        x: 20
        y: 20
        width: 480
        height: 50
    }
}
