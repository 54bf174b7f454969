import QtQuick
import QtQuick.Layouts
import Brontavela.Widgets

// A section heading of the one scale every screen uses: level 1 the largest, 4 a bold line of
// body size (a heading inside a small box).
Text {
    property int level: 2
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: AppColors.text
    font.family: Theme.data.fontFamily
    font.pixelSize: level <= 1 ? Theme.data.headingLarge
                  : level === 2 ? Theme.data.headingMedium
                  : level === 3 ? Theme.data.headingSmall
                  : Theme.data.bodySize
    font.weight: level >= 3 ? Font.Bold : Font.DemiBold
    // A page's section heading keeps more air above than below, so it reads with what follows.
    topPadding: level <= 2 ? Theme.data.spaceM : 0
    bottomPadding: level <= 2 ? Theme.data.spaceXs : 0
}
