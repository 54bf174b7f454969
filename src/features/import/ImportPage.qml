import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window
import Brontavela.Widgets
import Brontavela.Import

// An administrator's CSV import: pick a file, check and correct the column mapping on a preview,
// import in batches and read the report.
Rectangle {
    id: page
    property Navigator router: null
    objectName: "page:ImportPage"
    color: AppColors.background

    ImportPageModel {
        id: importModel
        objectName: "importModel"
    }
    Component.onCompleted: importModel.start()

    property string saveNotice: ""
    FileSaver {
        id: retrySaver
        objectName: "retrySaver"
        onSaved: path => page.saveNotice = I18n.trf("Αποθηκεύτηκε: {0}", [path])
        onFailed: message => page.saveNotice = message
        onCancelled: page.saveNotice = retrySaver.notSavedText()
    }
    SaveFileDialog { saver: retrySaver }

    FileDialog {
        id: openDialog
        objectName: "importFileDialog"
        // Bound here: the dialog finds no window on its own when the page enters its window late.
        parentWindow: page.Window.window
        title: I18n.tr("Επιλογή αρχείου CSV")
        fileMode: FileDialog.OpenFile
        nameFilters: ["CSV (*.csv *.txt)"]
        onAccepted: importModel.readFile(selectedFile)
    }

    PageBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: I18n.tr("Εισαγωγή CSV")
        backButton: true
        backObjectName: "importBack"
        onBack: if (page.router) page.router.pop()
    }

    Flickable {
        id: scroll
        objectName: "importScroll"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: Math.min(960, scroll.width - 32)
            spacing: 12

            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: AppColors.text
                text: I18n.tr("Οι επιχειρήσεις μπαίνουν στον κοινό κατάλογο (τις βλέπουν όλες οι ομάδες). Αν υπάρχει ήδη επιχείρηση στην ίδια περιοχή με ίδιο τηλέφωνο ή ίδιο όνομα, συμπληρώνονται μόνο τα κενά της στοιχεία.")
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                TextButton {
                    objectName: "pickFileButton"
                    variant: "outlined"
                    enabled: !importModel.busy
                    text: I18n.tr("Επιλογή αρχείου CSV")
                    onClicked: openDialog.open()
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "fileSummary"
                    Layout.fillWidth: true
                    visible: importModel.hasFile
                    elide: Text.ElideMiddle
                    color: AppColors.textMuted
                    text: I18n.trf("{0} · {1} γραμμές", [importModel.fileName, importModel.dataRowCount])
                }
            }

            ColumnLayout {
                objectName: "mappingSection"
                Layout.fillWidth: true
                visible: importModel.headerCells.length > 0
                spacing: 10

                Label {
                    textFormat: Text.PlainText
                    text: I18n.tr("Αντιστοίχιση στηλών")
                    font.pixelSize: 16
                    font.bold: true
                    color: AppColors.text
                }
                GridLayout {
                    Layout.fillWidth: true
                    columns: column.width >= 640 ? 2 : 1
                    columnSpacing: 16
                    rowSpacing: 6
                    Repeater {
                        model: importModel.fields
                        delegate: RowLayout {
                            id: fieldRow
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 8
                            Label {
                                textFormat: Text.PlainText
                                Layout.preferredWidth: 130
                                color: AppColors.text
                                text: I18n.tr(fieldRow.modelData.label) + (fieldRow.modelData.required ? " *" : "")
                            }
                            PlainComboBox {
                                objectName: "fieldColumn:" + fieldRow.modelData.field
                                Layout.fillWidth: true
                                model: [I18n.tr("— καμία —")].concat(page.headerChoices)
                                // Set once the choices are there: a new model resets the index.
                                readonly property int wanted: fieldRow.modelData.column + 1
                                onModelChanged: currentIndex = wanted
                                onWantedChanged: currentIndex = wanted
                                Component.onCompleted: currentIndex = wanted
                                onActivated: index => page.mapField(fieldRow.modelData.field, index - 1)
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        textFormat: Text.PlainText
                        Layout.preferredWidth: 130
                        color: AppColors.text
                        wrapMode: Text.WordWrap
                        text: I18n.tr("Κατηγορία όπου λείπει")
                    }
                    PlainComboBox {
                        id: defaultCategoryBox
                        objectName: "defaultCategory"
                        Layout.fillWidth: true
                        textRole: "text"
                        valueRole: "name"
                        model: [{ text: I18n.tr("— καμία —"), name: "" }].concat(
                                   importModel.categoryChoices.map(c => ({ text: I18n.tr(c.section) + " · " + I18n.tr(c.name), name: c.name }))) // qmllint disable type
                        readonly property string wanted: importModel.defaultCategory
                        function select() { currentIndex = Math.max(0, indexOfValue(wanted)) }
                        onModelChanged: select()
                        onWantedChanged: select()
                        Component.onCompleted: select()
                        onActivated: importModel.defaultCategory = currentValue
                    }
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: AppColors.textMuted
                    text: I18n.tr("Απαραίτητα: όνομα, κατηγορία (στήλη ή προεπιλογή) και περιοχή ή συντεταγμένες. Η κατηγορία και η περιοχή πρέπει να έχουν το όνομα που έχουν στο Brontavela.")
                }

                Label {
                    textFormat: Text.PlainText
                    text: I18n.tr("Προεπισκόπηση")
                    font.pixelSize: 16
                    font.bold: true
                    color: AppColors.text
                }
                Flickable {
                    objectName: "previewTable"
                    Layout.fillWidth: true
                    Layout.preferredHeight: previewGrid.implicitHeight
                    contentWidth: previewGrid.implicitWidth
                    contentHeight: previewGrid.implicitHeight
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.horizontal: ScrollBar {}
                    GridLayout {
                        id: previewGrid
                        columns: Math.max(1, importModel.previewLabels.length)
                        columnSpacing: 0
                        rowSpacing: 0
                        Repeater {
                            model: importModel.previewLabels
                            delegate: Rectangle {
                                required property string modelData
                                Layout.fillWidth: true
                                implicitWidth: Math.max(120, headText.implicitWidth + 16)
                                implicitHeight: 30
                                color: AppColors.tint(0.08)
                                Label {
                                    textFormat: Text.PlainText
                                    id: headText
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: 8
                                    font.bold: true
                                    color: AppColors.text
                                    text: I18n.tr(parent.modelData)
                                }
                            }
                        }
                        Repeater {
                            model: page.previewCells
                            delegate: Rectangle {
                                required property string modelData
                                Layout.fillWidth: true
                                implicitWidth: Math.min(260, Math.max(120, cellText.implicitWidth + 16))
                                implicitHeight: 28
                                color: "transparent"
                                border.color: AppColors.tint(0.06)
                                Label {
                                    textFormat: Text.PlainText
                                    id: cellText
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: 8
                                    width: parent.width - 16
                                    elide: Text.ElideRight
                                    color: AppColors.text
                                    text: parent.modelData
                                }
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    TextButton {
                        objectName: "importButton"
                        variant: "filled"
                        enabled: importModel.canImport
                        text: I18n.trf("Εισαγωγή {0} γραμμών", [importModel.dataRowCount])
                        onClicked: importModel.startImport()
                    }
                    ProgressBar {
                        objectName: "importProgress"
                        Layout.fillWidth: true
                        visible: importModel.busy
                        from: 0
                        to: 1
                        value: importModel.progress
                    }
                }
            }

            Label {
                textFormat: Text.PlainText
                objectName: "importError"
                Layout.fillWidth: true
                visible: importModel.errorText.length > 0
                wrapMode: Text.WordWrap
                color: "#E5484D"
                text: importModel.errorText
            }

            Glass {
                objectName: "importReport"
                Layout.fillWidth: true
                visible: importModel.hasResult
                radius: 12
                padding: 14
                implicitHeight: reportColumn.implicitHeight + 28
                ColumnLayout {
                    id: reportColumn
                    width: column.width - 28
                    spacing: 6
                    Label {
                        textFormat: Text.PlainText
                        objectName: "importTotals"
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.bold: true
                        color: AppColors.text
                        text: importModel.totalsText
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "importCoverage"
                        Layout.fillWidth: true
                        visible: importModel.coverageText.length > 0
                        wrapMode: Text.WordWrap
                        color: AppColors.text
                        text: importModel.coverageText
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        visible: importModel.unimportedCount > 0
                        spacing: 12
                        TextButton {
                            objectName: "saveUnimported"
                            variant: "outlined"
                            enabled: !importModel.busy
                            text: I18n.trf("Αποθήκευση των {0} γραμμών που δεν εισήχθησαν (CSV)", [importModel.unimportedCount])
                            onClicked: {
                                page.saveNotice = ""
                                retrySaver.save(importModel.unimportedCsv(), "csv", importModel.unimportedBaseName(), "text/csv", "CSV")
                            }
                        }
                        Label {
                            textFormat: Text.PlainText
                            objectName: "saveNotice"
                            Layout.fillWidth: true
                            visible: page.saveNotice.length > 0
                            elide: Text.ElideMiddle
                            color: AppColors.textMuted
                            text: page.saveNotice
                        }
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: importModel.unimportedCount > 0
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: AppColors.textMuted
                        text: I18n.tr("Το αρχείο έχει τις αρχικές στήλες και μια στήλη με την αιτία· διόρθωσέ το και εισήγαγέ το ξανά.")
                    }
                }
            }

            Label {
                textFormat: Text.PlainText
                Layout.topMargin: 4
                visible: importModel.refusedLines.length > 0
                text: I18n.tr("Γραμμές που παραλείφθηκαν")
                font.pixelSize: 16
                font.bold: true
                color: AppColors.text
            }
            Repeater {
                objectName: "refusedLines"
                model: importModel.refusedLines
                delegate: Label {
                    textFormat: Text.PlainText
                    required property string modelData
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: AppColors.text
                    text: modelData
                }
            }
            Label {
                textFormat: Text.PlainText
                objectName: "moreRefused"
                visible: importModel.moreRefusedText.length > 0
                color: AppColors.textMuted
                text: importModel.moreRefusedText
            }
        }
    }

    readonly property var headerChoices: importModel.headerCells
    // The preview's cells row after row, for the grid under the labels.
    readonly property var previewCells: {
        let cells = []
        for (const line of importModel.previewRows)
            cells = cells.concat(line)
        return cells
    }
    function mapField(field, column) { importModel.setColumn(field, column) }
}
