import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team
import Brontavela.Admin
import Brontavela.Card

// The pending business proposals, each reviewed alone: approve and publish, reject with a reason
// the proposer sees, or mark as already in the catalogue.
Item {
    id: tab
    objectName: "submissionReviewTab"

    SubmissionReviewModel {
        id: review
        objectName: "submissionReviewModel"
        Component.onCompleted: load()
        onSnack: text => snack.show(text)
        onReviewReady: (id, content) => dialog.show(id, content)
    }

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        visible: !review.loaded
        text: review.errorText.length > 0 ? review.errorText : I18n.tr("Φόρτωση…")
        color: AppColors.textMuted
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: review.loaded && review.proposals.length === 0
        text: I18n.tr("Καμία νέα καταχώριση για έγκριση.")
        color: AppColors.textMuted
    }
    ListView {
        id: list
        objectName: "proposalList"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        clip: true
        visible: review.loaded
        model: review.proposals
        ScrollBar.vertical: ScrollBar {}
        // Pulled down past the top: load again.
        onDragEnded: if (contentY < -60) review.load()
        delegate: TeamCard {
            id: card
            required property var modelData
            objectName: "proposalCard"
            width: ListView.view.width
            padding: 16
            RowLayout {
                width: parent.width
                Column {
                    Layout.fillWidth: true
                    Text {
                        width: parent.width
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        text: card.modelData.title
                        color: AppColors.text
                        font.pixelSize: 15
                        elide: Text.ElideRight
                    }
                    Text { textFormat: Text.PlainText; width: parent.width; text: card.modelData.address; color: AppColors.textMuted; font.pixelSize: 13; wrapMode: Text.Wrap }
                }
                TextButton {
                    objectName: "reviewButton"
                    variant: "outlined"
                    enabled: !review.busy
                    text: I18n.tr("Έλεγχος")
                    onClicked: review.startReview(card.modelData.id)
                }
            }
        }
    }

    SubmissionReviewDialog {
        id: dialog
        onDecided: (action, existing) => {
            if (action === "reject")
                reason.ask(I18n.tr("Απόρριψη καταχώρισης"),
                           I18n.tr("Η αιτιολογία θα εμφανιστεί στον χρήστη που έκανε την καταχώριση."),
                           I18n.tr("Απόρριψη"), false)
            else
                review.decide(dialog.proposalId, action, existing, "")
        }
        onRejected: review.cancelReview()
    }
    ReasonDialog {
        id: reason
        parent: Overlay.overlay
        noteLimit: 4000
        onConfirmed: note => review.decide(dialog.proposalId, "reject", "", note)
        onCancelled: review.cancelReview()
    }
    SnackBar { id: snack }
}
