import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Team
import Brontavela.Admin

// Pairs of catalogue records that may be the same business, each merged (the chosen record stays
// on the map) or kept separate by an administrator.
Rectangle {
    id: page
    property Navigator router: null
    objectName: "page:DuplicateReviewPage"
    color: AppColors.background

    DuplicateReviewPageModel {
        id: duplicates
        objectName: "duplicateReviewModel"
        Component.onCompleted: load()
        onSnack: text => snack.show(text)
    }

    PageBar {
        id: bar
        width: parent.width
        title: I18n.tr("Έλεγχος διπλών εγγραφών")
        backButton: true
        onBack: if (page.router) page.router.pop()
        IconButton {
            objectName: "refreshButton"
            enabled: !duplicates.busy
            glyph: "\ue5d5"
            tip: I18n.tr("Ανανέωση")
            onClicked: duplicates.load()
        }
    }

    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            anchors.centerIn: parent
            visible: !duplicates.loaded && duplicates.errorText.length === 0
            running: visible
        }
        TextButton {
            objectName: "loadError"
            anchors.centerIn: parent
            visible: !duplicates.loaded && duplicates.errorText.length > 0
            text: duplicates.errorText
            onClicked: duplicates.load()
        }
        ListView {
            objectName: "pairList"
            anchors.fill: parent
            anchors.margins: 16
            spacing: 10
            clip: true
            visible: duplicates.loaded
            model: duplicates.pairs
            ScrollBar.vertical: ScrollBar {}
            onDragEnded: if (contentY < -60) duplicates.load()
            header: Column {
                width: ListView.view.width
                bottomPadding: 12
                spacing: 12
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: I18n.tr("Πιθανά διπλότυπα, όχι βεβαιωμένα. Έλεγξε όνομα, διεύθυνση, τηλέφωνο και απόσταση πριν αποφασίσεις.")
                    color: AppColors.textMuted
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "noPairs"
                    width: parent.width
                    visible: duplicates.pairs.length === 0
                    text: I18n.tr("Δεν βρέθηκαν άλλες πιθανές διπλές εγγραφές με τα τρέχοντα κριτήρια.")
                    color: AppColors.text
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
            }
            delegate: TeamCard {
                id: pair
                required property var modelData
                objectName: "pairCard"
                width: ListView.view.width
                padding: 16
                Repeater {
                    model: [pair.modelData.a, pair.modelData.b]
                    delegate: Column {
                        id: side
                        required property var modelData
                        width: parent.width
                        bottomPadding: 8
                        Text { textFormat: Text.PlainText; width: parent.width; text: side.modelData.name; color: AppColors.text; font.pixelSize: 15; wrapMode: Text.Wrap }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            visible: text.length > 0
                            text: side.modelData.line
                            color: AppColors.textMuted
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "pairDistance"
                    text: pair.modelData.distance
                    color: AppColors.text
                    font.pixelSize: 13
                }
                Row {
                    spacing: 8
                    topPadding: 8
                    TextButton {
                        objectName: "sameBusiness"
                        variant: "outlined"
                        enabled: !duplicates.busy
                        text: I18n.tr("Ίδια επιχείρηση")
                        onClicked: decision.ask(pair.modelData, true)
                    }
                    TextButton {
                        objectName: "differentBusinesses"
                        enabled: !duplicates.busy
                        text: I18n.tr("Διαφορετικές επιχειρήσεις")
                        onClicked: decision.ask(pair.modelData, false)
                    }
                }
            }
        }
    }

    DuplicateDecisionDialog {
        id: decision
        onConfirmed: duplicates.decide(decision.pair.aId, decision.pair.bId, decision.merge, decision.primary)
    }
    SnackBar { id: snack }
}
