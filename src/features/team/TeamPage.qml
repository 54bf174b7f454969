import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Shell
import Brontavela.Filters
import Brontavela.Team

// The team tab: members with their role and areas, the owner's invitation codes and area editing,
// and joining another team by code.
Rectangle {
    id: page
    property Navigator router: null
    objectName: "page:TeamPage"
    color: AppColors.background

    TeamPageModel {
        id: team
        objectName: "teamModel"
        browse: ShellScope.maybeController
        Component.onCompleted: load()
        onSnack: text => snack.show(text)
        onJoined: joinField.clear()
    }

    PageBar {
        id: bar
        width: parent.width
        title: I18n.tr("Ομάδα")
        TextButton {
            objectName: "coverageButton"
            glyph: "\uf092"
            text: I18n.tr("Κάλυψη")
            onClicked: if (page.router) page.router.push("/coverage")
        }
        IconButton {
            id: adminButton
            objectName: "adminMenuButton"
            visible: team.isAppAdmin
            glyph: "\uef3d"
            tip: I18n.tr("Διαχείριση")
            onClicked: adminMenu.open()
            // The tooltip would lie over the menu's first entry.
            tipShown: !adminMenu.visible
            Menu {
                id: adminMenu
                objectName: "adminMenu"
                y: adminButton.height
                background: PopupFrame {}
                MenuItem {
                    objectName: "adminEntry"
                    text: I18n.tr("Διαχείριση δεδομένων")
                    onTriggered: { team.markBrowseDirty(); if (page.router) page.router.push("/admin") }
                }
                MenuItem {
                    objectName: "importEntry"
                    text: I18n.tr("Εισαγωγή CSV")
                    onTriggered: { team.markBrowseDirty(); if (page.router) page.router.push("/import") }
                }
            }
        }
    }

    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Text {
            textFormat: Text.PlainText
            objectName: "teamError"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            visible: !team.loaded && team.errorText.length > 0
            text: team.errorText
            color: AppColors.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: !team.loaded && team.errorText.length === 0
            running: visible
        }

        Flickable {
            id: scroll
            anchors.fill: parent
            visible: team.loaded
            contentWidth: width
            contentHeight: body.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: body
                width: Math.min(760, scroll.width - 32)
                x: (scroll.width - width) / 2
                y: 12
                spacing: 8

                ProgressBar {
                    objectName: "busyBar"
                    width: parent.width
                    height: 3
                    indeterminate: true
                    visible: team.busy
                }

                Heading { text: I18n.tr("Μέλη") }
                TeamCard {
                    objectName: "memberCard"
                    width: parent.width
                    Repeater {
                        model: team.members
                        Column {
                            id: memberRow
                            required property var modelData
                            required property int index
                            width: parent.width
                            Rectangle {
                                visible: memberRow.index > 0
                                width: parent.width
                                height: 1
                                color: Theme.data.divider
                            }
                            RowLayout {
                                objectName: "memberRow"
                                width: parent.width
                                height: 64
                                spacing: 12
                                Item { width: 4; height: 1 }
                                Rectangle {
                                    width: 40
                                    height: 40
                                    radius: 20
                                    color: AppColors.withAlpha(AppColors.accent, 0.2)
                                    Text {
                                        textFormat: Text.PlainText
                                        anchors.centerIn: parent
                                        text: memberRow.modelData.initial
                                        color: AppColors.text
                                        font.pixelSize: 17
                                        font.weight: Font.DemiBold
                                    }
                                }
                                Column {
                                    Layout.fillWidth: true
                                    Text {
                                        textFormat: Text.PlainText
                                        objectName: "memberName"
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        width: parent.width
                                        text: memberRow.modelData.name
                                        color: AppColors.text
                                        font.pixelSize: 15
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        objectName: "memberSubtitle"
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        width: parent.width
                                        text: memberRow.modelData.subtitle
                                        color: AppColors.textMuted
                                        font.pixelSize: 13
                                        elide: Text.ElideRight
                                    }
                                }
                                TextButton {
                                    objectName: "areasButton"
                                    visible: team.isOwner
                                    enabled: !team.busy
                                    glyph: "\ue55f"
                                    text: I18n.tr("Περιοχές")
                                    onClicked: areaDialog.edit(memberRow.modelData.rowId)
                                }
                                IconButton {
                                    objectName: "removeButton"
                                    visible: team.isOwner && !memberRow.modelData.isMe
                                    enabled: !team.busy
                                    glyph: "\uef66"
                                    tip: I18n.tr("Αφαίρεση από την ομάδα")
                                    onClicked: removeDialog.ask(memberRow.modelData.rowId)
                                }
                                Item { width: 4; height: 1 }
                            }
                        }
                    }
                }

                Heading { visible: team.isOwner; text: I18n.tr("Πρόσκληση νέου μέλους") }
                TeamCard {
                    objectName: "inviteCard"
                    visible: team.isOwner
                    width: parent.width
                    padding: 16
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: I18n.tr("Ο πωλητής φτιάχνει λογαριασμό και στη σελίδα «Ομάδα» βάζει τον κωδικό. Ο κωδικός ισχύει 7 ημέρες και για ένα άτομο.")
                        color: AppColors.textMuted
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        topPadding: 4
                        text: I18n.tr("Ένας νέος κωδικός ακυρώνει τους προηγούμενους που δεν χρησιμοποιήθηκαν.")
                        color: AppColors.textMuted
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    Item { width: 1; height: 12 }
                    Flow {
                        width: parent.width
                        spacing: 12
                        GradientButton {
                            objectName: "newCodeButton"
                            height: 40
                            label: I18n.tr("Νέος κωδικός")
                            iconGlyph: "\ue73c"
                            handler: team.busy ? null : () => team.createInvite()
                        }
                        TextEdit {
                            textFormat: TextEdit.PlainText
                            objectName: "inviteCode"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            visible: team.inviteCode.length > 0
                            height: 40
                            verticalAlignment: TextEdit.AlignVCenter
                            readOnly: true
                            selectByMouse: true
                            text: team.inviteCode
                            color: AppColors.text
                            font.pixelSize: 26
                            font.weight: Font.Bold
                            font.letterSpacing: 4
                        }
                        IconButton {
                            objectName: "copyCodeButton"
                            visible: team.inviteCode.length > 0
                            glyph: "\ue14d"
                            tip: I18n.tr("Αντιγραφή")
                            onClicked: team.copyCode()
                        }
                    }
                }

                Heading { text: I18n.tr("Είσοδος σε άλλη ομάδα") }
                TeamCard {
                    width: parent.width
                    padding: 16
                    RowLayout {
                        width: parent.width
                        spacing: 12
                        TextField {
                            id: joinField
                            objectName: "joinField"
                            Layout.fillWidth: true
                            placeholderText: I18n.tr("Κωδικός πρόσκλησης, π.χ. B4RW7NTD")
                            Accessible.name: placeholderText
                            inputMethodHints: Qt.ImhUppercaseOnly
                            onAccepted: if (!team.busy) team.join(text)
                        }
                        TextButton {
                            objectName: "joinButton"
                            variant: "tonal"
                            text: I18n.tr("Είσοδος")
                            enabled: !team.busy
                            onClicked: team.join(joinField.text)
                        }
                    }
                }
            }
        }
    }

    PageDialog {
        id: areaDialog
        objectName: "areaDialog"
        property string rowId
        property var working: []
        function edit(id) {
            rowId = id
            working = team.memberAreas(id)
            title = I18n.trf("Περιοχές: {0}", [team.memberName(id)])
            open()
        }
        SearchPicker {
            objectName: "areaPicker"
            Layout.fillWidth: true
            items: team.areaItems
            groupToggle: false
            listHeight: 240
            selected: areaDialog.working
            hint: I18n.tr("Αναζήτηση περιοχής…")
            emptyText: I18n.tr("Καμία περιοχή")
            onChanged: ids => areaDialog.working = ids
        }
        actions: [
            IconButton {
                objectName: "assignmentsButton"
                glyph: "\ue85d"
                tip: I18n.tr("Αναθέσεις και διορθώσεις")
                onClicked: if (page.router) page.router.push("/assignments")
            },
            TextButton {
                objectName: "areaCancel"
                text: I18n.tr("Άκυρο")
                onClicked: areaDialog.close()
            },
            TextButton {
                objectName: "areaSave"
                variant: "filled"
                text: I18n.tr("Αποθήκευση")
                onClicked: { areaDialog.close(); team.saveAreas(areaDialog.rowId, areaDialog.working) }
            }
        ]
    }

    PageDialog {
        id: removeDialog
        objectName: "removeDialog"
        property string rowId
        function ask(id) {
            rowId = id
            question.text = I18n.trf("Να αφαιρεθεί ο/η {0} από την ομάδα; Οι σημειώσεις και τα status μένουν στην ομάδα.",
                                     [team.memberName(id)])
            open()
        }
        title: I18n.tr("Αφαίρεση μέλους")
        Text {
            id: question
            objectName: "removeQuestion"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            color: AppColors.text
            wrapMode: Text.Wrap
        }
        actions: [
            TextButton {
                objectName: "removeCancel"
                text: I18n.tr("Άκυρο")
                onClicked: removeDialog.close()
            },
            TextButton {
                objectName: "removeConfirm"
                variant: "filled"
                text: I18n.tr("Αφαίρεση")
                onClicked: { removeDialog.close(); team.removeMember(removeDialog.rowId) }
            }
        ]
    }

    SnackBar { id: snack }
}
