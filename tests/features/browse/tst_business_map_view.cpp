/*
 * Drives the real map scene in a shown window with mouse, wheel and key events, and checks where
 * tiles, pins, clusters and the camera end up. A loopback server paints the tiles, so colours and
 * loading can be checked without the network. One window and one map serve the whole run:
 * initTestCase() loads them, and pins, clusters, selection and camera carry over from one test to
 * the next. Tests therefore set the camera and data they depend on, or lean on the test before, so
 * their order matters. Before pixels are read, settle() brings animations, layout and tile loading
 * to rest.
 */
#include "map_marker_layer.h"
#include "map_tile_layer.h"
#include "map_view.h"
#include "theme.h"
#include "widgets_setup.h"

#include <QBuffer>
#include <QDir>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// Dark tiles, so the colour filter leaves something to see: (40, 60, 80) on even tiles.
QByteArray tilePng(int z, int x, int y)
{
    // The light border and the z/x/y label make it possible to see in a saved picture which tile
    // landed where. Fill goes by parity: tile 3/4 adds up to 7 and is grey, 3/5 adds up to 8 and
    // is blue.
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill((x + y) % 2 ? QColor(70, 70, 70) : QColor(40, 60, 80));
    QPainter p(&image);
    p.setPen(QColor(230, 230, 230));
    p.drawRect(0, 0, 255, 255);
    p.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

class TestBusinessMapView : public QObject
{
    Q_OBJECT

    QHttpServer m_server;
    quint16 m_port = 0;
    QStringList m_userAgents;
    int m_tileRequests = 0;
    QQuickView m_view;
    // This pointer and the four typed ones below are looked up once in initTestCase(). The objects
    // belong to the scene inside m_view, so nothing here deletes them.
    QObject *m_map = nullptr;
    MapView *m_mapView = nullptr;
    MapMarkerLayer *m_pins = nullptr;
    MapMarkerLayer *m_clusters = nullptr;
    MapTileLayer *m_tiles = nullptr;
    QString m_output;

    // Pictures are for people to look at, no check reads them. Without an output folder this
    // returns before grabbing, so ordinary runs write no files.
    void grab(const QString &name)
    {
        if (m_output.isEmpty())
            return;
        QDir().mkpath(m_output);
        m_view.grabWindow().save(m_output + QStringLiteral("/map-") + name + QStringLiteral(".png"));
    }

    // Brings the map to a state that no longer changes: camera at its goal, one frame drawn, then
    // all visible tiles loaded. Call it after a camera move and before reading pixels.
    void settle()
    {
        m_mapView->finishAnimations();
        // One frame first, so the layers have laid out the new camera (polish runs per frame).
        QSignalSpy frame(&m_view, &QQuickWindow::frameSwapped);
        // Asks for a frame outright, since an idle scene draws none and the wait would run out.
        m_view.update();
        QVERIFY(frame.wait(5000));
        // The test for more than zero is needed because 0 loaded of 0 visible would also count as
        // equal.
        QTRY_VERIFY_WITH_TIMEOUT(m_tiles->visibleTiles() > 0 && m_tiles->loadedTiles() == m_tiles->visibleTiles(), 10000);
    }

    static QVariantMap pin(const QString &id, double lat, double lng, const QString &status = QStringLiteral("open"),
                           bool isNew = false)
    {
        return {{QStringLiteral("id"), id}, {QStringLiteral("lat"), lat}, {QStringLiteral("lng"), lng},
                {QStringLiteral("status"), status}, {QStringLiteral("categoryId"), QStringLiteral("c1")},
                {QStringLiteral("name"), QStringLiteral("Επιχείρηση ") + id}, {QStringLiteral("isNew"), isNew}};
    }

    // The result is in the map view's coordinates, yet the tests pass it to mouse calls that take
    // window coordinates. The two agree as long as the scene places the map at the window's top
    // left corner.
    QPointF centreOf(QQuickItem *item) const
    {
        return item->mapToItem(m_mapView, QPointF(item->width() / 2, item->height() / 2));
    }

private slots:
    void initTestCase()
    {
        // The last path part arrives as text such as \"5.png\", so the suffix is cut before it is
        // read as the row number.
        m_server.route("/<arg>/<arg>/<arg>", [this](int z, int x, const QString &file, const QHttpServerRequest &req) {
            ++m_tileRequests;
            m_userAgents.append(QString::fromUtf8(req.value("User-Agent")));
            const int y = QString(file).remove(QStringLiteral(".png")).toInt();
            return QHttpServerResponse("image/png", tilePng(z, x, y));
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);

        // Both steps come before the scene loads, because a Quick Controls style can't be changed
        // once controls have been loaded.
        WidgetsSetup::selectStyle();
        WidgetsSetup::prepareEngine(m_view.engine());
        // MAP_SCENE is a path supplied at compile time and has to be a string literal for
        // QStringLiteral to accept it.
        m_view.setSource(QUrl::fromLocalFile(QStringLiteral(MAP_SCENE)));
        QVERIFY2(m_view.status() == QQuickView::Ready,
                 qPrintable(m_view.errors().isEmpty() ? QString() : m_view.errors().first().toString()));
        m_map = m_view.rootObject()->findChild<QObject *>(QStringLiteral("businessMap"));
        QVERIFY(m_map);
        // Set before the window is shown, so the tiles drawn are the ones from tilePng(), whose
        // colours the tests know.
        m_map->setProperty("osmBaseUrl", QStringLiteral("http://127.0.0.1:%1").arg(m_port));
        m_mapView = m_map->findChild<MapView *>(QStringLiteral("mapView"));
        m_pins = m_map->findChild<MapMarkerLayer *>(QStringLiteral("pins"));
        m_clusters = m_map->findChild<MapMarkerLayer *>(QStringLiteral("serverClusters"));
        m_tiles = m_map->findChild<MapTileLayer *>();
        QVERIFY(m_mapView && m_pins && m_clusters && m_tiles);
        m_view.show();
        // Mouse events and frames need a window that is really on the screen; settle() would
        // otherwise wait for a frame that doesn't come.
        QVERIFY(QTest::qWaitForWindowExposed(&m_view));
        m_output = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT");
    }

    void reportsBoundsAndDrawsFilteredTiles()
    {
        // This is the scene's own starting zoom, so the test has to run before any other moves the
        // camera.
        QCOMPARE(m_mapView->zoom(), 14.0);
        QVERIFY(m_mapView->mapReady());
        // The signal is declared in QML and has no C++ member to point at, hence the string form;
        // its argument arrives as a QVariant.
        QSignalSpy boxes(m_map, SIGNAL(bbox(QVariant)));
        settle();
        QVERIFY2(m_tiles->visibleTiles() > 0, qPrintable(QStringLiteral("%1x%2 %3 %4 %5").arg(m_tiles->width()).arg(m_tiles->height()).arg(m_tiles->urlTemplate(), m_tiles->layerKey()).arg(m_tiles->isVisible())));
        QCOMPARE(m_tiles->layerKey(), QStringLiteral("osm"));
        QVERIFY(!m_userAgents.isEmpty());
        QCOMPARE(m_userAgents.first(), QStringLiteral("BrontavelaMap (gr.brontavela.desktop)"));

        m_mapView->panBy(30, 0);
        QCOMPARE(boxes.size(), 1);
        const QVariantMap box = boxes.first().first().toMap();
        QCOMPARE(box.value(QStringLiteral("zoom")).toDouble(), 14.0);
        // The pan was sideways, so latitude 37.975 must still lie between the box's south and
        // north edges.
        QVERIFY(box.value(QStringLiteral("minLat")).toDouble() < 37.975);
        QVERIFY(box.value(QStringLiteral("maxLat")).toDouble() > 37.975);
        QVERIFY(box.value(QStringLiteral("minLng")).toDouble() < box.value(QStringLiteral("maxLng")).toDouble());
        m_mapView->panBy(-30, 0);
        settle();

        // Every tile goes through the dark matrix: (40, 60, 80) becomes (133, 133, 146).
        const QImage shot = m_view.grabWindow();
        grab(QStringLiteral("tiles"));
        // The grid takes 16 rows of 19 points, 304 in all. More than 20 matches are enough, as odd
        // tiles, borders, labels and markers cover many points. A difference of 2 per channel
        // allows for rounding in the colour filter.
        int matched = 0;
        for (int y = 20; y < 580; y += 37)
            for (int x = 20; x < 780; x += 41) {
                const QColor c = shot.pixelColor(x, y);
                if (qAbs(c.red() - 133) <= 2 && qAbs(c.green() - 133) <= 2 && qAbs(c.blue() - 146) <= 2)
                    ++matched;
            }
        QVERIFY2(matched > 20, qPrintable(QString::number(matched)));
    }

    // Each marker's centre is compared with the map's own projection of its position. At zoom 14,
    // 0.02 degrees of longitude is 256 * 2^14 / 360 * 0.02, about 233 px, so neighbours stay clear
    // of the 60 px merge distance and no cluster forms.
    void pinsSitOnTheirPositions()
    {
        m_mapView->jumpTo(37.975, 23.735, 14);
        const QVariantList pins{pin(QStringLiteral("a"), 37.975, 23.735), pin(QStringLiteral("b"), 37.985, 23.715, QStringLiteral("client"), true),
                                pin(QStringLiteral("c"), 37.965, 23.755, QStringLiteral("rejected"))};
        m_map->setProperty("pins", pins);
        m_map->setProperty("selectedId", QStringLiteral("b"));
        settle();
        QCOMPARE(m_pins->clusterCount(), 0);
        for (const QVariant &v : pins) {
            const QVariantMap p = v.toMap();
            QQuickItem *item = m_pins->itemFor(p.value(QStringLiteral("id")).toString());
            QVERIFY(item);
            QVERIFY(item->isVisible());
            const QPointF want = m_mapView->toScreen(p.value(QStringLiteral("lat")).toDouble(), p.value(QStringLiteral("lng")).toDouble());
            const QPointF got = centreOf(item);
            QVERIFY2(QLineF(want, got).length() < 0.5, qPrintable(QStringLiteral("%1,%2").arg(got.x()).arg(got.y())));
            // The selected pin is b, and selection widens a marker from 32 to 46.
            QCOMPARE(item->width(), p.value(QStringLiteral("id")).toString() == u"b" ? 46.0 : 32.0);
        }
        grab(QStringLiteral("pins"));

        // Hovering a new business names it as new.
        QQuickItem *b = m_pins->itemFor(QStringLiteral("b"));
        QTest::mouseMove(&m_view, centreOf(b).toPoint());
        QObject *tip = nullptr;
        // The tooltip appears some time after the pointer enters, so the search is repeated until
        // it finds one. It goes by class name because the tooltip's C++ type is not part of Qt's
        // public headers.
        QTRY_VERIFY((tip = [&]() -> QObject * {
            for (QObject *o : b->findChildren<QObject *>())
                if (o->inherits("QQuickToolTip"))
                    return o;
            return nullptr;
        }()));
        QCOMPARE(tip->property("text").toString(), QStringLiteral("Επιχείρηση b · ΝΕΑ"));
        QCOMPARE(tip->property("delay").toInt(), 400);
        // Moves the pointer off the marker, so the hover doesn't linger into the steps that
        // follow.
        QTest::mouseMove(&m_view, QPoint(5, 5));

        // The pins follow the camera.
        m_mapView->panBy(50, -20);
        QQuickItem *a = m_pins->itemFor(QStringLiteral("a"));
        // Pin a sat at the centre of the 800 by 600 map, (400, 300); the pan of (50, -20) takes it
        // to (450, 280).
        QVERIFY(QLineF(centreOf(a), QPointF(450, 280)).length() < 0.5);
    }

    // Uses the pins that pinsSitOnTheirPositions() left on the map and sets none of its own, so it
    // can't run alone.
    void pinTapSelectsAndGlides()
    {
        m_mapView->jumpTo(37.975, 23.735, 14);
        QSignalSpy selected(m_map, SIGNAL(select(QString)));
        QQuickItem *c = m_pins->itemFor(QStringLiteral("c"));
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, centreOf(c).toPoint());
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().first().toString(), QStringLiteral("c"));
        // The tap starts a glide to the pin. finishAnimations() puts the camera at its goal, so
        // the end position can be checked without waiting.
        QVERIFY(m_mapView->animating());
        m_mapView->finishAnimations();
        QVERIFY(qAbs(m_mapView->centerLat() - 37.965) < 1e-9);
        QVERIFY(qAbs(m_mapView->centerLng() - 23.755) < 1e-9);
        QCOMPARE(m_mapView->zoom(), 14.0);
    }

    // Clustering goes by whole levels, with the zoom rounded up: 16.4 counts as 17 and merges,
    // 17.2 counts as 18 and doesn't.
    void clustersMergeBelowEighteen_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("clusters");
        QTest::newRow("17.0 level 17: merged") << 17.0 << 1;
        QTest::newRow("16.4 level 17: merged") << 16.4 << 1;
        QTest::newRow("17.2 level 18: apart") << 17.2 << 0;
        QTest::newRow("19: apart") << 19.0 << 0;
    }
    void clustersMergeBelowEighteen()
    {
        QFETCH(double, zoom);
        QFETCH(int, clusters);
        // 0.0001 degrees apart: about 9 px at zoom 17, within the 60 px of any level up to 17.
        m_map->setProperty("selectedId", QString());
        // p3 lies 0.05 degrees east, over 4,600 px away at zoom 17. It stays out of the cluster
        // and still has an item, though it is far outside the window.
        m_map->setProperty("pins", QVariantList{pin(QStringLiteral("p1"), 38.0, 23.7, QStringLiteral("client")),
                                                pin(QStringLiteral("p2"), 38.0, 23.7001, QStringLiteral("rejected")),
                                                pin(QStringLiteral("p3"), 38.0, 23.75)});
        m_mapView->jumpTo(38.0, 23.7003, zoom);
        QCOMPARE(m_pins->level(), int(std::ceil(zoom)));
        QCOMPARE(m_pins->clusterCount(), clusters);
        // A merged pin has no item of its own, so itemFor() gives null for it exactly when the
        // cluster exists.
        QCOMPARE(m_pins->itemFor(QStringLiteral("p1")) == nullptr, clusters == 1);
        QVERIFY(m_pins->itemFor(QStringLiteral("p3")));
        if (clusters == 1) {
            QQuickItem *ring = m_pins->clusterItemAt(0);
            QVERIFY(ring);
            QCOMPARE(ring->width(), 52.0);
            const QVariantMap value = ring->property("cluster").toMap();
            QCOMPARE(value.value(QStringLiteral("count")).toInt(), 2);
            const QVariantList groups = value.value(QStringLiteral("groups")).toList();
            // Index 1 counts clients and index 2 rejected ones, one each from p1 and p2.
            QCOMPARE(groups.at(1).toInt(), 1);
            QCOMPARE(groups.at(2).toInt(), 1);
            QObject *count = ring->findChild<QObject *>(QStringLiteral("count"));
            QVERIFY(count);
            QCOMPARE(count->property("text").toString(), QStringLiteral("2"));
        }
        settle();
        grab(QStringLiteral("clusters-") + QString::number(zoom));
    }

    void clusterTapZoomsThenFansOut()
    {
        // p3 lies 0.0005 degrees north, about 59 px from the other two at zoom 17 and just within
        // the 60 px. All three thus still form one cluster at the zoom where the first tap ends;
        // farther apart, there would be no cluster left to fan out.
        m_map->setProperty("pins", QVariantList{pin(QStringLiteral("p1"), 38.0, 23.7), pin(QStringLiteral("p2"), 38.0, 23.7001),
                                                pin(QStringLiteral("p3"), 38.0005, 23.70005)});
        m_mapView->jumpTo(38.0, 23.7, 13);
        QCOMPARE(m_pins->clusterCount(), 1);
        QQuickItem *ring = m_pins->clusterItemAt(0);
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, centreOf(ring).toPoint());
        QVERIFY(m_pins->animating());
        // Pin taps wait while the cluster move runs.
        QSignalSpy selected(m_map, SIGNAL(select(QString)));
        m_mapView->finishAnimations();
        QVERIFY(!m_pins->animating());
        QCOMPARE(m_mapView->zoom(), 17.0);
        QCOMPARE(m_pins->clusterCount(), 1);

        // Fitting changes nothing any more at 17: the members spread out around the cluster.
        ring = m_pins->clusterItemAt(0);
        // The ring is looked up again after the move, not taken from before it, since the layer
        // has laid out a new level. Its centre is kept as a plain point, to measure the spread
        // members against.
        const QPointF centre = centreOf(ring);
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, centre.toPoint());
        // The camera is already at 17, so the tap opens the fan and leaves the view where it is.
        QVERIFY(!m_mapView->animating());
        QVERIFY(m_pins->fannedCluster() >= 0);
        for (const QString &key : {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}) {
            QQuickItem *item = m_pins->itemFor(key);
            QVERIFY(item);
            // Members sit on a circle of 40 px around the cluster, whatever their real distances.
            QVERIFY(qAbs(QLineF(centreOf(item), centre).length() - 40) < 0.5);
        }
        settle();
        grab(QStringLiteral("fanned"));
        // A spread member can be picked.
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, centreOf(m_pins->itemFor(QStringLiteral("p2"))).toPoint());
        // The spy has listened since before the second cluster tap, so a count of one also shows
        // that this tap selected nothing.
        QCOMPARE(selected.size(), 1);
        m_mapView->finishAnimations();
        // Back at the cluster, a second tap folds them.
        m_mapView->jumpTo(38.0, 23.7, 17);
        // The fan survives both the glide to p2 and the jump back. That matters here, because a
        // closed fan would be opened by the next tap, not folded.
        QCOMPARE(m_pins->fannedCluster() >= 0, true);
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, centreOf(m_pins->clusterItemAt(0)).toPoint());
        QCOMPARE(m_pins->fannedCluster(), -1);
        QVERIFY(!m_pins->itemFor(QStringLiteral("p1")));
    }

    // Two businesses at the same point can't be parted by any zoom, so the tap fans them out even
    // at 12, where the earlier test's tap zoomed in first.
    void sharedPositionFansOutAtOnce()
    {
        m_map->setProperty("pins", QVariantList{pin(QStringLiteral("s1"), 38.1, 23.8), pin(QStringLiteral("s2"), 38.1, 23.8)});
        m_mapView->jumpTo(38.1, 23.8, 12);
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, centreOf(m_pins->clusterItemAt(0)).toPoint());
        QVERIFY(!m_mapView->animating());
        QVERIFY(m_pins->fannedCluster() >= 0);
        QVERIFY(m_pins->itemFor(QStringLiteral("s1")) && m_pins->itemFor(QStringLiteral("s2")));
    }

    void serverClusters()
    {
        m_map->setProperty("pins", QVariantList{});
        QVERIFY(!m_clusters->isVisible());
        // An entry for many has no businessId, while the one for a single business names it. The
        // layer draws the first as a ring with a count and the second as a small dot.
        const QVariantMap many{{QStringLiteral("lat"), 38.0}, {QStringLiteral("lng"), 23.7}, {QStringLiteral("total"), 1500},
                               {QStringLiteral("client"), 300}, {QStringLiteral("rejected"), 200}, {QStringLiteral("newCount"), 3},
                               {QStringLiteral("businessId"), QVariant()}};
        const QVariantMap one{{QStringLiteral("lat"), 38.02}, {QStringLiteral("lng"), 23.75}, {QStringLiteral("total"), 1},
                              {QStringLiteral("client"), 0}, {QStringLiteral("rejected"), 1}, {QStringLiteral("newCount"), 0},
                              {QStringLiteral("businessId"), QStringLiteral("b9")}};
        m_map->setProperty("clusters", QVariantList{many, one});
        m_mapView->jumpTo(38.01, 23.72, 12.5);
        QVERIFY(m_clusters->isVisible());
        QCOMPARE(m_clusters->itemCount(), 2);
        // Keys come from the place in the list, so cluster-0 is the first entry, many.
        QQuickItem *ringMark = m_clusters->itemFor(QStringLiteral("cluster-0"));
        QQuickItem *dotMark = m_clusters->itemFor(QStringLiteral("cluster-1"));
        QVERIFY(ringMark && dotMark);
        QCOMPARE(ringMark->width(), 56.0);
        QCOMPARE(dotMark->width(), 22.0);
        // 1500 is shortened to thousands, 1.5, and written with the Greek decimal comma.
        QCOMPARE(ringMark->findChild<QObject *>(QStringLiteral("count"))->property("text").toString(), QStringLiteral("1,5k"));
        QVERIFY(ringMark->findChild<QObject *>(QStringLiteral("newDot"))->property("visible").toBool());
        settle();
        grab(QStringLiteral("server-clusters"));

        // Tapping a cluster of many jumps two levels in, at its position.
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, centreOf(ringMark).toPoint());
        QVERIFY(!m_mapView->animating());
        // 12.5 plus two levels is 14.5. Unlike a tap on clustered pins, this move is not animated,
        // so the zoom can be read at once.
        QCOMPARE(m_mapView->zoom(), 14.5);
        QVERIFY(qAbs(m_mapView->centerLat() - 38.0) < 1e-9);
        // Emptying the list hides the layer again, so its marks can't catch the clicks of later
        // tests.
        m_map->setProperty("clusters", QVariantList{});
        QVERIFY(!m_clusters->isVisible());
        QCOMPARE(m_clusters->itemCount(), 0);
    }

    // Pins and clusters are cleared first, so presses reach the map itself. Zooms build on each
    // other from 12: the wheel gives 12.5, the double click 13.5 and the held drag 14.
    void gestures()
    {
        m_map->setProperty("pins", QVariantList{});
        m_map->setProperty("clusters", QVariantList{});
        m_mapView->jumpTo(38.0, 23.7, 12);
        // A slow drag moves the content with the pointer and does not fling.
        const QVariantMap before = m_mapView->fromScreen(300, 300);
        QTest::mousePress(&m_view, Qt::LeftButton, {}, QPoint(300, 300));
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(&m_view, QPoint(300 + 20 * i, 300 + 10 * i), 20);
        // Standing still before the release lets the drag's speed die away; released in motion,
        // the map would fling and be animating.
        QTest::qWait(120);
        QTest::mouseRelease(&m_view, Qt::LeftButton, {}, QPoint(400, 350));
        QVERIFY(!m_mapView->animating());
        const QPointF moved = m_mapView->toScreen(before.value(QStringLiteral("lat")).toDouble(),
                                                  before.value(QStringLiteral("lng")).toDouble());
        QVERIFY2(QLineF(moved, QPointF(400, 350)).length() < 1, qPrintable(QStringLiteral("%1,%2").arg(moved.x()).arg(moved.y())));

        // A wheel notch zooms half a level around the pointer.
        const QVariantMap under = m_mapView->fromScreen(200, 150);
        // An angle of 120 is one notch of a common wheel. The event is kept in a variable because
        // it is sent again below, at the zoom limit.
        QWheelEvent wheel(QPointF(200, 150), m_view.mapToGlobal(QPointF(200, 150)), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&m_view, &wheel);
        QCOMPARE(m_mapView->zoom(), 12.5);
        const QPointF still = m_mapView->toScreen(under.value(QStringLiteral("lat")).toDouble(), under.value(QStringLiteral("lng")).toDouble());
        QVERIFY(QLineF(still, QPointF(200, 150)).length() < 1e-6);

        // Double-click zooms one level in around the point, animated; limits hold.
        QTest::mouseDClick(&m_view, Qt::LeftButton, {}, QPoint(500, 200));
        m_mapView->finishAnimations();
        QCOMPARE(m_mapView->zoom(), 13.5);
        // Double-tap and hold, then drag down: zooms in around the tapped point as it goes.
        const QVariantMap tapped = m_mapView->fromScreen(300, 300);
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mousePress(&m_view, Qt::LeftButton, {}, QPoint(300, 300));
        QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(300, 300), m_view.mapToGlobal(QPointF(300, 300)),
                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The double click is sent by hand between the press and the move, so the drag that
        // follows belongs to the second tap.
        QCoreApplication::sendEvent(&m_view, &second);
        QTest::mouseMove(&m_view, QPoint(300, 350));
        QTest::mouseRelease(&m_view, Qt::LeftButton, {}, QPoint(300, 350));
        QVERIFY(!m_mapView->animating());
        // Dragging 50 px down adds half a level, 13.5 to 14. The place first tapped stays at (300,
        // 300) although the pointer ends at (300, 350).
        QCOMPARE(m_mapView->zoom(), 14.0);
        const QPointF anchor = m_mapView->toScreen(tapped.value(QStringLiteral("lat")).toDouble(), tapped.value(QStringLiteral("lng")).toDouble());
        QVERIFY(QLineF(anchor, QPointF(300, 300)).length() < 1e-6);

        m_mapView->jumpTo(38.0, 23.7, 19);
        QCoreApplication::sendEvent(&m_view, &wheel);
        // The same notch that gave half a level before changes nothing at 19, the upper limit.
        QCOMPARE(m_mapView->zoom(), 19.0);
        m_mapView->zoomBy(-20);
        // 19 - 20 would be -1, so the zoom stops at the lower limit of 6.
        QCOMPARE(m_mapView->zoom(), 6.0);
    }

    void navigationPadStaysOpen()
    {
        QObject *nav = m_view.rootObject()->property("nav").value<QObject *>();
        QVERIFY(nav);
        QCOMPARE(nav->property("side").toInt(), 36);
        nav->setProperty("large", true);
        QCOMPARE(nav->property("side").toInt(), 48);
        // Back to the small size before any clicks: the (18, 18) used below is the middle of a 36
        // px button.
        nav->setProperty("large", false);

        auto *toggle = nav->findChild<QQuickItem *>(QStringLiteral("navToggle"));
        QVERIFY(toggle);
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, toggle->mapToScene(QPointF(18, 18)).toPoint());
        QObject *pad = nav->property("pad").value<QObject *>();
        QTRY_VERIFY(pad->property("opened").toBool());
        auto *up = pad->findChild<QQuickItem *>(QStringLiteral("navUp"));
        QVERIFY(up);
        // The pad takes the keyboard once it shows, so Tab walks its buttons.
        QTRY_VERIFY(up->hasActiveFocus());
        QTest::keyClick(&m_view, Qt::Key_Tab);
        QVERIFY(!up->hasActiveFocus());
        grab(QStringLiteral("navigation-pad"));
        // Repeated clicks must each pan once and leave the pad open. The scene counts the pans and
        // keeps the last direction, where (0, -1) is up.
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(&m_view, Qt::LeftButton, {}, up->mapToScene(QPointF(18, 18)).toPoint());
        QCOMPARE(m_view.rootObject()->property("pans").toInt(), 3);
        QCOMPARE(m_view.rootObject()->property("lastPan").toPointF(), QPointF(0, -1));
        QVERIFY(pad->property("opened").toBool());
        auto *zoomIn = pad->findChild<QQuickItem *>(QStringLiteral("navZoomIn"));
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, zoomIn->mapToScene(QPointF(18, 18)).toPoint());
        QCOMPARE(m_view.rootObject()->property("zooms").toInt(), 1);
        auto *close = pad->findChild<QQuickItem *>(QStringLiteral("navClose"));
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, close->mapToScene(QPointF(18, 18)).toPoint());
        QTRY_VERIFY(!pad->property("opened").toBool());
        // The toggle opens and closes it too.
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, toggle->mapToScene(QPointF(18, 18)).toPoint());
        QTRY_VERIFY(pad->property("opened").toBool());
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, toggle->mapToScene(QPointF(18, 18)).toPoint());
        // Had the press closed the pad and the click opened it again, it would still be open here.
        QTRY_VERIFY(!pad->property("opened").toBool());
    }

    // Beyond the world's north edge the map's ground shows, not what that part of the window
    // showed before (tiles that cover the whole map spare the renderer the ground; these do not).
    void groundPastTheWorldsEdge()
    {
        // The map projection ends near latitude 85.05, which at zoom 6 is about 27 px above
        // latitude 85. Nearly the whole upper half of the window is therefore past the edge, and
        // the lower half shows tiles.
        m_mapView->jumpTo(85.0, 23.735, 6);
        settle();
        // Reads the picture from the screen, not through m_view.grabWindow(), which would draw the
        // scene afresh and so hide anything left over from an earlier frame.
        const QImage shown = m_view.screen()->grabWindow(m_view.winId()).toImage();
        QCOMPARE(shown.pixelColor(shown.width() / 2, 3), AppColors::background());
        // A point three quarters down lies on the map and must differ from the ground; without
        // this, a window showing nothing but ground would pass.
        QVERIFY(shown.pixelColor(shown.width() / 2, shown.height() * 3 / 4) != AppColors::background());
    }
};

QTEST_MAIN(TestBusinessMapView)
#include "tst_business_map_view.moc"
