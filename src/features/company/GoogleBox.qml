import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Company

// "Google": the button that looks the business up, or the place details found, and the day's quota.
SectionCard {
    id: box
    objectName: "googleBox"
    required property CompanyDetails details
    signal openLink(string link)
    readonly property var place: details.google

    Heading { level: 3; text: "Google" }
    TextButton {
        objectName: "googleLookup"
        variant: "outlined"
        visible: !box.details.hasGoogle
        enabled: !box.details.googleLoading
        busy: box.details.googleLoading
        glyph: "\ue8b6" // search
        text: I18n.tr("Στοιχεία Google")
        onClicked: box.details.loadGoogle()
    }
    Text {
        textFormat: Text.PlainText
        objectName: "googleWarning"
        visible: box.details.hasGoogle && (box.place.warning || "").length > 0
        Layout.fillWidth: true
        text: box.place.warning || ""
        color: "#E5484D"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }
    InfoRow {
        visible: (box.place.name || "").length > 0
        glyph: "\uea12" // storefront
        text: box.place.name || ""
        textColor: AppColors.text
    }
    InfoRow {
        objectName: "googleRating"
        visible: (box.place.rating || "").length > 0
        glyph: "\ue838" // star
        text: box.place.rating || ""
        textColor: AppColors.text
    }
    RowLayout {
        visible: (box.place.phone || "").length > 0
        Layout.fillWidth: true
        InfoRow {
            glyph: "\ue0b0" // call
            text: box.place.phone || ""
            textColor: AppColors.text
        }
        TextButton {
            objectName: "googleUsePhone"
            visible: box.place.phoneDiffers === true
            text: I18n.tr("Χρήση ως σωστό")
            onClicked: box.details.useGooglePhone()
        }
    }
    LinkTile {
        visible: (box.place.website || "").length > 0
        glyph: "\ue894" // language
        text: box.place.website || ""
        link: box.place.website || ""
        onActivated: l => box.openLink(l)
    }
    Collapsible {
        visible: (box.place.hours || []).length > 0
        title: I18n.tr("Ωράριο")
        glyph: "\ue8b5" // schedule
        Repeater {
            model: box.place.hours || []
            MutedText {
                required property string modelData
                font.pixelSize: 13
                text: modelData
            }
        }
    }
    LinkTile {
        visible: (box.place.maps || "").length > 0
        glyph: "\ue55b" // map
        text: I18n.tr("Άνοιγμα στο Google Maps")
        link: box.place.maps || ""
        onActivated: l => box.openLink(l)
    }
    MutedText {
        objectName: "googleInfo"
        text: box.details.googleInfo
    }
}
