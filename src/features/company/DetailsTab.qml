import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Company

// The card's "Στοιχεία" tab: contact person, contact details, the company boxes in their order
// and the Google box. The card creates it when the tab is selected and for each business anew,
// so every box starts afresh and dies with the tab.
ColumnLayout {
    id: tab
    objectName: "detailsTab"
    /** The card's model: the contact fields and their save path. */
    required property var cardModel
    required property CompanyDetails details
    spacing: 12

    ExternalLinkOpener { id: opener }
    ExternalLinkDialog {
        opener: opener
        parent: Overlay.overlay
    }
    function openLink(link) { opener.open(link) }

    // 1. Contact person
    SectionCard {
        objectName: "contactBox"
        Heading { level: 3; text: I18n.tr("Υπεύθυνος επικοινωνίας") }
        FocusScope {
            id: contactFocus
            Layout.fillWidth: true
            implicitHeight: contactColumn.implicitHeight
            onActiveFocusChanged: tab.cardModel.contactFocused = activeFocus
            ColumnLayout {
                id: contactColumn
                width: parent.width
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        objectName: "contactName"
                        Layout.fillWidth: true
                        maximumLength: 200
                        placeholderText: I18n.tr("Όνομα")
                        text: tab.cardModel.contactName
                        onTextEdited: tab.cardModel.contactName = text
                    }
                    TextField {
                        objectName: "contactRole"
                        Layout.fillWidth: true
                        maximumLength: 200
                        placeholderText: I18n.tr("Ρόλος (π.χ. ιδιοκτήτης)")
                        text: tab.cardModel.contactRole
                        onTextEdited: tab.cardModel.contactRole = text
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        objectName: "contactPhone"
                        Layout.fillWidth: true
                        maximumLength: 64
                        placeholderText: I18n.tr("Κινητό / απευθείας τηλέφωνο")
                        inputMethodHints: Qt.ImhDialableCharactersOnly
                        text: tab.cardModel.contactPhone
                        onTextEdited: tab.cardModel.contactPhone = text
                    }
                    RoundButton {
                        objectName: "contactCall"
                        visible: tab.details.canCallContact
                        ToolTip.visible: hovered
                        ToolTip.text: I18n.tr("Κλήση στον υπεύθυνο")
                        Accessible.name: I18n.tr("Κλήση στον υπεύθυνο")
                        background: Rectangle { radius: height / 2; color: "#22C55E" }
                        contentItem: Text {
                            textFormat: Text.PlainText
                            text: "\ue0b0" // call
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 20
                            color: "white"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: tab.details.callContact()
                    }
                    TextButton {
                        objectName: "contactSave"
                        variant: "outlined"
                        enabled: !tab.cardModel.busy
                        text: I18n.tr("Αποθήκευση υπευθύνου")
                        onClicked: tab.details.saveContact(tab.cardModel.contactName, tab.cardModel.contactRole,
                                                           tab.cardModel.contactPhone)
                    }
                }
            }
        }
        Text {
            objectName: "contactMeanwhile"
            Layout.fillWidth: true
            visible: text !== ""
            text: tab.cardModel.meanwhile.contact ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.text
            font.weight: Font.DemiBold
            font.pixelSize: 12
        }
    }

    // 2. Contact details
    SectionCard {
        objectName: "contactDetailsBox"
        Heading { level: 3; text: I18n.tr("Επικοινωνία") }
        ColumnLayout {
            visible: tab.details.phoneLine.length > 0
            Layout.fillWidth: true
            spacing: 0
            InfoRow {
                objectName: "detailsPhone"
                glyph: "\ue0b0" // call
                text: tab.details.phoneLine
                textColor: AppColors.text
            }
            MutedText {
                objectName: "detailsCorrected"
                leftPadding: 28
                text: tab.details.correctedNote
            }
        }
        LinkTile {
            visible: tab.details.emailLink.length > 0
            glyph: "\ue0be" // email
            text: tab.details.email
            link: tab.details.emailLink
            onActivated: l => tab.openLink(l)
        }
        Repeater {
            model: tab.details.links
            LinkTile {
                required property var modelData
                glyph: modelData.social ? "\ue7fb" : (modelData.dead ? "\ue16f" : "\ue894") // people / link_off / language
                text: modelData.text
                link: modelData.link
                onActivated: l => tab.openLink(l)
            }
        }
        InfoRow {
            objectName: "detailsLastCall"
            glyph: "\ue889" // history
            text: tab.details.lastCallText
        }
    }

    // 3.–7. The company boxes
    GemiBox { details: tab.details; onOpenLink: l => tab.openLink(l) }
    FinancialsBox { details: tab.details }
    PublicMoneyBox { details: tab.details; pollInterval: 45000; onOpenLink: l => tab.openLink(l) }
    ChecksBox { details: tab.details }
    RelatedCompaniesBox { details: tab.details; onOpenLink: l => tab.openLink(l) }

    // 8. Google
    GoogleBox {
        visible: tab.details.canGoogle
        details: tab.details
        onOpenLink: l => tab.openLink(l)
    }
}
