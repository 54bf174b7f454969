import QtQuick
import Brontavela.Widgets

// The status of a business as a ringed icon, with an amber dot when the business is new.
Item {
    id: badge
    /** A stored status key ("open", "client", "rejected"); anything else draws as open. */
    property string status: "open"
    property real size: 26
    property bool isNew: false

    readonly property string statusKey: Statuses.leadStatusKey(status)
    readonly property color statusColor: Statuses.leadStatusColor(statusKey)
    readonly property string label: I18n.tr(Statuses.leadStatusLabel(statusKey))

    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: isNew ? I18n.trf("{0}, νέα επιχείρηση", [label]) : label

    SoftShadow {
        objectName: "statusShadow"
        anchors.fill: parent
        radius: width / 2
        blur: 3
        color: "#8A000000"
    }
    Rectangle {
        objectName: "statusRing"
        anchors.fill: parent
        radius: width / 2
        color: AppColors.background
        border.width: 2
        border.color: badge.statusColor
        Text {
            textFormat: Text.PlainText
            objectName: "statusIcon"
            anchors.centerIn: parent
            text: Statuses.leadStatusGlyph(badge.statusKey)
            font.family: Theme.iconFontFamily
            font.pixelSize: badge.size * 0.72
            color: badge.statusColor
        }
    }
    Rectangle {
        objectName: "newDot"
        visible: badge.isNew
        width: badge.size * 0.38
        height: width
        radius: width / 2
        x: badge.size - width + 2
        y: -2
        color: AppColors.newBusiness
        border.width: 1.5
        border.color: AppColors.background
    }
}
