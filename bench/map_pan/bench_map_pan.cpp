// A frame as the product draws it while the home screen map pans across 1,500 pins with client
// clusters, over tiles from a loopback server: the camera change with marker placement, the
// polish (tile layout), the scene-graph sync and the software render, all of which the software
// scene graph runs on the GUI thread (the scene graph Qt picks on a machine without a GPU).
//
// Per frame it reports the wall time of that work, the GUI thread's own processor time over the
// frame (which a loaded machine disturbs less), and the wall time split into the GUI work and the
// render. The platform's update timer (QT_QPA_UPDATE_IDLE_TIME, 5 ms unless set) only delays a
// frame while the thread sleeps: it is set to 0 here and never counted.
//
//   bench_map_pan [frames] [--light] [--grab DIR]
//     frames        frames per zoom, default 400
//     --light       the light theme (dark otherwise, as the program starts)
//     --grab DIR    also saves the window's own pixels at each zoom, before the timed frames and
//                   after a pan by a fraction of a pixel, as DIR/zoomZ.png and DIR/zoomZ-moved.png

#include "map_marker_layer.h"
#include "map_view.h"
#include "theme.h"
#include "widgets_setup.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

QByteArray tile(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill((x + y) % 2 ? QColor(70, 70, 70) : QColor(40, 60, 80));
    QPainter p(&image);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

struct Stats
{
    double median, p95, max;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {0, 0, 0};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[size_t(double(v.size()) * 0.95)], v.back()};
}

double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QGuiApplication app(argc, argv);
    int frames = 400;
    bool light = false;
    QString grabDir;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--light"))
            light = true;
        else if (args[i] == QLatin1String("--grab") && i + 1 < args.size())
            grabDir = args[++i];
        else
            frames = std::max(10, args[i].toInt());
    }
    if (light)
        AppColors::apply(AppColors::palette(), true);
    if (!grabDir.isEmpty())
        QDir().mkpath(grabDir);

    QHttpServer server;
    server.route("/<arg>/<arg>/<arg>", [](int z, int x, const QString &file) {
        return QHttpServerResponse("image/png", tile(z, x, QString(file).remove(QStringLiteral(".png")).toInt()));
    });
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);

    WidgetsSetup::selectStyle();
    QQuickView view;
    WidgetsSetup::prepareEngine(view.engine());
    view.setSource(QUrl::fromLocalFile(QStringLiteral(PAN_SCENE)));
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "scene failed to load\n");
        return 1;
    }
    QObject *map = view.rootObject();
    map->setProperty("osmBaseUrl", QStringLiteral("http://127.0.0.1:%1").arg(port));
    auto *mapView = map->findChild<MapView *>(QStringLiteral("mapView"));
    auto *pins = map->findChild<MapMarkerLayer *>(QStringLiteral("pins"));

    // 1,500 pins over greater Athens, crowded towards the centre as businesses are.
    QRandomGenerator rng(1500);
    QVariantList list;
    const QStringList statuses{QStringLiteral("open"), QStringLiteral("client"), QStringLiteral("rejected")};
    for (int i = 0; i < 1500; ++i) {
        const double r = std::pow(rng.generateDouble(), 1.5) * 0.12, a = rng.generateDouble() * 6.283;
        list.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("b%1").arg(i)},
                                {QStringLiteral("lat"), 37.975 + r * std::sin(a) * 0.8},
                                {QStringLiteral("lng"), 23.735 + r * std::cos(a)},
                                {QStringLiteral("status"), statuses[i % 3]},
                                {QStringLiteral("categoryId"), QStringLiteral("c")},
                                {QStringLiteral("name"), QStringLiteral("Επιχείρηση %1").arg(i)},
                                {QStringLiteral("isNew"), i % 17 == 0}});
    }
    QElapsedTimer build;
    build.start();
    map->setProperty("pins", list);
    const double firstMs = build.nsecsElapsed() / 1e6;
    // A second, equal list: what a reload costs once the components are warm.
    build.restart();
    map->setProperty("pins", QVariantList(list.begin(), list.end()));
    const double buildMs = build.nsecsElapsed() / 1e6;

    view.show();
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    QElapsedTimer clock;
    clock.start();
    FrameStart frameStart;
    frameStart.clock = &clock;
    view.installEventFilter(&frameStart);
    qint64 afterSync = 0, swappedAt = 0;
    QObject::connect(&view, &QQuickWindow::afterSynchronizing, &view, [&] { afterSync = clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { swappedAt = clock.nsecsElapsed(); }, Qt::DirectConnection);

    const char *api = view.rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "other";
    std::printf("pins: %d; markers, cluster index and delegates made in %.1f ms the first time, %.1f ms on a reload;"
                " scene graph: %s\n",
                int(list.size()), firstMs, buildMs, api);
    int lost = 0;
    for (double zoom : {13.0, 14.0, 16.0}) {
        mapView->jumpTo(37.975, 23.735, zoom);
        // Let the tiles of the route arrive first: the figure is about drawing, not the network.
        for (int warm = 0; warm < 80; ++warm) {
            mapView->panBy(warm < 40 ? 6 : -6, warm < 40 ? 2.5 : -2.5);
            swapped.wait(100);
        }
        if (!grabDir.isEmpty()) {
            // What the window shows, from its own buffer: the pixels the renderer drew.
            const auto grab = [&](const char *suffix) {
                const QString file = QStringLiteral("%1/zoom%2%3.png").arg(grabDir).arg(int(zoom)).arg(QLatin1String(suffix));
                view.screen()->grabWindow(view.winId()).save(file);
            };
            grab("");
            swapped.clear();
            mapView->panBy(3.25, 1.5);
            swapped.wait(1000);
            grab("-moved");
            swapped.clear();
            mapView->panBy(-3.25, -1.5);
            swapped.wait(1000);
        }
        std::vector<double> frame, cpu, gui, render;
        for (int f = 0; f < frames; ++f) {
            const double dx = (f / 40) % 2 ? -6 : 6;
            swapped.clear();
            frameStart.at = -1;
            swappedAt = 0;
            const double cpu0 = threadMs();
            const qint64 t0 = clock.nsecsElapsed();
            mapView->panBy(dx, (f / 40) % 2 ? -2.5 : 2.5);
            const qint64 panned = clock.nsecsElapsed();
            if (!swapped.wait(1000) || swappedAt == 0 || frameStart.at < 0) {
                ++lost;
                continue;
            }
            cpu.push_back(threadMs() - cpu0);
            // GUI work: the camera change with marker placement, then from the frame's update
            // request the polish (tile layout) and the sync; the render follows on the same thread.
            gui.push_back(((panned - t0) + (afterSync - frameStart.at)) / 1e6);
            render.push_back((swappedAt - afterSync) / 1e6);
            frame.push_back(gui.back() + render.back());
        }
        const Stats w = stats(frame), c = stats(cpu), g = stats(gui), r = stats(render);
        std::printf("zoom %.0f: %d marker items (%d clusters), %zu frames\n", zoom, pins->itemCount(), pins->clusterCount(), frame.size());
        std::printf("  frame (GUI work + render), wall: median %.2f ms  p95 %.2f ms  max %.2f ms\n", w.median, w.p95, w.max);
        std::printf("  GUI thread processor time:       median %.2f ms  p95 %.2f ms  max %.2f ms\n", c.median, c.p95, c.max);
        std::printf("    GUI work (camera, markers, polish, sync) median %.2f ms  p95 %.2f ms\n", g.median, g.p95);
        std::printf("    software render and flush               median %.2f ms  p95 %.2f ms\n", r.median, r.p95);
        std::printf("RESULT zoom=%.0f frame_median=%.3f frame_p95=%.3f frame_max=%.3f cpu_median=%.3f cpu_p95=%.3f"
                    " gui_median=%.3f gui_p95=%.3f render_median=%.3f render_p95=%.3f\n",
                    zoom, w.median, w.p95, w.max, c.median, c.p95, g.median, g.p95, r.median, r.p95);
    }
    if (lost > 0)
        std::printf("frames that did not come within a second (left out): %d\n", lost);
    return 0;
}
