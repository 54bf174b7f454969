import QtQuick
import Brontavela.Widgets

// The whole application when the build lacks its backend values; only closing the window leaves it.
Rectangle {
    objectName: "missingConfigView"
    color: AppColors.background

    Text {
        textFormat: Text.PlainText
        anchors.fill: parent
        anchors.margins: 24
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        color: AppColors.text
        font.family: Theme.data.fontFamily
        font.pixelSize: 15
        text: I18n.tr("Λείπουν οι ρυθμίσεις Supabase.\n\nΑντέγραψε το app/env.example.json σε app/env.local.json και συμπλήρωσε εκεί το κλειδί.\nΜετά κάνε ξανά build της εφαρμογής με τις τιμές αυτού του αρχείου.")
    }
}
