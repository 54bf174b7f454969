// Resident memory of the real application over rounds of ordinary use. It runs the application in
// this process against a backend, signs in through the login page's own fields, and then, round
// after round, goes through the main screens as a seller does: the map, the list and a business's
// card, Today, the statistics, the team, the settings, and an export of the map's businesses to a
// spreadsheet through the page's own dialogs. After sign-in and after each round it lets the
// screen settle and prints the process's resident memory; after each step also the C library's heap
// in use and kept free.
//
//   bench_memory <server> <email> <password> [rounds] [--no-page-release]      default 5 rounds
//
// The goals: after the first round no growth (under 1 MB a round), and after a full round at
// most 1.2 times the memory right after sign-in. The program exits with status 2 when a screen
// did not come, 3 when a goal was missed. Exports are saved under the documents folder of $HOME.
// Each step also prints how long its screen took to show: from the click (or the route) to the
// first frame drawn once the screen is there; for the export, to the save dialog (the rows read and
// the workbook written). At the end the median of every step over the rounds after the first.
// --no-page-release keeps the tab page from collecting and trimming after a tab change (to weigh
// what that costs); the C library's heaps are left at its own settings when the environment sets
// any of them (e.g. MALLOC_ARENA_MAX=64, its default on 8 cores).
// With BENCH_MEMORY_EXIT_AT_ONCE=1 it leaves right after the last round without tearing anything
// down, so that a heap profiler (heaptrack) counts everything still held then as not freed: the
// difference between a run of N rounds and one of N + 1 is what a round keeps.
// With BENCH_MEMORY_SMAPS=<folder> it saves the process's maps after sign-in and after each round;
// with BENCH_MEMORY_HEAP_PAGES=<folder> the main heap page by page (resident or not, bytes in use),
// with a line of totals: whether what stays resident is memory in use or free memory not given back.
// With BENCH_MEMORY_MARKS=1 it allocates and frees a block of 77,000,000 + N bytes right after the
// figure after sign-in (N = 0) and after round N, so that a heap profiler's record can be cut into
// rounds (bench/memory/round_growth reads heaptrack's record so).
#include "host.h"
#include "quick_find.h"
#include "server_preference.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

/** A figure of /proc/self/status in MB (VmRSS, RssAnon, RssFile). */
double statusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.size() > qsizetype(std::strlen(field)) && line[qsizetype(std::strlen(field))] == ':')
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

double residentMb()
{
    return statusMb("VmRSS");
}

/** With BENCH_MEMORY_SMAPS=<folder>, the process's maps with their resident sizes after each
 *  round, to tell which mappings grew. */
void saveMaps(const QString &name)
{
    const QString folder = qEnvironmentVariable("BENCH_MEMORY_SMAPS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QFile in(QStringLiteral("/proc/self/smaps"));
    QFile out(QDir(folder).filePath(name + QStringLiteral(".smaps")));
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
        out.write(in.readAll());
}

/**
 * With BENCH_MEMORY_HEAP_PAGES=<folder>, the main heap page by page after each round: whether the
 * page is resident and how many of its bytes lie in blocks in use, found by walking the main heap's
 * blocks from its start (glibc's layout: each block's size before it, the low bit of the next
 * block's size saying the block is in use). Blocks in the thread caches count as in use. Read while
 * the interface is idle; a worker allocating from the main heap at the time can stop the walk early.
 */
void saveHeapPages(const QString &name)
{
#if defined(__GLIBC__)
    const QString folder = qEnvironmentVariable("BENCH_MEMORY_HEAP_PAGES");
    if (folder.isEmpty())
        return;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    quintptr start = 0;
    quintptr end = 0;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (!line.endsWith("[heap]"))
            continue;
        const QList<QByteArray> range = line.split(' ').first().split('-');
        start = range[0].toULongLong(nullptr, 16);
        end = range[1].toULongLong(nullptr, 16);
    }
    if (start == 0)
        return;
    const quintptr page = 4096;
    const size_t pages = (end - start) / page;
    std::vector<quint64> present(pages);
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    if (!pagemap.open(QIODevice::ReadOnly) || !pagemap.seek(qint64(start / page * 8)))
        return;
    pagemap.read(reinterpret_cast<char *>(present.data()), qint64(pages * 8));
    std::vector<quint32> used(pages);
    std::vector<quint32> blocks(pages);
    quintptr at = start;
    size_t usedBlocks = 0;
    // Blocks in use by size, in powers of two from 32 bytes.
    std::vector<size_t> bySize(17);
    while (at + 16 < end) {
        const size_t size = *reinterpret_cast<const size_t *>(at + 8) & ~size_t(7);
        if (size < 32 || at + size + 16 > end)
            break; // the top block, or a block changing under the walk
        const bool inUse = *reinterpret_cast<const size_t *>(at + size + 8) & 1;
        if (inUse) {
            ++usedBlocks;
            size_t bucket = 0;
            while (bucket + 1 < bySize.size() && (size_t(32) << (bucket + 1)) <= size)
                ++bucket;
            ++bySize[bucket];
            for (quintptr p = at; p < at + size;) {
                const quintptr pageEnd = (p / page + 1) * page;
                const quintptr to = std::min(pageEnd, at + size);
                used[(p - start) / page] += quint32(to - p);
                p = to;
            }
        }
        ++blocks[(at - start) / page];
        at += size;
    }
    QDir().mkpath(folder);
    QFile out(QDir(folder).filePath(name + QStringLiteral(".pages")));
    if (!out.open(QIODevice::WriteOnly))
        return;
    size_t resident = 0;
    size_t residentUnused = 0;
    size_t sparse = 0;
    QByteArray text;
    for (size_t i = 0; i < pages; ++i) {
        const bool in = present[i] >> 63;
        resident += in;
        residentUnused += in && used[i] == 0;
        sparse += in && used[i] > 0 && used[i] < page / 4;
        text += QByteArray::number(qulonglong(i)) + ' ' + (in ? '1' : '0') + ' ' + QByteArray::number(used[i]) + ' '
                + QByteArray::number(blocks[i]) + '\n';
    }
    out.write(text);
    std::printf("  main heap %s: %zu pages (%.1f MB), walked to %.1f MB, %zu blocks in use; resident %.1f MB,"
                " of it %.1f MB in pages with nothing in use, %.1f MB in pages less than a quarter in use\n",
                qPrintable(name), pages, double(pages) * page / 1048576.0, double(at - start) / 1048576.0, usedBlocks,
                double(resident) * page / 1048576.0, double(residentUnused) * page / 1048576.0, double(sparse) * page / 1048576.0);
    std::printf("    blocks in use by size from 32 B, doubling:");
    for (const size_t count : bySize)
        std::printf(" %zu", count);
    std::printf("\n");
#else
    Q_UNUSED(name);
#endif
}

class Driver
{
public:
    explicit Driver(QQuickView &view) : m_view(view)
    {
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] { ++m_frames; });
    }
    /** Milliseconds from `act` to the first frame drawn after `ready` holds (to `ready` when nothing
     *  changed on screen); -1 when it never held. */
    double timed(const std::function<void()> &act, const std::function<bool()> &ready, int ms = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        act();
        if (!QTest::qWaitFor(ready, ms))
            return -1;
        const double readyMs = double(timer.nsecsElapsed()) / 1e6;
        const int frames = m_frames;
        if (!QTest::qWaitFor([&] { return m_frames > frames; }, 2000))
            return readyMs;
        return double(timer.nsecsElapsed()) / 1e6;
    }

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
    int m_frames = 0;
};

/** A block of a size nothing else asks for, allocated and freed, as a mark in a heap profiler's record. */
void markRound(int number)
{
    static const bool marks = qEnvironmentVariableIntValue("BENCH_MEMORY_MARKS") == 1;
    if (!marks)
        return;
    // volatile: the pair must not be left out as unused.
    void *volatile block = std::malloc(size_t(77000000 + number));
    std::free(block);
}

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

/** Each step's times to show, one per round. */
std::map<std::string, std::vector<double>> shownMs;

/** The resident memory after a step of a round, and its change since the step before, with the
 *  heap's memory in use and kept free, and how long the step's screen took to show. */
void step(const char *name, double ms)
{
    shownMs[name].push_back(ms);
    static double before = 0;
    static double usedBefore = 0;
    const double now = residentMb();
    const Heap h = heap();
    std::printf("    %-14s %7.1f MB (%+.1f; anonymous %6.1f, files %5.1f)   heap in use %6.1f MB (%+.1f), kept free %5.1f MB"
                "   shown in %6.0f ms\n",
                name, now, before > 0 ? now - before : 0.0, statusMb("RssAnon"), statusMb("RssFile"), h.usedMb,
                usedBefore > 0 ? h.usedMb - usedBefore : 0.0, h.freeMb, ms);
    std::fflush(stdout);
    before = now;
    usedBefore = h.usedMb;
}

/** One round over the main screens; false when a screen did not come. */
bool round(Driver &d, int number)
{
    // The map, then the list and the first business's card.
    double ms = d.timed([&] { d.go(QStringLiteral("/")); }, [&] { return d.shown(QStringLiteral("viewList")); });
    if (ms < 0)
        return d.await(QStringLiteral("viewList"), 0);
    Driver::settle(1500);
    step("map", ms);
    ms = d.timed([&] { d.click(QStringLiteral("viewList")); }, [&] { return d.firstRow() != nullptr; });
    if (ms < 0)
        return d.await(QStringLiteral("row_"), 0);
    Driver::settle(500);
    step("list", ms);
    ms = d.timed([&] { d.clickItem(d.firstRow()); }, [&] { return d.shown(QStringLiteral("businessCard")); });
    if (ms < 0)
        return d.await(QStringLiteral("businessCard"), 0);
    Driver::settle(1500);
    step("card", ms);
    QTest::keyClick(d.window(), Qt::Key_Escape);
    d.click(QStringLiteral("viewMap"));
    Driver::settle(1000);
    // The tabs of the rail: each change builds the tab's page.
    const auto page = [&] { return d.find(QStringLiteral("tabPage"))->property("item").value<QObject *>(); };
    for (const char *tab : {"tab:/today", "tab:/stats", "tab:/team", "tab:/settings"}) {
        const QObject *before = page();
        ms = d.timed([&] { d.click(QString::fromLatin1(tab)); }, [&] { return page() && page() != before; });
        if (ms < 0)
            return d.await(QString::fromLatin1(tab), 0);
        Driver::settle(2500);
        step(tab, ms);
    }
    // Back to the map, and an export of its businesses, saved under a name of its own.
    ms = d.timed([&] { d.go(QStringLiteral("/")); }, [&] { return d.shown(QStringLiteral("exportButton")); });
    if (ms < 0)
        return d.await(QStringLiteral("exportButton"), 0);
    shownMs["map again"].push_back(ms);
    Driver::settle(1000);
    d.click(QStringLiteral("exportButton"));
    if (!d.await(QStringLiteral("exportConfirmGo")))
        return false;
    Driver::settle(300); // the opening transition
    ms = d.timed([&] { d.click(QStringLiteral("exportConfirmGo")); },
                 [&] { return d.shown(QStringLiteral("saveDialogName")); }, 120000);
    if (ms < 0)
        return d.await(QStringLiteral("saveDialogName"), 0);
    Driver::settle(300);
    QQuickItem *name = d.find(QStringLiteral("saveDialogName"));
    d.clickItem(name);
    QTest::keyClick(d.window(), Qt::Key_A, Qt::ControlModifier);
    d.type(QStringLiteral("memory-round-%1").arg(number));
    QTest::keyClick(d.window(), Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return !d.shown(QStringLiteral("saveDialogName")); }, 20000))
        return d.await(QStringLiteral("saveDialogName (closing)"), 0);
    Driver::settle(1500);
    step("export", ms);
    return true;
}

/** The median of each step's times over the rounds after the first (the first compiles the pages). */
void printTimes()
{
    std::printf("TIMES median ms over rounds 2 on:");
    for (const auto &[name, all] : shownMs) {
        std::vector<double> later(all.begin() + (all.size() > 1 ? 1 : 0), all.end());
        std::sort(later.begin(), later.end());
        const size_t n = later.size();
        const double median = n == 0 ? 0 : n % 2 ? later[n / 2] : (later[n / 2 - 1] + later[n / 2]) / 2;
        std::printf(" %s=%.0f", name.c_str(), median);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_memory <server> <email> <password> [rounds] [--no-page-release]\n");
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    const QString email = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromLocal8Bit(argv[3]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const bool keepPages = argc > 5 && qstrcmp(argv[5], "--no-page-release") == 0;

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
            if (keepPages) {
                QObject *release = d.find(QStringLiteral("tabPage"))->findChild<QObject *>(QStringLiteral("releaseReplaced"));
                if (!release) {
                    std::fprintf(stderr, "bench_memory: no page release to hold back\n");
                    return finish(2);
                }
                release->setProperty("interval", 24 * 3600 * 1000);
            }
            std::printf("page release after tab changes: %s; MALLOC_ARENA_MAX=%s GLIBC_TUNABLES=%s\n",
                        keepPages ? "off" : "on", qgetenv("MALLOC_ARENA_MAX").constData(),
                        qgetenv("GLIBC_TUNABLES").constData());
            const double signedIn = residentMb();
            const Heap h = heap();
            std::printf("after sign-in: %.1f MB (anonymous %.1f, files %.1f; heap in use %.1f MB, kept free %.1f MB)\n", signedIn,
                        statusMb("RssAnon"), statusMb("RssFile"), h.usedMb, h.freeMb);
            markRound(0);
            saveMaps(QStringLiteral("sign-in"));
            saveHeapPages(QStringLiteral("sign-in"));
            std::fflush(stdout);
            std::vector<double> after;
            for (int i = 1; i <= rounds; ++i) {
                if (!round(d, i)) {
                    std::fprintf(stderr, "bench_memory: round %d: %s did not come\n", i, qPrintable(d.missing()));
                    return finish(2);
                }
                after.push_back(residentMb());
                markRound(i);
                saveMaps(QStringLiteral("round-%1").arg(i));
                saveHeapPages(QStringLiteral("round-%1").arg(i));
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
            printTimes();
            const int code = perRound < 1.0 && most <= 1.2 * signedIn ? 0 : 3;
            if (qEnvironmentVariableIntValue("BENCH_MEMORY_EXIT_AT_ONCE") == 1) {
                std::fflush(nullptr);
                // A heap profiler's writer flushes on a timer of its own.
                QThread::msleep(200);
                std::_Exit(code);
            }
            finish(code);
        });
    };
    const int code = Host::run(argc, argv, options);
    return code == 0 ? status : code;
}
