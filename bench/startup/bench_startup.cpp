// Start-up benchmark. Without arguments beyond the round count it is the driver: it starts
// itself once per variant and round, interleaved, and reports the medians
// (with the lower quartile and the fastest round). As a child
// (--child bare|app [data folder]) it opens the window and prints its resident memory when the
// wanted frame is on screen: the first frame of a bare Qt Quick window, or the first frame that
// shows the application's login page. BRONTAVELA_BENCH_BASELINE_DATA names the data folder of a
// second application library (a copy of an earlier build's app.so), measured in the same rounds.
// --grab saves a picture of the login page instead (see grabChild).
#include "host.h"
#include "renderer_choice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <cstdio>
#include <vector>

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void report(const QQuickWindow &window)
{
    static bool reported = false;
    if (std::exchange(reported, true))
        return;
    const char *api = window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "opengl";
    std::printf("frame %ld %s\n", residentKb(), api);
    std::fflush(stdout);
}

int bareChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Host::applyRendererChoice();
    QQuickView view;
    view.setGeometry(Host::windowX, Host::windowY, Host::windowWidth, Host::windowHeight);
    view.setColor(Qt::white);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&view] {
        report(view);
        QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
    view.show();
    return QGuiApplication::exec();
}

// The scene's items by their visual parents (QML items need not be QObject children of the window).
const QQuickItem *findItem(const QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (const QQuickItem *child : item->childItems()) {
        if (const QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

bool loginPageShown(const QQuickView &view)
{
    const QQuickItem *page = findItem(view.contentItem(), QStringLiteral("page:LoginPage"));
    return page && page->isVisible() && page->opacity() > 0.99 && page->width() > 0;
}

int appChild(int argc, char **argv)
{
    Host::Options options;
    options.dataDir = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(BRONTAVELA_DATA_DIR);
    options.onFirstFrame = [](QQuickView &view) {
        // From the first frame on, the first one that shows the login page.
        auto check = [&view] {
            if (loginPageShown(view)) {
                report(view);
                QCoreApplication::exit(0);
            }
        };
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, check, Qt::QueuedConnection);
        QTimer::singleShot(0, &view, check);
    };
    std::vector<char *> args{argv[0]};
    return Host::run(1, args.data(), options);
}

// --grab <png> <width>x<height> [data folder]: the login page as a picture at that window size,
// to compare the page's look between builds. The text cursor does not blink (two grabs would
// catch it in different phases).
int grabChild(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[2]);
    const QList<QByteArray> size = QByteArray(argv[3]).split('x');
    if (size.size() != 2)
        return 2;
    const QSize wanted(size[0].toInt(), size[1].toInt());
    Host::Options options;
    options.dataDir = argc >= 5 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral(BRONTAVELA_DATA_DIR);
    options.onFirstFrame = [file, wanted](QQuickView &view) {
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        auto grab = [&view, file] {
            const bool saved = view.grabWindow().save(file);
            QCoreApplication::exit(saved ? 0 : 1);
        };
        auto check = [&view, wanted, grab] {
            static bool started = false;
            if (started || !loginPageShown(view))
                return;
            started = true;
            view.resize(wanted);
            QTimer::singleShot(500, &view, grab);
        };
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, check, Qt::QueuedConnection);
        QTimer::singleShot(0, &view, check);
    };
    std::vector<char *> args{argv[0]};
    return Host::run(1, args.data(), options);
}

struct Variant
{
    const char *name;
    const char *child;
    const char *renderer; // BRONTAVELA_RENDERER for the child
    QString dataDir;      // the application library's folder, empty for this build's
    std::vector<double> ms;
    std::vector<double> mb;
    QString api;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The lower quartile: on a loaded machine most rounds are slowed by others' work, the fastest
// quarter much less, so it tells builds apart where the median cannot.
double lowerQuartile(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 4];
}

int driver(int rounds, const char *self)
{
    std::vector<Variant> variants{
        {"bare window, OpenGL", "bare", "hardware", {}, {}, {}, {}},
        {"bare window, software", "bare", "software", {}, {}, {}, {}},
        {"app login page, OpenGL", "app", "hardware", {}, {}, {}, {}},
        {"app login page, chosen", "app", "auto", {}, {}, {}, {}},
    };
    const QString baseline = qEnvironmentVariable("BRONTAVELA_BENCH_BASELINE_DATA");
    if (!baseline.isEmpty()) {
        variants.push_back({"baseline login, OpenGL", "app", "hardware", baseline, {}, {}, {}});
        variants.push_back({"baseline login, chosen", "app", "auto", baseline, {}, {}, {}});
    }
    for (int round = 0; round <= rounds; ++round) {
        for (Variant &v : variants) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("QT_QUICK_BACKEND"));
            env.remove(QStringLiteral("QSG_RHI_BACKEND"));
            env.insert(QString::fromLatin1(Host::rendererVariable), QString::fromLatin1(v.renderer));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QElapsedTimer timer;
            timer.start();
            QStringList arguments{QStringLiteral("--child"), QString::fromLatin1(v.child)};
            if (!v.dataDir.isEmpty())
                arguments << v.dataDir;
            child.start(QString::fromLocal8Bit(self), arguments);
            QByteArray line;
            while (!line.contains('\n') && child.waitForReadyRead(30000))
                line += child.readAllStandardOutput();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            child.waitForFinished(10000);
            const QList<QByteArray> parts = line.left(line.indexOf('\n')).trimmed().split(' ');
            if (parts.size() != 3 || parts[0] != "frame") {
                std::fprintf(stderr, "%s: no frame (%s)\n", v.name, line.constData());
                return 1;
            }
            if (round == 0)
                continue; // warms the file cache and the shader caches
            v.ms.push_back(ms);
            v.mb.push_back(parts[1].toDouble() / 1024.0);
            v.api = QString::fromLatin1(parts[2]);
        }
    }
    std::printf("%d interleaved rounds (after one warm-up round); medians\n", rounds);
    std::printf("%-26s %-9s %12s %12s %12s %10s\n", "variant", "renderer", "frame (ms)", "q25 (ms)", "min (ms)",
                "RSS (MB)");
    for (const Variant &v : variants)
        std::printf("%-26s %-9s %12.0f %12.0f %12.0f %10.0f\n", v.name, qPrintable(v.api), median(v.ms),
                    lowerQuartile(v.ms), *std::min_element(v.ms.begin(), v.ms.end()), median(v.mb));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--grab") == 0)
        return grabChild(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return qstrcmp(argv[2], "app") == 0 ? appChild(argc, argv) : bareChild(argc, argv);
    return driver(argc >= 2 ? std::max(1, atoi(argv[1])) : 9, argv[0]);
}
