// Runs the host in this process over the build's data/ folder and inspects its first frame.
#include "host.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cstdio>

namespace {
int failures = 0;

void check(bool ok, const char *what)
{
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAIL: %s\n", what);
    }
}
} // namespace

int main(int argc, char **argv)
{
    Host::Options options;
    options.dataDir = QStringLiteral(BRONTAVELA_DATA_DIR);
    bool sawFrame = false;
    options.onFirstFrame = [&](QQuickView &view) {
        sawFrame = true;
        check(view.title() == u"Brontavela", "the window is titled Brontavela");
        check(view.geometry() == QRect(10, 10, 1280, 720), "the window is at (10,10), 1280x720 logical pixels");
        check(view.isVisible(), "the window is shown on its first frame");
        const auto *root = view.findChild<QQuickItem *>(QStringLiteral("appRoot"));
        check(root && root->parentItem() == view.contentItem() && root->size() == QSizeF(1280, 720),
              "the application's root scene fills the window");
        const QImage frame = view.grabWindow();
        check(frame.size() == QSize(1280, 720) * view.devicePixelRatio(), "the grab has the window's size");
        const QString png = QDir(qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT", QDir::tempPath()))
                                .absoluteFilePath(QStringLiteral("host_first_frame.png"));
        check(frame.save(png), "the first frame is saved as PNG");
        view.close();
    };
    const int code = Host::run(argc, argv, options);
    check(sawFrame, "a first frame was drawn");
    check(code == 0, "the host ends with exit code 0 after a normal close");
    std::fprintf(stderr, failures ? "%d check(s) failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
