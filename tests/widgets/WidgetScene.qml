import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// Every shared component once, built a single time: the test switches settings underneath it.
AppBackground {
    width: 420
    height: 300

    Glass {
        objectName: "glass"
        x: 20; y: 20
        width: 380; height: 150
        radius: 20
        padding: 16
        Column {
            spacing: 10
            Text {
                objectName: "glassTitle"
                text: I18n.tr("Ρυθμίσεις")
                color: AppColors.text
                font.pixelSize: 18
                font.bold: true
            }
            Text {
                objectName: "glassLine"
                text: I18n.trf("{0} από {1}", [3, 12]) + " · " + I18n.tr("Εστίαση")
                color: AppColors.textMuted
                font.pixelSize: 14
            }
            Row {
                spacing: 14
                StatusBadge { objectName: "badgeOpen"; status: "open" }
                StatusBadge { objectName: "badgeClient"; status: "client"; isNew: true }
                StatusBadge { objectName: "badgeRejected"; status: "rejected" }
                Text {
                    objectName: "categoryIcon"
                    text: Statuses.categoryGlyph("Φούρνος", "Εστίαση")
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 24
                    color: AppColors.accent
                }
            }
        }
    }

    // A stock control: its colours come from the style, which the background hands the theme.
    Label {
        objectName: "styledLabel"
        x: 20; y: 260
        text: I18n.tr("Φόρτωση…")
    }

    Text {
        objectName: "settingsProbe"
        visible: false
        text: AppSettings.palette + "/" + AppSettings.light + "/" + AppSettings.lang + "/" + I18n.lang
    }

    GradientButton {
        objectName: "saveButton"
        x: 20; y: 200
        width: 180; height: 44
        label: I18n.tr("Αποθήκευση")
        handler: function() { pressCount += 1 }
        property int pressCount: 0
    }
    GradientButton {
        objectName: "inertButton"
        x: 220; y: 200
        width: 180; height: 44
        label: I18n.tr("Άκυρο")
    }

    FileSaver { id: fileSaver; objectName: "fileSaver" }
    SaveFileDialog { objectName: "saveFileDialog"; saver: fileSaver }
}
