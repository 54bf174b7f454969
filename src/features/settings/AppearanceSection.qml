import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team
import Brontavela.Settings

// Theme, language and palette of this installation. Every choice goes through AppSettings, whose
// new revision rebuilds the interface, so the card always shows the current values.
TeamCard {
    id: section
    objectName: "appearanceSection"
    padding: 16

    component Segment: AbstractButton {
        id: segment
        property string glyph: ""
        property bool selected: false
        implicitHeight: 36
        implicitWidth: segmentRow.implicitWidth + 28
        background: Rectangle {
            radius: 18
            color: segment.selected ? AppColors.accent : "transparent"
            border.width: 1
            border.color: segment.selected ? AppColors.accent : AppColors.tint(0.16)
        }
        contentItem: Item {
            Row {
                id: segmentRow
                anchors.centerIn: parent
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    visible: segment.glyph.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: segment.glyph
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 18
                    color: segment.selected ? AppColors.onAccent : AppColors.textMuted
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: segment.text
                    font.pixelSize: 14
                    color: segment.selected ? AppColors.onAccent : AppColors.text
                }
            }
        }
    }
    component Labeled: ColumnLayout {
        property alias label: caption.text
        spacing: 6
        Text {
            textFormat: Text.PlainText
            id: caption
            color: AppColors.textMuted
            font.pixelSize: 12
        }
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: I18n.tr("Εμφάνιση και γλώσσα")
        color: AppColors.text
        font.pixelSize: 16
        font.weight: Font.DemiBold
    }
    Text {
        textFormat: Text.PlainText
        width: parent.width
        bottomPadding: 12
        text: I18n.tr("Ισχύουν μόνο για εσάς, σε αυτή τη συσκευή.")
        color: AppColors.textMuted
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    Flow {
        width: parent.width
        spacing: 24
        Labeled {
            label: I18n.tr("Θέμα")
            Row {
                spacing: 4
                Segment {
                    objectName: "themeDark"
                    glyph: "\ue51c"
                    text: I18n.tr("Σκούρο")
                    selected: !AppSettings.light
                    onClicked: AppSettings.updateFrom({ light: false })
                }
                Segment {
                    objectName: "themeLight"
                    glyph: "\ue518"
                    text: I18n.tr("Φωτεινό")
                    selected: AppSettings.light
                    onClicked: AppSettings.updateFrom({ light: true })
                }
            }
        }
        Labeled {
            label: I18n.tr("Γλώσσα")
            Row {
                spacing: 4
                Repeater {
                    model: AppearanceChoices.languages()
                    Segment {
                        required property var modelData
                        objectName: "lang_" + modelData.code
                        text: modelData.label
                        selected: AppSettings.lang === modelData.code
                        onClicked: AppSettings.updateFrom({ lang: modelData.code })
                    }
                }
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        width: parent.width
        topPadding: 16
        bottomPadding: 6
        text: I18n.tr("Χρώμα")
        color: AppColors.textMuted
        font.pixelSize: 12
    }
    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: AppearanceChoices.palettes()
            Rectangle {
                id: swatch
                required property var modelData
                readonly property bool selected: AppSettings.palette === modelData.name
                objectName: "swatch_" + modelData.name
                width: swatchRow.implicitWidth + 24
                height: 38
                radius: 19
                color: selected ? AppColors.withAlpha(modelData.first, 0.14) : "transparent"
                border.width: selected ? 1.5 : 1
                border.color: selected ? modelData.first : AppColors.tint(0.08)
                Behavior on color { ColorAnimation { duration: 200 } }
                Behavior on border.color { ColorAnimation { duration: 200 } }
                Row {
                    id: swatchRow
                    anchors.centerIn: parent
                    spacing: 8
                    Rectangle {
                        width: 22
                        height: 22
                        radius: 11
                        anchors.verticalCenter: parent.verticalCenter
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0.0; color: swatch.modelData.first }
                            GradientStop { position: 1.0; color: swatch.modelData.second }
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            visible: swatch.selected
                            text: "\ue5ca" // check
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 14
                            color: "white"
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.tr(swatch.modelData.label)
                        color: AppColors.text
                        font.pixelSize: 14
                    }
                }
                TapHandler { onTapped: AppSettings.updateFrom({ palette: swatch.modelData.name }) }
            }
        }
    }
}
