// GUI-thread time per frame while the home screen map pans across 1,500 pins with client
// clusters, over tiles from a loopback server.
//
//   bench_map_pan [frames]

#include "map_marker_layer.h"
#include "map_view.h"
#include "widgets_setup.h"

#include <QBuffer>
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
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>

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
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[size_t(double(v.size()) * 0.95)], v.back()};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;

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
    qint64 animated = 0, beforeSync = 0, afterSync = 0;
    QObject::connect(&view, &QQuickWindow::afterAnimating, &view, [&] { animated = clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::beforeSynchronizing, &view, [&] { beforeSync = clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::afterSynchronizing, &view, [&] { afterSync = clock.nsecsElapsed(); }, Qt::DirectConnection);

    std::printf("pins: %d; markers, cluster index and delegates made in %.1f ms the first time, %.1f ms on a reload\n",
                int(list.size()), firstMs, buildMs);
    for (double zoom : {13.0, 14.0, 16.0}) {
        mapView->jumpTo(37.975, 23.735, zoom);
        // Let the tiles of the route arrive first: the figure is about drawing, not the network.
        for (int warm = 0; warm < 80; ++warm) {
            mapView->panBy(warm < 40 ? 6 : -6, warm < 40 ? 2.5 : -2.5);
            swapped.wait(100);
        }
        std::vector<double> gui, render;
        for (int f = 0; f < frames; ++f) {
            const double dx = (f / 40) % 2 ? -6 : 6;
            swapped.clear();
            const qint64 t0 = clock.nsecsElapsed();
            mapView->panBy(dx, (f / 40) % 2 ? -2.5 : 2.5);
            const qint64 panned = clock.nsecsElapsed();
            if (!swapped.wait(1000))
                continue;
            const qint64 done = clock.nsecsElapsed();
            // GUI thread: the camera change with marker placement, the polish (tile layout) and
            // the scene-graph sync. Here the offscreen platform renders on the same thread; that
            // part would run on the render thread of a threaded loop and is reported apart.
            gui.push_back(((panned - t0) + (beforeSync - animated) + (afterSync - beforeSync)) / 1e6);
            render.push_back((done - afterSync) / 1e6);
        }
        const Stats g = stats(gui), r = stats(render);
        std::printf("zoom %.0f: %d marker items (%d clusters): GUI thread per frame median %.3f ms, p95 %.3f, max %.3f;"
                    " software render median %.2f ms, p95 %.2f\n",
                    zoom, pins->itemCount(), pins->clusterCount(), g.median, g.p95, g.max, r.median, r.p95);
    }
    return 0;
}
