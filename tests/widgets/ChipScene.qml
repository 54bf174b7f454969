import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// The shared chip, chip group and toggle, each wired to counters the test reads.
AppBackground {
    width: 480
    height: 360

    Column {
        x: 16; y: 16
        spacing: 12

        Chip {
            objectName: "clearable"
            property int clicks: 0
            property int clears: 0
            text: I18n.tr("Περιοχή")
            glass: true
            active: true
            glyph: "\ue55f"
            clearable: true
            onClicked: clicks += 1
            onCleared: clears += 1
        }
        Row {
            spacing: 8
            Chip { objectName: "glassDot"; glass: true; dot: "#22C55E"; text: I18n.tr("Συνδεδεμένο") }
            Chip { objectName: "plainDot"; dot: "#22C55E"; text: I18n.tr("Συνδεδεμένο") }
        }

        ChipGroup {
            id: single
            objectName: "single"
            width: 440
            property string status: "b"
            property var picks: []
            prefix: "single:"
            exclusive: true
            choices: ["a", "b", "c"].map(n => ({ name: n, label: n.toUpperCase(), chosen: n === status }))
            onPicked: (name, chosen) => { picks = picks.concat([name + "=" + chosen]); status = name }
        }

        ChipGroup {
            objectName: "several"
            width: 440
            property var picks: []
            prefix: "several:"
            // The owner here does not take the pick, so the chips must keep showing its choices.
            choices: [{ name: "x", chosen: true }, { name: "y", chosen: false }]
            onPicked: (name, chosen) => picks = picks.concat([name + "=" + chosen])
        }

        // A status chip on a row that opens on a press.
        Rectangle {
            objectName: "row"
            property int presses: 0
            width: 300; height: 40
            color: AppColors.surface
            MouseArea { anchors.fill: parent; onClicked: parent.presses += 1 }
            Chip {
                objectName: "status"
                anchors.centerIn: parent
                text: I18n.tr("Πελάτης")
                tone: "#22C55E"
            }
        }

        Row {
            spacing: 0
            Toggle { objectName: "bare" }
            Toggle { objectName: "labelled"; text: I18n.tr("Μόνο νέες") }
        }
    }
}
