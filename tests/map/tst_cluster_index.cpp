#include "cell_grid.h"
#include "cluster_index.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace geo;

namespace {

// A point `px` screen pixels east of (lat 0, lng 0) at a zoom, in 256-px tiles.
ClusterPoint eastOfOrigin(double px, int zoom, int group = 0)
{
    return {xToLng(0.5 + px / worldSize(zoom)), 0.0, group};
}

const GeoBounds kWorld{90, -90, 180, -180};

std::vector<ClusterItem> sorted(std::vector<ClusterItem> items)
{
    std::sort(items.begin(), items.end(), [](const ClusterItem &a, const ClusterItem &b) { return a.lng < b.lng; });
    return items;
}

} // namespace

class TestClusterIndex : public QObject
{
    Q_OBJECT
private slots:
    void gridQueriesMatchBruteForce_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("radius"); // in units of the unit square
        QTest::newRow("a few points") << 50 << 0.1;
        QTest::newRow("many per cell") << 5000 << 0.03;
        QTest::newRow("fine cells") << 20000 << 0.01;
        QTest::newRow("radius 0") << 3000 << 0.0;
    }
    void gridQueriesMatchBruteForce()
    {
        QFETCH(int, count);
        QFETCH(double, radius);
        QRandomGenerator rng(7);
        std::vector<std::int32_t> xs, ys;
        for (int i = 0; i < count; ++i) {
            // Coarse grid values give ties on both axes and points on cell edges.
            xs.push_back(std::int32_t(encodeUnit(rng.bounded(200) / 200.0)));
            ys.push_back(std::int32_t(encodeUnit(rng.bounded(200) / 200.0)));
        }
        radius *= kClusterScale;
        const auto withinByHand = [&](double qx, double qy) {
            std::vector<std::uint32_t> ids;
            for (int i = 0; i < count; ++i) {
                const double dx = double(xs[size_t(i)]) - qx, dy = double(ys[size_t(i)]) - qy;
                if (dx * dx + dy * dy <= radius * radius)
                    ids.push_back(std::uint32_t(i));
            }
            return ids;
        };
        CellGrid grid;
        grid.build(xs.data(), ys.data(), size_t(count), radius);
        QCOMPARE(grid.size(), size_t(count));
        for (int q = 0; q < 30; ++q) {
            const double qx = encodeUnit(rng.generateDouble()), qy = encodeUnit(rng.generateDouble());
            std::vector<std::uint32_t> want, fromGrid;
            grid.within(qx, qy, radius, [&](std::uint32_t id) { fromGrid.push_back(id); });
            want = withinByHand(qx, qy);
            std::sort(fromGrid.begin(), fromGrid.end());
            QCOMPARE(fromGrid, want);

            // Around a point of the set itself, as the clustering asks.
            const auto p = std::uint32_t(rng.bounded(count));
            fromGrid.clear();
            grid.around(p, radius, [&](std::uint32_t id) { fromGrid.push_back(id); });
            want = withinByHand(xs[p], ys[p]);
            std::sort(fromGrid.begin(), fromGrid.end());
            QCOMPARE(fromGrid, want);

            want.clear();
            fromGrid.clear();
            const double x1 = qx + 0.2 * kClusterScale, y1 = qy + 0.1 * kClusterScale;
            grid.range(qx, qy, x1, y1, [&](std::uint32_t id) { fromGrid.push_back(id); });
            for (int i = 0; i < count; ++i) {
                const double x = xs[size_t(i)], y = ys[size_t(i)];
                if (x >= qx && x <= x1 && y >= qy && y <= y1)
                    want.push_back(std::uint32_t(i));
            }
            std::sort(fromGrid.begin(), fromGrid.end());
            QCOMPARE(fromGrid, want);
        }
    }

    void radiusBoundary_data()
    {
        QTest::addColumn<double>("gapPx");
        QTest::addColumn<int>("itemsAt10");
        QTest::addColumn<int>("itemsAt9");
        QTest::newRow("exactly 60 px: one cluster") << 60.0 << 1 << 1;
        QTest::newRow("61 px: apart until one level out") << 61.0 << 2 << 1;
        QTest::newRow("121 px: 60.5 px one level out") << 121.0 << 2 << 2;
    }
    void radiusBoundary()
    {
        QFETCH(double, gapPx);
        QFETCH(int, itemsAt10);
        QFETCH(int, itemsAt9);
        ClusterIndex index;
        index.load({eastOfOrigin(0, 10), eastOfOrigin(gapPx, 10)});
        QCOMPARE(int(index.clusters(kWorld, 10).size()), itemsAt10);
        QCOMPARE(int(index.clusters(kWorld, 9).size()), itemsAt9);
        QCOMPARE(int(index.countAt(10)), itemsAt10);
    }

    void levels_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("items");
        // Two points 10 px apart at zoom 17 (20 px at 18): one cluster up to 17, never above.
        QTest::newRow("17") << 17.0 << 17 << 1;
        QTest::newRow("17.9 floors to 17") << 17.9 << 17 << 1;
        QTest::newRow("18 raw points") << 18.0 << 18 << 2;
        QTest::newRow("30 held at 18") << 30.0 << 18 << 2;
        QTest::newRow("-3 held at 0") << -3.0 << 0 << 1;
    }
    void levels()
    {
        QFETCH(double, zoom);
        QFETCH(int, level);
        QFETCH(int, items);
        ClusterIndex index;
        index.load({eastOfOrigin(0, 17), eastOfOrigin(10, 17)});
        QCOMPARE(index.limitZoom(zoom), level);
        QCOMPARE(int(index.clusters(kWorld, zoom).size()), items);
    }

    void clusterContents()
    {
        // Three points within 60 px at zoom 12, one far away.
        ClusterIndex index;
        index.load({eastOfOrigin(0, 12, 0), eastOfOrigin(20, 12, 1), eastOfOrigin(40, 12, 2), eastOfOrigin(900, 12, 1)});
        const std::vector<ClusterItem> items = sorted(index.clusters(kWorld, 12));
        QCOMPARE(items.size(), size_t(2));
        const ClusterItem &c = items[0];
        QVERIFY(c.cluster);
        QCOMPARE(c.count, 3);
        QCOMPARE(c.groups, (std::array<int, 4>{1, 1, 1, 0}));
        // The centroid is the mean of the members, in projected space.
        QVERIFY(qAbs(lngToX(c.lng) - (0.5 + 20 / worldSize(12))) < 1e-7);
        QVERIFY(!items[1].cluster);
        QCOMPARE(items[1].id, 3);
        QCOMPARE(items[1].groups, (std::array<int, 4>{0, 1, 0, 0}));

        std::vector<int> leaves = index.leaves(c.id);
        std::sort(leaves.begin(), leaves.end());
        QCOMPARE(leaves, (std::vector<int>{0, 1, 2}));
        // At 13 the outer two are 80 px apart: the first point takes only its neighbour.
        QCOMPARE(index.expansionZoom(c.id), 13);
        QVERIFY(index.children(-5).empty());
        QVERIFY(index.children(c.id + 32 * 1000).empty());
    }

    void identicalPositionsNeverPart()
    {
        ClusterIndex index;
        index.load({{23.7, 38.0, 0}, {23.7, 38.0, 1}, {23.7, 38.0, 2}});
        const std::vector<ClusterItem> at17 = index.clusters(kWorld, 17);
        QCOMPARE(at17.size(), size_t(1));
        // Beyond the last clustered level: the caller must spread them out itself.
        QCOMPARE(index.expansionZoom(at17[0].id), 18);
        QCOMPARE(index.clusters(kWorld, 18).size(), size_t(3));
    }

    void viewportQueries()
    {
        ClusterIndex index;
        index.load({{179.9, 10, 0}, {-179.9, 10, 0}, {0, 10, 0}, {20, -10, 0}});
        const auto count = [&](GeoBounds b) { return int(index.clusters(b, 18).size()); };
        QCOMPARE(count({20, 0, 10, -10}), 1);
        QCOMPARE(count({20, 0, 190, 170}), 2);   // across the antimeridian
        QCOMPARE(count({20, 0, -170, 170}), 2);  // west above east: the box crosses the antimeridian
        QCOMPARE(count({20, 0, 170, -170}), 1);
        QCOMPARE(count({90, -90, 400, -200}), 4); // wider than the world
        QCOMPARE(count({0, -20, 30, 10}), 1);
    }

    void emptyAndMinPoints()
    {
        ClusterIndex empty;
        QVERIFY(empty.clusters(kWorld, 5).empty());
        empty.load({});
        QVERIFY(empty.clusters(kWorld, 5).empty());
        QCOMPARE(empty.countAt(3), size_t(0));

        ClusterOptions options;
        options.minPoints = 3;
        ClusterIndex index(options);
        index.load({eastOfOrigin(0, 12), eastOfOrigin(10, 12)});
        QCOMPARE(index.clusters(kWorld, 12).size(), size_t(2));
        index.load({eastOfOrigin(0, 12), eastOfOrigin(10, 12), eastOfOrigin(20, 12)});
        QCOMPARE(index.clusters(kWorld, 12).size(), size_t(1));
    }

    void everyPointCountedOnce()
    {
        QRandomGenerator rng(11);
        std::vector<ClusterPoint> points;
        for (int i = 0; i < 3000; ++i)
            points.push_back({19.5 + rng.generateDouble() * 9, 34.8 + rng.generateDouble() * 7, int(rng.bounded(3))});
        ClusterIndex index;
        index.load(points);
        for (int z = 0; z <= 18; ++z) {
            std::array<int, 4> groups{};
            int total = 0;
            for (const ClusterItem &c : index.clusters(kWorld, z)) {
                total += c.count;
                for (size_t g = 0; g < 4; ++g)
                    groups[g] += c.groups[g];
            }
            QCOMPARE(total, 3000);
            QCOMPARE(groups[0] + groups[1] + groups[2], 3000);
        }
        QVERIFY(index.countAt(5) < index.countAt(10));
    }

    void levelsMatchTheStraightforwardClustering_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("spread"); // degrees around each town
        QTest::addColumn<int>("maxZoom");
        QTest::newRow("towns and countryside") << 1500 << 0.05 << 17;
        QTest::newRow("tight towns, shared positions") << 1200 << 0.002 << 17;
        QTest::newRow("coarse levels only") << 800 << 0.5 << 8;
    }
    void levelsMatchTheStraightforwardClustering()
    {
        QFETCH(int, count);
        QFETCH(double, spread);
        QFETCH(int, maxZoom);
        QRandomGenerator rng(29);
        std::vector<ClusterPoint> points;
        for (int i = 0; i < count; ++i) {
            const bool town = rng.bounded(10) < 7;
            const double cx = town ? 21 + 2 * double(rng.bounded(4)) : 19.5 + 9 * rng.generateDouble();
            const double cy = town ? 36 + 1.5 * double(rng.bounded(3)) : 34.8 + 7 * rng.generateDouble();
            // Rounded positions: repeated points and exact ties at the radius.
            const double step = spread / 20;
            points.push_back({std::round((cx + (rng.generateDouble() - 0.5) * 2 * spread) / step) * step,
                              std::round((cy + (rng.generateDouble() - 0.5) * 2 * spread) / step) * step,
                              int(rng.bounded(4))});
        }
        ClusterOptions options;
        options.maxZoom = maxZoom;
        ClusterIndex index(options);
        index.load(points);

        // Every point against every other, level by level, in item order.
        struct Item
        {
            std::int32_t x, y;
            int id, num;
            std::array<int, 4> groups;
        };
        std::vector<Item> level;
        for (int i = 0; i < count; ++i) {
            Item item{std::int32_t(encodeUnit(lngToX(points[size_t(i)].lng))),
                      std::int32_t(encodeUnit(latToY(points[size_t(i)].lat))), i, 1, {}};
            item.groups[size_t(points[size_t(i)].group)] = 1;
            level.push_back(item);
        }
        const auto expectedItems = [&](const std::vector<Item> &items) {
            std::vector<std::tuple<int, int, double, double, std::array<int, 4>>> out;
            for (const Item &item : items) {
                const bool lone = item.num == 1;
                out.emplace_back(item.id, item.num, lone ? points[size_t(item.id)].lng : xToLng(decodeUnit(item.x)),
                                 lone ? points[size_t(item.id)].lat : yToLat(decodeUnit(item.y)), item.groups);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        const auto actualItems = [&](int zoom) {
            std::vector<std::tuple<int, int, double, double, std::array<int, 4>>> out;
            for (const ClusterItem &c : index.clusters(kWorld, zoom))
                out.emplace_back(c.id, c.count, c.lng, c.lat, c.groups);
            std::sort(out.begin(), out.end());
            return out;
        };
        QCOMPARE(actualItems(maxZoom + 1), expectedItems(level));
        for (int zoom = maxZoom; zoom >= 0; --zoom) {
            const double r = options.radius / (options.extent * std::exp2(zoom)) * kClusterScale;
            std::vector<bool> taken(level.size());
            std::vector<Item> next;
            for (size_t i = 0; i < level.size(); ++i) {
                if (taken[i])
                    continue;
                taken[i] = true;
                Item made = level[i];
                double wx = double(made.x) * made.num, wy = double(made.y) * made.num;
                for (size_t k = 0; k < level.size(); ++k) {
                    const double dx = double(level[k].x) - level[i].x, dy = double(level[k].y) - level[i].y;
                    if (taken[k] || dx * dx + dy * dy > r * r)
                        continue;
                    taken[k] = true;
                    made.num += level[k].num;
                    wx += double(level[k].x) * level[k].num;
                    wy += double(level[k].y) * level[k].num;
                    for (size_t g = 0; g < 4; ++g)
                        made.groups[g] += level[k].groups[g];
                }
                if (made.num > level[i].num) {
                    made.x = std::int32_t(wx / made.num);
                    made.y = std::int32_t(wy / made.num);
                    made.id = (int(i) << 5) + (zoom + 1) + count;
                }
                next.push_back(made);
            }
            level = std::move(next);
            QCOMPARE(int(index.countAt(zoom)), int(level.size()));
            QCOMPARE(actualItems(zoom), expectedItems(level));
        }
    }

    void reloadGivesWhatAFreshIndexGives()
    {
        // One index loaded again keeps its buffers from the load before: a large set, then a
        // small one, then a large one again (threaded levels among them), each compared with a
        // fresh index over the same points, clusters, children and leaves.
        const auto scatter = [](int count, quint32 seed) {
            QRandomGenerator rng(seed);
            std::vector<ClusterPoint> points;
            for (int i = 0; i < count; ++i)
                points.push_back({23 + rng.generateDouble() * 2, 37 + rng.generateDouble() * 2, int(rng.bounded(4))});
            return points;
        };
        ClusterOptions options;
        options.threads = 4;
        ClusterIndex reused(options);
        for (const auto &[count, seed] : {std::pair{90000, 5u}, std::pair{700, 6u}, std::pair{0, 7u}, std::pair{70000, 8u}}) {
            const std::vector<ClusterPoint> points = scatter(count, seed);
            reused.load(points);
            ClusterIndex fresh(options);
            fresh.load(points);
            QCOMPARE(reused.pointCount(), fresh.pointCount());
            compareIndexes(reused, fresh, 1, true);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void threadsGiveTheSameIndex()
    {
        // Large enough that the threaded paths run.
        QRandomGenerator rng(3);
        std::vector<ClusterPoint> points;
        for (int i = 0; i < 80000; ++i)
            points.push_back({23 + rng.generateDouble() * 2, 37 + rng.generateDouble() * 2, int(rng.bounded(3))});
        ClusterOptions one;
        one.threads = 1;
        ClusterOptions four;
        four.threads = 4;
        ClusterIndex a(one), b(four);
        a.load(points);
        b.load(points);
        compareIndexes(a, b, 3, false);
    }

private:
    /**
     * The two indexes give the same items at every `step`-th zoom; `deep` compares the
     * children and leaves of the clusters at every sixth zoom too.
     */
    static void compareIndexes(const ClusterIndex &a, const ClusterIndex &b, int step, bool deep)
    {
        for (int z = 0; z <= 18; z += step) {
            const std::vector<ClusterItem> x = a.clusters(kWorld, z), y = b.clusters(kWorld, z);
            QCOMPARE(x.size(), y.size());
            for (size_t i = 0; i < x.size(); ++i) {
                QCOMPARE(x[i].id, y[i].id);
                QCOMPARE(x[i].count, y[i].count);
                QCOMPARE(x[i].lng, y[i].lng);
                QCOMPARE(x[i].lat, y[i].lat);
                QCOMPARE(x[i].groups, y[i].groups);
                if (deep && x[i].cluster && z % 6 == 0) {
                    QCOMPARE(a.children(x[i].id).size(), b.children(x[i].id).size());
                    QCOMPARE(a.leaves(x[i].id), b.leaves(x[i].id));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestClusterIndex)
#include "tst_cluster_index.moc"
