// The banner of the controller's last failure, with its retry.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brontavela.Widgets

Rectangle {
    id: errorBanner
    /** The browse page whose controller's failure is shown. */
    required property BrowsePageBase page

    height: Math.max(48, bannerText.implicitHeight + 24)
    radius: 12
    color: AppColors.light ? "#FDE2E1" : "#5C1A1A"
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        Text {
            textFormat: Text.PlainText
            id: bannerText
            objectName: "errorText"
            Layout.fillWidth: true
            text: errorBanner.page.c ? errorBanner.page.c.error : ""
            wrapMode: Text.Wrap
            color: AppColors.text
            font.pixelSize: 14
        }
        TextButton {
            objectName: "errorRetry"
            text: I18n.tr("Ξανά")
            enabled: errorBanner.page.c !== null && !errorBanner.page.c.loading
            onClicked: errorBanner.page.c.requestRetryConnection()
        }
    }
}
