import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// The shared buttons in each variant, on the page and on a card's surface.
AppBackground {
    width: 980
    height: 160
    Column {
        x: 10; y: 10
        spacing: 10
        Repeater {
            model: [["page", "transparent"], ["surface", AppColors.surface]]
            Rectangle {
                id: strip
                required property var modelData
                width: 960; height: 60
                color: modelData[1]
                Flow {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 10
                    Repeater {
                        model: ["text", "outlined", "tonal", "filled", "danger"]
                        TextButton {
                            required property string modelData
                            objectName: strip.modelData[0] + ":" + modelData
                            variant: modelData
                            glyph: "\ue161"
                            text: I18n.tr("Αποθήκευση")
                        }
                    }
                    IconButton {
                        objectName: strip.modelData[0] + ":icon"
                        glyph: "\ue5d5"
                        tip: I18n.tr("Ανανέωση")
                    }
                    IconButton {
                        objectName: strip.modelData[0] + ":filled icon"
                        filled: true
                        glyph: "\ue163"
                        tip: I18n.tr("Αποστολή")
                    }
                }
            }
        }
    }
}
