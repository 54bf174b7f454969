// The application's entry point, called by the host.
#include "app_abi.h"
#include "app_root.h"
#include "font_warm_up.h"
#include "freed_memory.h"
#include "import_warm_up.h"
#include "web_view_controller.h"

#include <QEventLoop>
#include <QQuickView>

extern "C" BRONTAVELA_APP_API void brontavela_app_prepare(void)
{
    // Before the application object and its threads.
    FreedMemory::configureHeaps();
    // The web engine must be set up before the host makes the application object.
    WebViewRuntime::prepare();
    FontWarmUp::start();
}

extern "C" BRONTAVELA_APP_API int brontavela_app_main(void *window, int argc, const char *const *argv)
{
    // The application reads none of its arguments.
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    auto *view = static_cast<QQuickView *>(window);
    if (!view)
        return 1;
    // Now that the application object exists, not earlier: until then the main thread still loads
    // libraries of its own (the platform's), and the two would take turns at the dynamic loader.
    ImportWarmUp::start();
    auto *root = new AppRoot(view);
    root->start();
    // While the root scene compiles, the events go on: the start-up's first steps (the secure
    // store over the session bus) overlap with it. The host shows the window once this returns,
    // so its first frame holds the scene.
    if (!root->isSettled()) {
        QEventLoop loading;
        QObject::connect(root, &AppRoot::settled, &loading, &QEventLoop::quit);
        loading.exec();
    }
    return root->failed() ? 1 : 0;
}
