import QtQuick
import Brontavela.Widgets
import Brontavela.Frame

AppBackground {
    id: root
    width: 900
    height: 720
    required property AppRouter router

    RoutedInterface {
        anchors.fill: parent
        router: root.router
    }
}
