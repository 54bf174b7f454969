import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs as PlatformDialogs
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Brontavela.Widgets

// The save dialog of a FileSaver: the platform's own where it has one (FileSaver.nativeDialog).
// Elsewhere (where Qt would draw its generic one) a dialog drawn in the window that speaks the
// interface's language and keeps the theme: the folders and the files of the one type, a name
// field that keeps what was typed while the user moves between folders, Enter to save, and a
// question before a file that is there is replaced. Any way of closing either but saving is a cancel.
Item {
    id: host
    required property FileSaver saver
    objectName: "saveFileDialog"
    readonly property alias dialog: dialog
    readonly property bool opened: dialog.visible

    Connections {
        target: host.saver
        function onAskingChanged() {
            if (host.saver.asking && host.saver.nativeDialog)
                platformDialog.begin()
            else if (host.saver.asking)
                dialog.begin()
            else if (dialog.visible)
                dialog.close() // answered from elsewhere
        }
    }

    PlatformDialogs.FileDialog {
        id: platformDialog
        function begin() {
            currentFolder = host.saver.startFolder()
            selectedFile = host.saver.suggestedFile
            nameFilters = [host.saver.typeLabel + " (*." + host.saver.extension + ")"]
            open()
        }
        fileMode: PlatformDialogs.FileDialog.SaveFile
        title: I18n.tr("Αποθήκευση")
        onAccepted: host.saver.answer(String(selectedFile))
        onRejected: host.saver.answer("")
    }

    DialogFrame {
        id: dialog
        objectName: "saveDialog"
        /** The folder whose contents are listed, as a file URL. */
        property url folder
        /** The file the name stands for, once the user asked to save. */
        property string target: ""

        function begin() {
            folder = host.saver.startFolder()
            name.text = host.saver.suggestedName
            list.currentIndex = -1
            open()
        }
        function go(to) {
            if (String(to).length === 0)
                return
            folder = to
            list.currentIndex = -1
        }
        // Saves under the typed name, asking first when a file is already there; a name of an
        // existing folder opens that folder instead.
        function trySave() {
            const into = host.saver.folderFor(folder, name.text)
            if (String(into).length > 0) {
                go(into)
                name.text = host.saver.suggestedName
                name.forceActiveFocus()
                return
            }
            const path = host.saver.targetFor(folder, name.text)
            if (path.length === 0)
                return
            target = path
            if (host.saver.fileExists(path)) {
                replaceQuestion.open()
                return
            }
            finish()
        }
        function finish() {
            host.saver.answer(target)
            close()
        }

        bodyWidth: 520
        height: Math.min(Overlay.overlay ? Overlay.overlay.height - 48 : 540, 540)
        fillBody: true
        glyph: "\ue161" // save
        titleName: "saveDialogTitle"
        title: I18n.tr("Αποθήκευση")
        onOpened: {
            // The name without its extension is selected, so typing replaces only the name.
            const dot = name.text.lastIndexOf(".")
            name.forceActiveFocus()
            name.select(0, dot > 0 ? dot : name.text.length)
        }
        onClosed: host.saver.answer("")

        bodySpacing: 10

        Text {
            textFormat: Text.PlainText
            text: I18n.tr("Όνομα αρχείου")
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: AppColors.textMuted
        }
        TextField {
            id: name
            objectName: "saveDialogName"
            Layout.fillWidth: true
            font.family: Theme.fontFamily
            color: AppColors.text
            placeholderTextColor: AppColors.textMuted
            selectByMouse: true
            Accessible.name: I18n.tr("Όνομα αρχείου")
            onAccepted: dialog.trySave()
            Keys.onDownPressed: {
                if (list.count > 0) {
                    list.currentIndex = 0
                    list.forceActiveFocus()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            SaveDialogTool {
                objectName: "saveDialogUp"
                glyph: "\ue5d8" // arrow upward
                tip: I18n.tr("Επάνω φάκελος")
                onClicked: dialog.go(host.saver.parentFolder(dialog.folder))
            }
            SaveDialogTool {
                objectName: "saveDialogHome"
                glyph: "\ue88a" // home
                tip: I18n.tr("Αρχικός φάκελος")
                onClicked: dialog.go(host.saver.startFolder())
            }
            Text {
                objectName: "saveDialogFolder"
                Layout.fillWidth: true
                text: host.saver.displayPath(dialog.folder)
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: AppColors.text
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 40
            radius: 10
            color: AppColors.background
            border.color: AppColors.border
            clip: true

            FolderListModel {
                id: files
                folder: dialog.folder
                nameFilters: ["*." + host.saver.extension]
                caseSensitive: false
                showDirsFirst: true
                showDotAndDotDot: false
                showHidden: false
            }
            ListView {
                id: list
                objectName: "saveDialogList"
                anchors.fill: parent
                anchors.margins: 4
                model: files
                currentIndex: -1
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationWraps: false
                activeFocusOnTab: true
                ScrollBar.vertical: ScrollBar {}
                // A file row puts its name in the field; a folder row is entered.
                function pick(index, enter) {
                    if (index < 0 || index >= count)
                        return
                    currentIndex = index
                    if (files.isFolder(index)) {
                        if (enter)
                            dialog.go(files.get(index, "fileUrl"))
                        return
                    }
                    name.text = files.get(index, "fileName")
                    if (enter)
                        dialog.trySave()
                    else
                        name.forceActiveFocus() // so that Enter saves under the picked name
                }
                Keys.onReturnPressed: pick(currentIndex, true)
                Keys.onEnterPressed: pick(currentIndex, true)
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Backspace) {
                        dialog.go(host.saver.parentFolder(dialog.folder))
                        event.accepted = true
                    }
                }
                onCurrentIndexChanged: {
                    if (activeFocus && currentIndex >= 0 && !files.isFolder(currentIndex))
                        name.text = files.get(currentIndex, "fileName")
                }
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string fileName
                    required property bool fileIsDir
                    readonly property bool current: ListView.isCurrentItem
                    objectName: "saveDialogRow_" + fileName
                    width: ListView.view.width - 8
                    height: 36
                    radius: 8
                    // A tint of the accent under the theme's own text: readable in both themes.
                    color: current ? AppColors.withAlpha(AppColors.accent, 0.22)
                                   : (rowMouse.containsMouse ? AppColors.withAlpha(AppColors.text, 0.06) : "transparent")
                    border.color: current && list.activeFocus ? AppColors.accent : "transparent"
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 10
                        Text {
                            textFormat: Text.PlainText
                            text: row.fileIsDir ? "\ue2c7" : "\ue873" // folder, description
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 20
                            color: row.fileIsDir ? AppColors.accent : AppColors.textMuted
                        }
                        Text {
                            Layout.fillWidth: true
                            text: row.fileName
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            color: AppColors.text
                        }
                    }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: list.pick(row.index, false)
                        onDoubleClicked: list.pick(row.index, true)
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                width: parent.width - 32
                visible: list.count === 0 && files.status === FolderListModel.Ready
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: I18n.tr("Κανένα αρχείο αυτού του τύπου εδώ.")
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: AppColors.textMuted
            }
        }

        Text {
            objectName: "saveDialogType"
            Layout.fillWidth: true
            text: I18n.trf("Τύπος αρχείου: {0} (*.{1})", [host.saver.typeLabel, host.saver.extension])
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: AppColors.textMuted
        }

        actions: [
            Button {
                id: cancelButton
                objectName: "saveDialogCancel"
                flat: true
                text: I18n.tr("Άκυρο")
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: cancelButton.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    color: AppColors.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: dialog.close()
            },
            GradientButton {
                objectName: "saveDialogSave"
                label: I18n.tr("Αποθήκευση")
                iconGlyph: "\ue161"
                handler: name.text.trim().length > 0 ? function() { dialog.trySave() } : null
            }
        ]
    }

    // Asked before a file that is there is written over; a no goes back to the dialog.
    DialogFrame {
        id: replaceQuestion
        objectName: "saveReplaceQuestion"
        title: I18n.tr("Αντικατάσταση αρχείου;")
        onOpened: replaceNo.forceActiveFocus()
        onClosed: if (dialog.visible) name.forceActiveFocus()
        Text {
            objectName: "saveReplaceText"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: I18n.trf("Το αρχείο «{0}» υπάρχει ήδη σε αυτόν τον φάκελο. Αν το αντικαταστήσεις, το περιεχόμενό του θα χαθεί.",
                           [dialog.target.substring(dialog.target.lastIndexOf("/") + 1)])
            font.family: Theme.fontFamily
            font.pixelSize: 14
            color: AppColors.text
        }
        actions: [
            Button {
                id: replaceNo
                objectName: "saveReplaceNo"
                flat: true
                text: I18n.tr("Άκυρο")
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: replaceNo.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    color: AppColors.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                Keys.onReturnPressed: clicked()
                onClicked: replaceQuestion.close()
            },
            GradientButton {
                objectName: "saveReplaceYes"
                label: I18n.tr("Αντικατάσταση")
                Keys.onReturnPressed: clicked()
                handler: function() {
                    replaceQuestion.close()
                    dialog.finish()
                }
            }
        ]
    }

    component SaveDialogTool: ToolButton {
        id: tool
        property string glyph
        property string tip
        // A click leaves the focus in the name field, where Enter saves.
        focusPolicy: Qt.TabFocus
        Accessible.name: tip
        ToolTip.delay: 700
        ToolTip.visible: hovered
        ToolTip.text: tip
        contentItem: Text {
            textFormat: Text.PlainText
            text: tool.glyph
            font.family: Theme.iconFontFamily
            font.pixelSize: 22
            color: AppColors.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
