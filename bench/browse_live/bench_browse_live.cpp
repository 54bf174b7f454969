// The browse controller against a running local backend (bench/browse_live/run starts one with a
// large seed), signed in as a demo seller through the real client and gateway:
//
//   export  the whole export of a broad filter as the page writes it: the pages of rows (with the
//           time each page's count reached the progress report), each written into the workbook
//           while the next is read, and the workbook's time after the last page;
//   pan     200 camera stops over the seed's towns at zooms 10 to 17, twice: first with the box
//           debounce cut to nothing (the time from the end of the debounce to the answer in the
//           controller), then with the debounce kept (from the camera's last change to the
//           answer, as the user waits); median and p95 per level, and the answers dropped as
//           stale; every stop checks that the shown results belong to the newest box.
#include "../percentile.h"
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "browse_controller.h"
#include "browse_export.h"
#include "build_config.h"
#include "clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoroSignal>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// The process scheduler, with the map box debounce cut to nothing while `cut` holds: a camera
// stop then starts its query at once, so the timings hold only what follows the debounce.
// `fired` counts the box debounces that ran out, so a pass can tell the answer to its own box
// from one to an earlier box that arrives while its debounce runs.
class DebounceScheduler final : public Scheduler
{
public:
    bool cut = true;
    quint64 fired = 0;

    TimerId singleShot(std::chrono::milliseconds delay, Callback callback, QObject *context) override
    {
        if (delay == BrowseController::kBoxDebounce) {
            if (cut)
                delay = std::chrono::milliseconds(0);
            callback = [this, callback = std::move(callback)] {
                ++fired;
                callback();
            };
        }
        return Scheduler::system().singleShot(delay, std::move(callback), context);
    }
    TimerId periodic(std::chrono::milliseconds interval, Callback callback, QObject *context) override
    {
        return Scheduler::system().periodic(interval, std::move(callback), context);
    }
    void cancel(TimerId id) override { Scheduler::system().cancel(id); }
    bool isActive(TimerId id) const override { return Scheduler::system().isActive(id); }
};

template<typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void summary(const char *name, const std::vector<double> &ms)
{
    std::printf("%-10s n=%3zu  median %7.1f ms  p95 %7.1f ms  max %7.1f ms\n", name, ms.size(),
                percentile(ms, 0.5), percentile(ms, 0.95), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

bool waitForMapAnswer(BrowseController &c, int timeoutMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    QObject::connect(&c, &BrowseController::mapQueryFinished, &loop, [&] { loop.exit(0); });
    timer.start(timeoutMs);
    return loop.exec() == 0;
}

int runExport(BrowseController &c)
{
    const qint64 total = c.total().value_or(0);
    std::printf("matching businesses: %lld (the export writes at most %d)\n", total, 50000);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<int, double>> pages;
    const std::function<void(int)> progress = [&](int rows) {
        pages.emplace_back(rows, double(clock.nsecsElapsed()) / 1e6);
    };
    // As the page's export does it: each page goes into the workbook while the next is read.
    QCoro::Task<ExportFile> writing = writeExportFile(c, progress);
    const ExportFile file = wait(std::move(writing));
    const double built = double(clock.nsecsElapsed()) / 1e6;
    double previous = 0;
    for (const auto &[count, at] : pages) {
        std::printf("  page to %6d rows at %8.1f ms (+%6.1f)\n", count, at, at - previous);
        previous = at;
    }
    // Fetching ends with the last page's arrival; what follows is the workbook's own time (the
    // last page's rows and closing the file), the earlier pages having been written meanwhile.
    const double fetched = pages.empty() ? 0.0 : pages.back().second;
    std::printf("rows %lld, fetching %.1f ms, workbook after the last page %.1f ms (%.1f MB), total %.1f ms\n",
                qint64(file.rows), fetched, built - fetched, double(file.bytes.size()) / 1e6, built);
    return 0;
}

int runPan(BrowseController &c, const DebounceScheduler &scheduler, int stops, bool debounceCut)
{
    const long long debounceMs = BrowseController::kBoxDebounce.count();
    if (debounceCut)
        std::printf("-- from the end of the box debounce to the answer (the %lld ms debounce cut to 0 for this pass)\n", debounceMs);
    else
        std::printf("-- from the camera's last change to the answer (the %lld ms box debounce kept)\n", debounceMs);
    const quint64 appliedBefore = c.mapAnswersApplied(), droppedBefore = c.mapAnswersDropped(),
                  staleBefore = c.staleAnswersDropped();
    struct Town { double lat, lng; };
    const Town towns[] = {{37.9838, 23.7275}, {40.6401, 22.9444}, {38.2466, 21.7346}, {35.3387, 25.1442},
                          {39.6390, 22.4191}, {39.6650, 20.8537}, {37.9420, 23.6465}, {38.0360, 23.7870}};
    std::mt19937 random(42);
    std::uniform_real_distribution<double> jitter(-0.02, 0.02);
    std::uniform_int_distribution<int> zoomOf(10, 17);
    std::vector<double> clusters, pins;
    quint64 wrong = 0;
    // With the debounce kept, the answer to the box stopped at before (when a stop overtook one
    // in flight) can arrive while the new box's debounce still runs; it is applied, not dropped.
    quint64 earlierApplied = 0;
    for (int i = 0; i < stops; ++i) {
        const Town &t = towns[size_t(i) % std::size(towns)];
        const double zoom = zoomOf(random);
        // A 1280x720 window at this zoom, in degrees.
        const double width = 1280.0 * 360.0 / (256.0 * std::pow(2.0, zoom));
        const double height = width * 720.0 / 1280.0 * std::cos(t.lat * M_PI / 180.0);
        const double lat = t.lat + jitter(random) * 16 / zoom, lng = t.lng + jitter(random) * 16 / zoom;
        // Every third stop comes right after a stop elsewhere that it overtakes: that answer must be dropped.
        if (i % 3 == 2) {
            c.setBbox(Bbox{lat - 1, lng - 1, lat - 0.5, lng - 0.5, zoom});
            // Until its query is out, so the next stop overtakes a request in flight.
            QElapsedTimer out;
            out.start();
            while (!c.loading() && out.elapsed() < 200 + (debounceCut ? 0 : debounceMs))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const Bbox box{lat - height / 2, lng - width / 2, lat + height / 2, lng + width / 2, zoom};
        QElapsedTimer clock;
        clock.start();
        c.setBbox(box);
        const quint64 firedBefore = scheduler.fired;
        for (;;) {
            if (!waitForMapAnswer(c, 20000)) {
                std::fprintf(stderr, "stop %d: no answer within 20 s\n", i);
                return 1;
            }
            // An answer that came before this box's query went out belongs to an earlier box.
            if (scheduler.fired > firedBefore)
                break;
            ++earlierApplied;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        for (const MapPin &pin : c.pins()) {
            if (pin.lat < box.minLat || pin.lat > box.maxLat || pin.lng < box.minLng || pin.lng > box.maxLng)
                ++wrong;
        }
        (c.clusters().isEmpty() ? pins : clusters).push_back(ms);
        // Let an overtaken answer still in flight arrive (and be dropped) before the next stop.
        QCoreApplication::processEvents();
    }
    // The overtaken queries' answers that were still out when the stops ended.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    summary("clusters", clusters);
    summary("pins", pins);
    std::vector<double> all = clusters;
    all.insert(all.end(), pins.begin(), pins.end());
    summary("all", all);
    std::printf("map answers applied %llu, dropped as stale %llu (all kinds %llu); pins outside the newest box: %llu\n",
                (unsigned long long)(c.mapAnswersApplied() - appliedBefore), (unsigned long long)(c.mapAnswersDropped() - droppedBefore),
                (unsigned long long)(c.staleAnswersDropped() - staleBefore), (unsigned long long)wrong);
    std::printf("answers to an earlier box that arrived and were applied while the new box's debounce ran: %llu\n",
                (unsigned long long)earlierApplied);
    return wrong == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode != QLatin1String("export") && mode != QLatin1String("pan")) {
        std::fprintf(stderr, "usage: bench_browse_live export|pan [stops]\n");
        return 2;
    }
    const QString url = qEnvironmentVariable("BRONTAVELA_BENCH_URL", QStringLiteral("http://127.0.0.1:54380"));
    const QString email = qEnvironmentVariable("BRONTAVELA_BENCH_USER", QStringLiteral("seller1@demo.brontavela.gr"));
    const QString password = qEnvironmentVariable("BRONTAVELA_BENCH_PASSWORD", QStringLiteral("Brontavela-demo-2026"));

    DebounceScheduler scheduler;
    Scheduler::setInstance(&scheduler);
    MemorySessionStorage storage;
    BackendClient::Config config;
    config.baseUrl = QUrl(url);
    config.anonKey = QString::fromLatin1(BuildConfig::backendAnonKey);
    config.sessionStorage = &storage;
    BackendClient client(config);
    try {
        wait(client.initialize());
        wait(client.auth().signInWithPassword(email, password));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sign-in at %s failed: %s\n", qPrintable(url), e.what());
        return 1;
    }

    BrowseController controller{LeadRepository(&client)};
    // Map view over central Athens first, so the start has a box to answer.
    controller.setBbox(Bbox{37.95, 23.70, 38.01, 23.76, 13});
    wait(controller.init(Filters{}));
    if (controller.error()) {
        std::fprintf(stderr, "start failed: %s\n", qPrintable(*controller.error()));
        return 1;
    }
    QElapsedTimer settle;
    settle.start();
    while ((controller.loading() || !controller.total()) && settle.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    int status = 0;
    try {
        if (mode == QLatin1String("export")) {
            status = runExport(controller);
        } else {
            const int stops = args.value(2, QStringLiteral("200")).toInt();
            status = runPan(controller, scheduler, stops, true);
            scheduler.cut = false;
            status = std::max(status, runPan(controller, scheduler, stops, false));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        status = 1;
    }
    controller.dispose();
    Scheduler::setInstance(nullptr);
    return status;
}
