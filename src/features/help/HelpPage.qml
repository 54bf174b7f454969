import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brontavela.Widgets
import Brontavela.Help

// The chat screen of the offline help assistant: app bar, the conversation and the input row.
Rectangle {
    id: page
    objectName: "page:HelpPage"
    color: Theme.data.surface

    /** Route → button label, or an empty text when the route gets no button. */
    property var routeLabel: function (route) { return "" }
    /** Shows a back control in the app bar (the narrow full page). */
    property bool showBack: false
    readonly property alias model: help

    signal closeRequested()
    signal routeChosen(string route)

    HelpPageModel {
        id: help
        objectName: "helpModel"
        english: I18n.isEnglish
    }

    function ask() {
        if (help.ask(input.text))
            input.clear()
        toEnd()
    }
    function toEnd() { scrollLater.restart() }
    /** A new conversation: the greeting and an empty field. */
    function restart() {
        help.restart()
        input.clear()
    }
    function focusField() { input.forceActiveFocus() }
    function openEntry(entryId) {
        help.open(entryId)
        toEnd()
    }

    // After the next frame, ease the list to its newest message.
    Timer {
        id: scrollLater
        interval: 16
        onTriggered: {
            if (!list.visible)
                return
            // Within the list's margins: a short conversation rests at its top margin, so the
            // first bubble is not pushed up under the app bar.
            const top = list.originY - list.topMargin
            scrollAnimation.to = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
            scrollAnimation.restart()
        }
    }
    NumberAnimation {
        id: scrollAnimation
        target: list
        property: "contentY"
        duration: 200
        easing.type: Easing.OutCubic
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageBar {
            Layout.fillWidth: true
            title: help.title
            subtitle: help.subtitle
            subtitleColor: Theme.data.outline
            backButton: true
            backObjectName: "helpClose"
            backGlyph: String.fromCharCode(page.showBack ? 0xe5c4 : 0xe5cd) // arrow_back / close
            backName: page.showBack ? I18n.tr("Πίσω") : I18n.tr("Κλείσιμο")
            onBack: page.closeRequested()
        }

        ListView {
            id: list
            objectName: "helpMessages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            topMargin: 12
            bottomMargin: 12
            model: help.messages
            delegate: HelpBubble {
                required property var modelData
                message: modelData
                english: help.english
                relatedLabel: help.relatedLabel
                routeLabel: page.routeLabel(modelData.hasEntry ? modelData.entry.route : "") || ""
                maxWidth: Math.min(440, list.width - 32)
                x: modelData.mine ? list.width - width - 16 : 16
                // The list is rebuilt by the new message, this delegate with it: the page does the work.
                onChipChosen: function (entryId) { page.openEntry(entryId) }
                onRouteChosen: function (route) { page.routeChosen(route) }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            color: Theme.data.surface
            Rectangle { width: parent.width; height: 1; color: Theme.data.divider }
            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                TextField {
                    id: input
                    objectName: "helpInput"
                    Layout.fillWidth: true
                    Material.accent: Theme.data.primary
                    placeholderText: help.inputHint
                    placeholderTextColor: Theme.data.outline
                    color: Theme.data.onSurface
                    maximumLength: help.maxQuestionLength
                    onAccepted: page.ask()
                }
                IconButton {
                    objectName: "helpSend"
                    filled: true
                    glyph: "\ue163" // send
                    tip: help.sendTooltip
                    onClicked: page.ask()
                }
            }
        }
    }
}
