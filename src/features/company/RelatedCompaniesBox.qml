import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Company

// "Σχετικές εταιρείες": companies at the same address and of the same business object.
SectionCard {
    id: box
    objectName: "relatedBox"
    required property CompanyDetails details
    signal openLink(string link)
    visible: section.shown

    RelatedCompaniesSection {
        id: section
        details: box.details
        onOpenLink: link => box.openLink(link)
    }

    RowLayout {
        spacing: 8
        Text {
            textFormat: Text.PlainText
            text: "\ue9f4" // hub
            font.family: Theme.iconFontFamily
            font.pixelSize: 20
            color: AppColors.accent
        }
        Text {
            textFormat: Text.PlainText
            text: I18n.tr("Σχετικές εταιρείες")
            color: AppColors.text
            font.pixelSize: 16
            font.weight: Font.Bold
        }
    }
    GroupHeading {
        visible: section.sameAddress.length > 0
        glyph: "\ue0c8" // location_on
        text: section.sameAddressHeading
    }
    Repeater {
        model: section.sameAddress
        RelatedTile {
            required property var modelData
            required property int index
            objectName: "relatedSame_" + index
            company: modelData
            onActivated: section.open("same", index)
        }
    }
    GroupHeading {
        visible: section.similar.length > 0
        glyph: "\ue574" // category
        text: I18n.tr("Παρόμοιες: ίδιο αντικείμενο σε όλη την Ελλάδα")
    }
    Repeater {
        model: section.similar
        RelatedTile {
            required property var modelData
            required property int index
            objectName: "relatedSimilar_" + index
            company: modelData
            onActivated: section.open("similar", index)
        }
    }
    TextButton {
        objectName: "relatedToggle"
        visible: section.similarToggle.length > 0
        glyph: section.showAll ? "\ue5ce" : "\ue5cf"
        text: section.similarToggle
        onClicked: section.toggleSimilar()
    }
    Flow {
        Layout.fillWidth: true
        spacing: 12
        Row {
            spacing: 4
            Text { textFormat: Text.PlainText; text: "\ue55f"; font.family: Theme.iconFontFamily; font.pixelSize: 13; color: AppColors.textMuted }
            Text { textFormat: Text.PlainText; text: I18n.tr("ανοίγει στον χάρτη"); font.pixelSize: 11; color: AppColors.textMuted }
        }
        Row {
            spacing: 4
            Text { textFormat: Text.PlainText; text: "\ue89e"; font.family: Theme.iconFontFamily; font.pixelSize: 13; color: AppColors.textMuted }
            Text { textFormat: Text.PlainText; text: section.pageLegend; font.pixelSize: 11; color: AppColors.textMuted }
        }
    }
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: I18n.tr("Πηγή: ΓΕΜΗ (ODC-BY 1.0)")
        color: AppColors.textMuted
        font.pixelSize: 11
    }

    component GroupHeading: RowLayout {
        property string glyph
        property alias text: headingText.text
        Layout.fillWidth: true
        spacing: 6
        Text { textFormat: Text.PlainText; text: parent.glyph; font.family: Theme.iconFontFamily; font.pixelSize: 16; color: AppColors.textMuted }
        Text {
            textFormat: Text.PlainText
            id: headingText
            Layout.fillWidth: true
            color: AppColors.textMuted
            font.pixelSize: 12
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
    }
}
