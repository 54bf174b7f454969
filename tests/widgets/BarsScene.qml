import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

// A page built of the shared bar, headings, section cards and snack bar.
AppBackground {
    id: scene
    width: 480
    height: 420
    property int backs: 0

    PageBar {
        id: bar
        objectName: "bar"
        width: parent.width
        title: I18n.tr("Ρυθμίσεις")
        backButton: true
        onBack: scene.backs++
        ToolButton { objectName: "barAction"; text: "\ue5d5"; font.family: Theme.iconFontFamily }
    }
    PageBar {
        objectName: "topBar"
        anchors.top: bar.bottom
        width: parent.width
        title: I18n.tr("Ομάδα")
        subtitle: I18n.tr("Φόρτωση…")
    }
    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.data.spaceL
        spacing: Theme.data.spaceS
        Heading { objectName: "heading1"; level: 1; text: I18n.tr("Μέλη") }
        Heading { objectName: "heading2"; text: I18n.tr("Μέλη") }
        SectionCard {
            objectName: "titledCard"
            title: I18n.tr("Σημειώσεις")
            Heading { objectName: "heading3"; level: 3; text: I18n.tr("Επικοινωνία") }
            Heading { objectName: "heading4"; level: 4; text: I18n.tr("Επικοινωνία") }
        }
        SectionCard {
            objectName: "emptyCard"
            visible: false
            Text { text: "-" }
        }
    }
    SnackBar { id: snack; objectName: "snack"; timeout: 600 }
}
