import QtQuick
import Brontavela.Widgets
import Brontavela.Team

// The installed version and build, as written in both languages.
TeamCard {
    id: section
    property string line
    padding: 16
    Text {
        textFormat: Text.PlainText
        objectName: "versionLine"
        width: parent.width
        text: section.line
        color: AppColors.text
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
}
