#include "window_focus.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef _WIN32

void bringWindowToFront(QWindow *window)
{
    if (window)
        bringNativeWindowToFront(reinterpret_cast<void *>(window->winId()));
}

#else

namespace {
// The host's main window carries the application's name as its title.
constexpr auto mainWindowTitle = u"Brontavela";
} // namespace

void bringWindowToFront(QWindow *window)
{
    if (!window)
        return;
    if (window->windowStates() & Qt::WindowMinimized) {
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->showNormal();
    }
    window->raise();
    window->requestActivate();
}

void bringAppToFront()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (!window->transientParent() && window->title() == mainWindowTitle) {
            bringWindowToFront(window);
            return;
        }
    }
}

#endif
