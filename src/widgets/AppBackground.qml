import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brontavela.Widgets

// The themed page background; it also hands the theme to the Material style of everything inside.
Rectangle {
    id: background
    color: Theme.data.pageBackground
    Material.theme: Theme.data.light ? Material.Light : Material.Dark
    Material.accent: Theme.data.primary
    Material.primary: Theme.data.primary
    Material.background: Theme.data.pageBackground
    Material.foreground: Theme.data.text

    // The window's overlay is no child of this item: popups placed in it (dialogs, pickers) took
    // the style's default light theme, white headers on a dark dialog among them.
    function themeOverlay() {
        const overlay = background.overlay
        if (!overlay)
            return
        overlay.Material.theme = background.Material.theme
        overlay.Material.accent = Theme.data.primary
        overlay.Material.primary = Theme.data.primary
        overlay.Material.background = Theme.data.dialog
        overlay.Material.foreground = Theme.data.text
    }
    readonly property Item overlay: Overlay.overlay
    onOverlayChanged: themeOverlay()
    Component.onCompleted: themeOverlay()
    Connections {
        target: Theme
        function onChanged() { background.themeOverlay() }
    }
}
