// The wide layout's panel of the selected business: the place of its card (the page puts the one
// card of both layouts in cardHolder) and the handle that resizes it.
import QtQuick
import Brontavela.Widgets
import Brontavela.Browse
import Brontavela.Card

Glass {
    id: cardPanel
    /** The browse page the panel lies on. */
    required property BrowsePageBase page
    /** The page's model. */
    required property BrowsePageModel pageModel

    /** Where the card lies while the panel shows it. */
    readonly property alias cardHolder: holder

    radius: 24
    color: AppColors.withAlpha(AppColors.surface, 0.94)
    Item {
        id: holder
        objectName: "cardPanelCard"
        width: cardPanel.width
        height: cardPanel.height
    }
    CardResizeHandle {
        x: 0
        y: 24
        height: cardPanel.height - 48
        // The panel is as wide as the page's card.
        onDragged: dx => cardPanel.page.wantedCardWidth = cardPanel.width - dx
        onDragEnded: AppSettings.saveCardWidth(cardPanel.width)
        onDoubleTapped: {
            cardPanel.page.wantedCardWidth = cardPanel.pageModel.toggledCardWidth(cardPanel.width)
            AppSettings.saveCardWidth(cardPanel.width)
        }
    }
}
