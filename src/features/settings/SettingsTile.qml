import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team

// A card of the settings page that leads somewhere: an icon, a title, an optional subtitle.
TeamCard {
    id: tile
    property string glyph
    property string title
    property string subtitle
    property color glyphColor: AppColors.accent
    signal clicked()
    padding: 4

    ItemDelegate {
        objectName: tile.objectName + "Button"
        Accessible.name: tile.title
        Accessible.description: tile.subtitle
        width: parent.width
        onClicked: tile.clicked()
        contentItem: RowLayout {
            spacing: 14
            Text {
                textFormat: Text.PlainText
                text: tile.glyph
                font.family: Theme.iconFontFamily
                font.pixelSize: 24
                color: tile.glyphColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: tile.title
                    color: AppColors.text
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: tile.subtitle.length > 0
                    text: tile.subtitle
                    color: AppColors.textMuted
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            Text {
                textFormat: Text.PlainText
                text: "\ue5cc" // chevron_right
                font.family: Theme.iconFontFamily
                font.pixelSize: 22
                color: AppColors.textMuted
            }
        }
    }
}
