import QtQuick
import Brontavela.Frame
import Brontavela.Shell

// The shell with the current tab's page in it. Loaded from its file by the routed interface when
// the shell is first shown, so that nothing of it is compiled before the sign-in page's frame.
AppShell {
    id: frameShell
    TabPage {
        anchors.fill: parent
        router: frameShell.router
    }
}
