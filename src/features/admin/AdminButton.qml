import QtQuick
import Brontavela.Today

// A text button of these pages, readable on both themes and dimmed while it cannot be pressed.
TextAction {
    opacity: enabled ? 1 : 0.45
    font.capitalization: Font.MixedCase
}
