import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A page's top bar: a back button on a pushed page, the title (a subtitle under it where the page
// has one), then the page's own actions at the right.
Rectangle {
    id: bar
    property string title
    property string subtitle
    property color subtitleColor: AppColors.textMuted
    property bool backButton: false
    // A page that closes rather than goes back changes the glyph and the name read out.
    property string backGlyph: "\ue5c4"
    property string backName: I18n.tr("Πίσω")
    property string backObjectName: "backButton"
    default property alias actions: actionRow.data
    signal back()

    implicitHeight: Math.max(Theme.data.barHeight, titles.implicitHeight + 2 * Theme.data.spaceS)
    color: Theme.data.appBarBackground

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.backButton ? Theme.data.spaceXs : Theme.data.spaceL
        anchors.rightMargin: Theme.data.spaceM
        spacing: Theme.data.spaceXs
        IconButton {
            // Named only while shown, so a search by name finds the back button of the page on top.
            objectName: bar.backButton ? bar.backObjectName : ""
            visible: bar.backButton
            glyph: bar.backGlyph
            tip: bar.backName
            glyphColor: Theme.data.appBarForeground
            onClicked: bar.back()
        }
        ColumnLayout {
            id: titles
            Layout.fillWidth: true
            Layout.leftMargin: bar.backButton ? Theme.data.spaceXs : 0
            spacing: 2
            Text {
                textFormat: Text.PlainText
                objectName: "pageTitle"
                Layout.fillWidth: true
                text: bar.title
                elide: Text.ElideRight
                font.family: Theme.data.fontFamily
                font.pixelSize: Theme.data.appBarTitleSize
                font.weight: Theme.data.appBarTitleWeight
                color: Theme.data.appBarForeground
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: bar.subtitle.length > 0
                text: bar.subtitle
                elide: Text.ElideRight
                font.family: Theme.data.fontFamily
                font.pixelSize: Theme.data.captionSize
                color: bar.subtitleColor
            }
        }
        RowLayout {
            id: actionRow
            spacing: Theme.data.spaceXs
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.data.divider
    }
}
