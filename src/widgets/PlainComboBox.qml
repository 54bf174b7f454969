import QtQuick
import QtQuick.Controls
import Brontavela.Widgets

// A drop-down whose choices come from data (names, file headers): every choice is drawn as the
// plain text it is, never as markup.
ComboBox {
    id: box
    delegate: MenuItem {
        id: choice
        width: ListView.view.width
        text: box.textRole ? (Array.isArray(box.model) ? modelData[box.textRole] : model[box.textRole])
                           : modelData
        highlighted: box.highlightedIndex === index
        hoverEnabled: box.hoverEnabled
        contentItem: Text {
            text: choice.text
            textFormat: Text.PlainText
            font: choice.font
            color: box.currentIndex === index ? AppColors.accent : AppColors.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
}
