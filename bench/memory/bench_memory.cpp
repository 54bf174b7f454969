// Resident memory of the real application over rounds of ordinary use. It runs the application in
// this process against a backend, signs in through the login page's own fields, and then, round
// after round, goes through the main screens as a seller does: the map, the list and a business's
// card, Today, the statistics, the team, the settings, and an export of the map's businesses to a
// spreadsheet through the page's own dialogs. After sign-in and after each round it lets the
// screen settle and prints the process's resident memory; after each step also the C library's heap
// in use and kept free.
//
//   bench_memory <server> <email> <password> [rounds]      default 5 rounds
//
// The goals: after the first round no growth (under 1 MB a round), and after a full round at
// most 1.2 times the memory right after sign-in. The program exits with status 2 when a screen
// did not come, 3 when a goal was missed. Exports are saved under the documents folder of $HOME.
#include "host.h"
#include "quick_find.h"
#include "server_preference.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

class Driver
{
public:
    explicit Driver(QQuickView &view) : m_view(view) {}

    QQuickItem *find(const QString &name) const { return findItem(m_view.contentItem(), name); }
    bool shown(const QString &name) const
    {
        const QQuickItem *item = find(name);
        return item && item->isVisible() && item->width() > 0;
    }
    /** Waits for the named item to show; records the first screen that did not come. */
    bool await(const QString &name, int ms = 20000)
    {
        if (QTest::qWaitFor([&] { return shown(name); }, ms))
            return true;
        if (m_missing.isEmpty())
            m_missing = name;
        return false;
    }
    bool click(const QString &name)
    {
        QQuickItem *item = find(name);
        if (!item || !item->isVisible()) {
            if (m_missing.isEmpty())
                m_missing = name;
            return false;
        }
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
        return true;
    }
    bool clickItem(QQuickItem *item)
    {
        if (!item)
            return false;
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
        return true;
    }
    void go(const QString &route)
    {
        QObject *router = find(QStringLiteral("routedInterface"))->property("router").value<QObject *>();
        QMetaObject::invokeMethod(router, "go", Q_ARG(QString, route), Q_ARG(QVariant, QVariant()));
    }
    void type(const QString &text)
    {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, &m_view, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, &m_view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    /** Lets answers arrive and the screen draw. */
    static void settle(int ms) { QTest::qWait(ms); }
    /** The first business row the list shows. */
    QQuickItem *firstRow() const
    {
        const std::function<QQuickItem *(QQuickItem *)> walk = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName().startsWith(QStringLiteral("row_")) && item->isVisible())
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = walk(child))
                    return found;
            return nullptr;
        };
        return walk(m_view.contentItem());
    }
    [[nodiscard]] const QString &missing() const { return m_missing; }
    [[nodiscard]] QQuickView *window() const { return &m_view; }

private:
    QQuickView &m_view;
    QString m_missing;
};

/** The C library's heap: what is in use and what it keeps freed, over all its arenas (glibc). */
struct Heap
{
    double usedMb = -1;
    double freeMb = -1;
};

Heap heap()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return {double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0), double(info.fordblks) / (1024.0 * 1024.0)};
#else
    return {};
#endif
}

/** The resident memory after a step of a round, and its change since the step before, with the
 *  heap's memory in use and kept free. */
void step(const char *name)
{
    static double before = 0;
    static double usedBefore = 0;
    const double now = residentMb();
    const Heap h = heap();
    std::printf("    %-22s %7.1f MB (%+.1f)   heap in use %6.1f MB (%+.1f), kept free %5.1f MB\n", name, now,
                before > 0 ? now - before : 0.0, h.usedMb, usedBefore > 0 ? h.usedMb - usedBefore : 0.0, h.freeMb);
    std::fflush(stdout);
    before = now;
    usedBefore = h.usedMb;
}

/** One round over the main screens; false when a screen did not come. */
bool round(Driver &d, int number)
{
    // The map, then the list and the first business's card.
    d.go(QStringLiteral("/"));
    if (!d.await(QStringLiteral("viewList")))
        return false;
    Driver::settle(1500);
    step("map");
    d.click(QStringLiteral("viewList"));
    if (!QTest::qWaitFor([&] { return d.firstRow() != nullptr; }, 20000))
        return d.await(QStringLiteral("row_"), 0);
    Driver::settle(500);
    step("list");
    d.clickItem(d.firstRow());
    if (!d.await(QStringLiteral("businessCard")))
        return false;
    Driver::settle(1500);
    step("card");
    QTest::keyClick(d.window(), Qt::Key_Escape);
    d.click(QStringLiteral("viewMap"));
    Driver::settle(1000);
    // The tabs of the rail.
    for (const char *tab : {"tab:/today", "tab:/stats", "tab:/team", "tab:/settings"}) {
        if (!d.click(QString::fromLatin1(tab)))
            return false;
        Driver::settle(2500);
        step(tab);
    }
    // An export of the map's businesses, saved under a name of its own.
    d.go(QStringLiteral("/"));
    if (!d.await(QStringLiteral("exportButton")))
        return false;
    Driver::settle(1000);
    d.click(QStringLiteral("exportButton"));
    if (!d.await(QStringLiteral("exportConfirmGo")))
        return false;
    Driver::settle(300); // the opening transition
    d.click(QStringLiteral("exportConfirmGo"));
    if (!d.await(QStringLiteral("saveDialogName"), 120000))
        return false;
    Driver::settle(300);
    QQuickItem *name = d.find(QStringLiteral("saveDialogName"));
    d.clickItem(name);
    QTest::keyClick(d.window(), Qt::Key_A, Qt::ControlModifier);
    d.type(QStringLiteral("memory-round-%1").arg(number));
    QTest::keyClick(d.window(), Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return !d.shown(QStringLiteral("saveDialogName")); }, 20000))
        return d.await(QStringLiteral("saveDialogName (closing)"), 0);
    Driver::settle(1500);
    step("export");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_memory <server> <email> <password> [rounds]\n");
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    const QString email = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromLocal8Bit(argv[3]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (!writeServerPreference(config.path(), server))
        return 2;
    QDir().mkpath(QDir::home().filePath(QStringLiteral("Documents")));

    int status = 0;
    Host::Options options;
    options.dataDir = QStringLiteral(BRONTAVELA_DATA_DIR);
    bool started = false;
    options.onFirstFrame = [&](QQuickView &view) {
        if (std::exchange(started, true))
            return;
        // Run from the event loop once the first frame is out; each wait below turns the loop.
        QTimer::singleShot(0, &view, [&] {
            view.resize(1280, 800);
            Driver d(view);
            const auto finish = [&](int code) {
                status = code;
                view.close();
            };
            if (!d.await(QStringLiteral("emailField"))) {
                std::fprintf(stderr, "bench_memory: no login page\n");
                return finish(2);
            }
            Driver::settle(2000);
            // An update offer over the login page is put off.
            if (d.shown(QStringLiteral("updateLater")))
                d.click(QStringLiteral("updateLater"));
            d.find(QStringLiteral("emailField"))->setProperty("text", email);
            d.find(QStringLiteral("passwordField"))->setProperty("text", password);
            d.click(QStringLiteral("submitButton"));
            if (!d.await(QStringLiteral("appShell"), 60000)) {
                std::fprintf(stderr, "bench_memory: the shell did not come after signing in\n");
                return finish(2);
            }
            // The controller's first answers (team, agenda, notifications) arrive after the shell;
            // a first-run help goes away with Escape.
            Driver::settle(5000);
            QTest::keyClick(&view, Qt::Key_Escape);
            Driver::settle(1000);
            const double signedIn = residentMb();
            const Heap h = heap();
            std::printf("after sign-in: %.1f MB (heap in use %.1f MB, kept free %.1f MB)\n", signedIn, h.usedMb, h.freeMb);
            std::fflush(stdout);
            std::vector<double> after;
            for (int i = 1; i <= rounds; ++i) {
                if (!round(d, i)) {
                    std::fprintf(stderr, "bench_memory: round %d: %s did not come\n", i, qPrintable(d.missing()));
                    return finish(2);
                }
                after.push_back(residentMb());
                const double growth = i > 1 ? after.back() - after[size_t(i) - 2] : after.back() - signedIn;
                std::printf("after round %d: %.1f MB (%+.1f MB, %.2fx sign-in)\n", i, after.back(), growth, after.back() / signedIn);
                std::fflush(stdout);
            }
            // Growth after the first round, per round: from the first round's end to the last's.
            const double perRound = after.size() > 1 ? (after.back() - after.front()) / double(after.size() - 1) : 0;
            const double most = *std::max_element(after.begin(), after.end());
            std::printf("RESULT signed_in_mb=%.1f first_round_mb=%.1f last_round_mb=%.1f growth_per_round_mb=%.2f"
                        " most_vs_sign_in=%.2f\n",
                        signedIn, after.front(), after.back(), perRound, most / signedIn);
            finish(perRound < 1.0 && most <= 1.2 * signedIn ? 0 : 3);
        });
    };
    const int code = Host::run(argc, argv, options);
    return code == 0 ? status : code;
}
