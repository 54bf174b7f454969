// The list view of the map page scrolled through 3,000 rows (the map query's limit), frame by frame
// in an offscreen window: for each frame the list moves by one step and the window draws it.
//
// Per frame it reports the GUI thread's own processor time from moving the list to the swapped
// frame (moving and recycling delegates, polish, sync, and the software-rendered frame itself,
// which the basic render loop draws on the GUI thread), and the wall time of the same work split
// into its steps. The platform's update timer (QT_QPA_UPDATE_IDLE_TIME, 5 ms unless set) only
// delays a frame while the thread sleeps: it is set to 0 here and never counted.
//
//   bench_business_list [passes]      one warm-up pass, then `passes` measured ones (default 1)
//
// With BRONTAVELA_BENCH_GRAB=<folder> it first saves the top of the list in Greek and in English,
// the second row selected, over the page's background (list_el.png, list_en.png);
// BRONTAVELA_BENCH_LIST_QML=<url> loads another BusinessList.qml, to compare two of them.
#include "browse_page_model.h"
#include "date_time.h"
#include "i18n.h"
#include "theme.h"
#include "widgets_setup.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const QStringList kCategories{QStringLiteral("Καφετέρια"), QStringLiteral("Φούρνος"), QStringLiteral("Εστιατόριο"),
                              QStringLiteral("Κομμωτήριο"), QStringLiteral("Φαρμακείο"), QStringLiteral("Ζαχαροπλαστείο"),
                              QStringLiteral("Κατάστημα ενδυμάτων"), QStringLiteral("Συνεργείο αυτοκινήτων")};
const QStringList kAreas{QStringLiteral("Αθήνα"), QStringLiteral("Χαλάνδρι"), QStringLiteral("Μαρούσι"),
                         QStringLiteral("Περιστέρι"), QStringLiteral("Γλυφάδα"), QStringLiteral("Άγιος Νικόλαος"),
                         QStringLiteral("Νέα Σμύρνη"), QStringLiteral("Πειραιάς"), QStringLiteral("Κηφισιά")};

// Rows as the map query brings them: a third of each status, two in three with a phone, one in
// five with a callback, one in eleven new, a category and an area for each.
QList<Business> businesses(int n)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    QList<Business> list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        Business b;
        b.id = QStringLiteral("b%1").arg(i);
        b.name = QStringLiteral("Επιχείρηση %1").arg((i * 7919) % n, 4, 10, QLatin1Char('0'));
        b.lat = 37.9 + (i % 100) * 0.001;
        b.lng = 23.7 + (i / 100) * 0.001;
        b.categoryId = QString::number(i % kCategories.size());
        b.areaId = QString::number(i % kAreas.size());
        if (i % 3 != 0)
            b.phone = QStringLiteral("210%1").arg(1000000 + i);
        b.status = LeadStatus(i % 3);
        if (i % 5 == 0)
            b.callbackDate = DateTime::localDate(QDate::currentDate().addDays(i % 9));
        if (i % 11 == 0) {
            b.discovered = true;
            b.firstSeenAt = DateTime::fromMicrosSinceEpochUtc(now - qint64(i % 20) * 86400 * 1000000);
        }
        list.append(b);
    }
    return list;
}

double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Stats
{
    double median = 0, p95 = 0, p99 = 0, max = 0;
    int over8 = 0; // frames above the 8 ms goal
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const auto over = std::count_if(v.begin(), v.end(), [](double ms) { return ms > 8; });
    return {v[v.size() / 2], v[v.size() * 95 / 100], v[v.size() * 99 / 100], v.back(), int(over)};
}

// Times the first update request of a frame: where the window starts to draw it.
class FrameStart : public QObject
{
public:
    QElapsedTimer *clock = nullptr;
    qint64 at = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && at < 0)
            at = clock->nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QGuiApplication app(argc, argv);
    WidgetsSetup::selectStyle();
    const int passes = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1;

    BusinessListModel model;
    model.setBusinesses(
        businesses(3000), [](const QString &id) { return kCategories.value(id.toInt()); },
        [](const QString &id) { return kAreas.value(id.toInt()); });

    QQuickView view;
    WidgetsSetup::prepareEngine(view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
    const QString source = qEnvironmentVariable("BRONTAVELA_BENCH_LIST_QML", QStringLiteral("qrc:/Brontavela/Browse/BusinessList.qml"));
    view.setSource(QUrl(source));
    if (view.status() != QQuickView::Ready) {
        for (const auto &e : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    view.resize(1100, 760);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    QQuickItem *list = nullptr;
    for (QQuickItem *item : view.rootObject()->findChildren<QQuickItem *>())
        if (item->objectName() == QLatin1String("listView"))
            list = item;
    if (!list)
        return 1;

    if (const QString folder = qEnvironmentVariable("BRONTAVELA_BENCH_GRAB"); !folder.isEmpty()) {
        view.setColor(AppColors::background());
        view.rootObject()->setProperty("selectedId", model.rows().at(1).id);
        for (const AppLang lang : {AppLang::el, AppLang::en}) {
            I18n::setLang(lang);
            QTest::qWait(300);
            const QString file = folder + (lang == AppLang::en ? QStringLiteral("/list_en.png") : QStringLiteral("/list_el.png"));
            if (!view.grabWindow().save(file))
                std::fprintf(stderr, "could not save %s\n", qPrintable(file));
        }
        I18n::setLang(AppLang::el);
        view.rootObject()->setProperty("selectedId", QString());
        view.setColor(Qt::white);
    }

    QElapsedTimer clock;
    clock.start();
    FrameStart frameStart;
    frameStart.clock = &clock;
    view.installEventFilter(&frameStart);
    qint64 synced = 0, swappedAt = 0;
    QEventLoop wait;
    QObject::connect(&view, &QQuickWindow::afterSynchronizing, &view, [&] { synced = clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        swappedAt = clock.nsecsElapsed();
        wait.quit();
    }, Qt::DirectConnection);
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, &wait, &QEventLoop::quit);

    const double end = 3000 * 64.0 - list->height();
    std::vector<double> cpu, work, move, polishSync, render;
    int lost = 0;
    for (int pass = 0; pass <= passes; ++pass) {
        for (double y = 0; y < end; y += 40) { // 40 px a frame: a quick flick's speed
            frameStart.at = -1;
            swappedAt = 0;
            const double cpu0 = threadMs();
            const qint64 t0 = clock.nsecsElapsed();
            list->setProperty("contentY", y);
            const qint64 moved = clock.nsecsElapsed();
            view.requestUpdate();
            stuck.start(2000);
            wait.exec();
            stuck.stop();
            const double cpu1 = threadMs();
            if (pass == 0)
                continue;
            if (swappedAt == 0 || frameStart.at < 0) {
                ++lost;
                continue;
            }
            cpu.push_back(cpu1 - cpu0);
            move.push_back((moved - t0) / 1e6);
            polishSync.push_back((synced - frameStart.at) / 1e6);
            render.push_back((swappedAt - synced) / 1e6);
            work.push_back(move.back() + polishSync.back() + render.back());
        }
        list->setProperty("contentY", 0);
    }
    const Stats c = stats(cpu), w = stats(work), m = stats(move), p = stats(polishSync), r = stats(render);
    std::printf("business list, 3000 rows, %zu frames (%d without a frame)\n", cpu.size(), lost);
    std::printf("  GUI thread processor time per frame: median %.2f ms  p95 %.2f ms  p99 %.2f ms  max %.2f ms  (%d over 8 ms)\n",
                c.median, c.p95, c.p99, c.max, c.over8);
    std::printf("  wall time of the frame's work:      median %.2f ms  p95 %.2f ms  max %.2f ms\n", w.median, w.p95, w.max);
    std::printf("    moving the list (delegates)      median %.2f ms  p95 %.2f ms\n", m.median, m.p95);
    std::printf("    polish and sync                  median %.2f ms  p95 %.2f ms\n", p.median, p.p95);
    std::printf("    software render and flush        median %.2f ms  p95 %.2f ms\n", r.median, r.p95);
    std::printf("RESULT cpu_median=%.3f cpu_p95=%.3f cpu_p99=%.3f cpu_over8=%d cpu_max=%.3f wall_median=%.3f wall_p95=%.3f wall_max=%.3f"
                " move_median=%.3f move_p95=%.3f sync_median=%.3f sync_p95=%.3f render_median=%.3f render_p95=%.3f\n",
                c.median, c.p95, c.p99, c.over8, c.max, w.median, w.p95, w.max, m.median, m.p95, p.median, p.p95, r.median, r.p95);
    return lost > 0 ? 2 : 0;
}
