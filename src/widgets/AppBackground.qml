import QtQuick
import QtQuick.Controls.Material
import Brontavela.Widgets

// The themed page background; it also hands the theme to the Material style of everything inside.
Rectangle {
    color: Theme.data.pageBackground
    Material.theme: Theme.data.light ? Material.Light : Material.Dark
    Material.accent: Theme.data.primary
    Material.primary: Theme.data.primary
    Material.background: Theme.data.pageBackground
    Material.foreground: Theme.data.text
}
