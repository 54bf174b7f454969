/*
 * Checks map projection, camera and marker-spreading arithmetic against numbers that can be worked
 * out by hand. Longitude and latitude are first turned into fractions of a square world, with y
 * growing southwards; the camera tests then scale such positions to viewport pixels and back.
 * Results are compared within small tolerances, since the round trips go through floating-point
 * logarithms and powers. The tests share no state, because the cameras and offsets are built
 * inside the slots that use them.
 */
#include "geo.h"

#include <QTest>

using namespace geo;

// Qt Test runs the private slots as tests. A slot whose name ends in _data runs first and supplies
// rows to the slot without that suffix, which then runs once per row. QFETCH finds a value by
// column name and type, so both must match addColumn, and the values in a row must follow the
// column order.
class TestGeo : public QObject
{
    Q_OBJECT
private slots:
    void projection_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("origin") << 0.0 << 0.0 << 0.5 << 0.5;
        QTest::newRow("west edge") << 0.0 << -180.0 << 0.0 << 0.5;
        // Longitude 90 gives x = (90 + 180) / 360 = 0.75.
        QTest::newRow("north edge of the square") << kMaxLatitude << 90.0 << 0.75 << 0.0;
        QTest::newRow("beyond the pole clamps") << 89.9 << 0.0 << 0.5 << 0.0;
        QTest::newRow("south clamps") << -89.9 << 0.0 << 0.5 << 1.0;
        // Athens, checked against the tile it lies in at zoom 12 (x 2318, y 1580).
        QTest::newRow("Athens") << 37.975 << 23.735 << 0.5659305556 << 0.3858167724;
    }
    void projection()
    {
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(double, x);
        QFETCH(double, y);
        QVERIFY(qAbs(lngToX(lng) - x) < 1e-8);
        QVERIFY(qAbs(latToY(lat) - y) < 1e-8);
        // A clamped latitude cannot come back: 89.9 projects to y = 0, which stands for
        // kMaxLatitude. Only rows strictly inside the limit are tested for the round trip.
        if (qAbs(lat) < kMaxLatitude)
            QVERIFY(qAbs(yToLat(latToY(lat)) - lat) < 1e-9);
        QVERIFY(qAbs(xToLng(lngToX(lng)) - lng) < 1e-9);
    }

    void athensTile()
    {
        // Tiles along one side of the world at zoom 12, 2^12 = 4096. Athens then has x = 0.56593 *
        // 4096 = 2318.05 and y = 0.38582 * 4096 = 1580.31, and cutting off the fraction leaves the
        // tile numbers.
        const double ws = worldSize(12) / kTileSize;
        QCOMPARE(int(lngToX(23.735) * ws), 2318);
        QCOMPARE(int(latToY(37.975) * ws), 1580);
    }

    void roundHalfAway_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        QTest::newRow("12.5") << 12.5 << 13;
        QTest::newRow("12.49") << 12.49 << 12;
        // Separates this rule from floor(value + 0.5), which would give -2.
        QTest::newRow("-2.5") << -2.5 << -3;
        QTest::newRow("0") << 0.0 << 0;
    }
    void roundHalfAway()
    {
        QFETCH(double, value);
        QFETCH(int, rounded);
        // The qualifier is needed: inside the class the plain name finds this slot, which takes no
        // arguments.
        QCOMPARE(geo::roundHalfAway(value), rounded);
    }

    void cameraScreenMapping()
    {
        Camera cam({37.975, 23.735}, 12.5, {800, 600});
        const QPointF mid = cam.toScreen(cam.center());
        QVERIFY(qAbs(mid.x() - 400) < 1e-6 && qAbs(mid.y() - 300) < 1e-6);
        // 256 * 2^12.5 px per world: one degree of longitude east is that / 360 px to the right.
        const QPointF east = cam.toScreen({37.975, 24.735});
        // About 4119 px, far outside the 800 px viewport, so this also shows that toScreen() does
        // not clip.
        QVERIFY(qAbs(east.x() - 400 - worldSize(12.5) / 360) < 1e-6);
        QVERIFY(qAbs(east.y() - 300) < 1e-6);
        const LatLng back = cam.fromScreen({123, 456});
        const QPointF again = cam.toScreen(back);
        QVERIFY(qAbs(again.x() - 123) < 1e-6 && qAbs(again.y() - 456) < 1e-6);
    }

    void visibleBounds()
    {
        // At zoom 0 a 256 px square shows the whole world.
        const GeoBounds all = Camera({0, 0}, 0, {256, 256}).visibleBounds();
        QVERIFY(qAbs(all.west + 180) < 1e-9 && qAbs(all.east - 180) < 1e-9);
        QVERIFY(qAbs(all.north - kMaxLatitude) < 1e-9 && qAbs(all.south + kMaxLatitude) < 1e-9);

        const Camera cam({38.0, 23.7}, 10.3, {1000, 700});
        const GeoBounds b = cam.visibleBounds();
        QVERIFY(b.north > 38 && b.south < 38 && b.east > 23.7 && b.west < 23.7);
        const QPointF nw = cam.toScreen({b.north, b.west});
        const QPointF se = cam.toScreen({b.south, b.east});
        QVERIFY(qAbs(nw.x()) < 1e-6 && qAbs(nw.y()) < 1e-6);
        QVERIFY(qAbs(se.x() - 1000) < 1e-6 && qAbs(se.y() - 700) < 1e-6);
    }

    void panAndZoomAround()
    {
        Camera cam({38.0, 23.7}, 12, {800, 600});
        const LatLng under = cam.fromScreen({500, 350});
        cam.panBy({-100, -50});
        // Content moved up-left by the drag: the point that was at (500, 350) is now at (400, 300).
        const QPointF moved = cam.toScreen(under);
        QVERIFY(qAbs(moved.x() - 400) < 1e-6 && qAbs(moved.y() - 300) < 1e-6);

        // Read after the pan, so the anchor belongs to the camera as it now stands. Zooming must
        // leave this place under the same pixel while the centre shifts.
        const LatLng anchor = cam.fromScreen({120, 80});
        cam.zoomAround({120, 80}, 14.25);
        QCOMPARE(cam.zoom(), 14.25);
        const QPointF still = cam.toScreen(anchor);
        QVERIFY(qAbs(still.x() - 120) < 1e-6 && qAbs(still.y() - 80) < 1e-6);
    }

    void panStopsAtThePoles()
    {
        Camera cam({80, 0}, 2, {400, 400});
        // The world is only 256 * 2^2 = 1024 px high here, so dragging the content down by 5000 px
        // would carry the centre far past the northern edge.
        cam.panBy({0, 5000});
        QCOMPARE(cam.center().lat, kMaxLatitude);
    }

    void fit_data()
    {
        QTest::addColumn<double>("north");
        QTest::addColumn<double>("south");
        QTest::addColumn<double>("east");
        QTest::addColumn<double>("west");
        QTest::addColumn<double>("maxZoom");
        QTest::addColumn<double>("zoom");
        // 1/360 of the world wide (1 degree) into 512 px: 2^z * 256 / 360 = 512.
        QTest::newRow("one degree into 512 px") << 0.0001 << -0.0001 << 1.0 << 0.0 << 22.0 << std::log2(720.0);
        // A box this small would fit at a zoom above 22, so maxZoom decides the result.
        QTest::newRow("capped") << 38.0001 << 38.0 << 23.7001 << 23.7 << 17.0 << 17.0;
        // With no width or height the box sets no zoom of its own, and the cap has to supply a
        // finite one.
        QTest::newRow("a single point") << 38.0 << 38.0 << 23.7 << 23.7 << 17.0 << 17.0;
    }
    void fit()
    {
        QFETCH(double, north);
        QFETCH(double, south);
        QFETCH(double, east);
        QFETCH(double, west);
        QFETCH(double, maxZoom);
        QFETCH(double, zoom);
        const Fit f = fitBounds({north, south, east, west}, {512, 512}, 0, 0, maxZoom);
        QVERIFY2(qAbs(f.zoom - zoom) < 1e-3, qPrintable(QString::number(f.zoom)));
        // The fitted camera shows every corner.
        const Camera cam(f.center, f.zoom, {512, 512});
        const GeoBounds seen = cam.visibleBounds();
        // The first row fills the viewport's width exactly, so its edges need this slack for
        // rounding.
        QVERIFY(seen.north >= north - 1e-9 && seen.south <= south + 1e-9);
        QVERIFY(seen.east >= east - 1e-9 && seen.west <= west + 1e-9);
    }

    void fanOut_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("two") << 2;
        QTest::newRow("eight, last circle") << 8;
        QTest::newRow("nine, first spiral") << 9;
        QTest::newRow("forty") << 40;
    }
    void fanOut()
    {
        QFETCH(int, count);
        const std::vector<QPointF> offsets = fanOutOffsets(count);
        // A failed comparison leaves the slot, so the indexing further down can rely on the size.
        QCOMPARE(int(offsets.size()), count);
        for (const QPointF &p : offsets) {
            const double r = std::hypot(p.x(), p.y());
            // Up to eight points share a circle of radius 40, where eight neighbours are 2 * 40 *
            // sin(22.5°) = 30.6 px apart. From nine on the radius varies and only its lower bound
            // is checked.
            if (count < 9)
                QVERIFY(qAbs(r - 40) < 1e-9);
            else
                QVERIFY(r >= 20 - 1e-9);
        }
        // Members must not land on each other, or the spread does not help.
        for (size_t i = 0; i < offsets.size(); ++i)
            for (size_t j = i + 1; j < offsets.size(); ++j)
                QVERIFY(QLineF(offsets[i], offsets[j]).length() > 20);
        // The first point of a circle sits straight above the centre; screen y grows downwards,
        // hence the negative value.
        if (count < 9)
            QVERIFY(qAbs(offsets[0].x()) < 1e-9 && offsets[0].y() < 0);
    }
};

QTEST_GUILESS_MAIN(TestGeo)
#include "tst_geo.moc"
