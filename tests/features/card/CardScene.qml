import QtQuick
import Brontavela.Widgets
import Brontavela.Card

// The business card in a side panel, as the browse page places it.
Rectangle {
    id: scene
    width: 1100
    height: 820
    color: AppColors.background
    required property BusinessCardModel cardModel
    BusinessCard {
        x: scene.width - width
        width: 440
        height: scene.height
        model: scene.cardModel
    }
}
