import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team

// One proposal's review: its details, the possible catalogue matches, and the decision. While any
// match exists the proposal cannot be approved.
PageDialog {
    id: dialog
    objectName: "submissionReviewDialog"
    property string proposalId
    property var review: ({ title: "", details: [], matches: [] })
    readonly property bool hasMatches: (review.matches || []).length > 0
    signal decided(string action, string existing)
    bodyWidth: 500

    function show(id, shown) {
        proposalId = id
        review = shown
        title = shown.title
        open()
    }
    function answer(action, existing) {
        close()
        decided(action, existing)
    }

    Repeater {
        model: dialog.review.details
        delegate: Text {
            textFormat: Text.PlainText
            required property var modelData
            Layout.fillWidth: true
            text: modelData
            color: AppColors.text
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "matchNotice"
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: dialog.hasMatches
              ? I18n.tr("Πιθανές διπλές εγγραφές. Η δημοσίευση έχει αποκλειστεί μέχρι να ελεγχθούν.")
              : I18n.tr("Δεν βρέθηκε πιθανή διπλή εγγραφή. Έλεγξε τα στοιχεία πριν εγκρίνεις.")
        color: dialog.hasMatches ? "#E5484D" : AppColors.textMuted
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Repeater {
        model: dialog.review.matches
        delegate: RowLayout {
            id: match
            required property var modelData
            objectName: "matchRow"
            Layout.fillWidth: true
            Column {
                Layout.fillWidth: true
                Text { textFormat: Text.PlainText; width: parent.width; text: match.modelData.title; color: AppColors.text; font.pixelSize: 14; wrapMode: Text.Wrap }
                Text { textFormat: Text.PlainText; width: parent.width; text: match.modelData.subtitle; color: AppColors.textMuted; font.pixelSize: 12; wrapMode: Text.Wrap }
            }
            TextButton {
                objectName: "alreadyExists"
                visible: !match.modelData.blocked
                text: I18n.tr("Ήδη υπάρχει")
                onClicked: dialog.answer("duplicate", match.modelData.id)
            }
        }
    }
    actions: [
        TextButton {
            objectName: "reviewCancel"
            text: I18n.tr("Ακύρωση")
            onClicked: { dialog.close(); dialog.rejected() }
        },
        TextButton {
            objectName: "reviewReject"
            text: I18n.tr("Απόρριψη")
            onClicked: dialog.answer("reject", "")
        },
        TextButton {
            objectName: "reviewApprove"
            variant: "filled"
            visible: !dialog.hasMatches
            text: I18n.tr("Έγκριση και δημοσίευση")
            onClicked: dialog.answer("approve", "")
        }
    ]
}
