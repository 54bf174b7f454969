// Stands in for the application library: writes the arguments it receives, one per line as hex
// of their UTF-8 bytes, to the file named by BRONTAVELA_PROBE_OUT, then closes the window.
#include "app_abi.h"

#include <QFile>
#include <QQuickView>
#include <QTimer>

extern "C" BRONTAVELA_APP_API void brontavela_app_prepare(void) {}

extern "C" BRONTAVELA_APP_API int brontavela_app_main(void *window, int argc, const char *const *argv)
{
    QFile out(qEnvironmentVariable("BRONTAVELA_PROBE_OUT"));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    for (int i = 0; i < argc; ++i)
        out.write(QByteArray(argv[i]).toHex() + '\n');
    out.close();
    auto *view = static_cast<QQuickView *>(window);
    QObject::connect(view, &QQuickWindow::frameSwapped, view, &QWindow::close, Qt::QueuedConnection);
    return 0;
}
