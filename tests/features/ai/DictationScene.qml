import QtQuick
import Brontavela.Widgets
import Brontavela.Ai

// The dictation sheet over a plain background, as the card's page hosts it.
Rectangle {
    width: 900
    height: 820
    color: AppColors.background
    DictationSheet {}
}
