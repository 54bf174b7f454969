#include "map_marks.h"

#include <QTest>

#include <numbers>

class TestMapMarks : public QObject
{
    Q_OBJECT
private slots:
    void compact_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("greek");
        QTest::addColumn<QString>("english");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999") << QStringLiteral("999");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1k") << QStringLiteral("1k");
        QTest::newRow("1049") << qint64(1049) << QStringLiteral("1k") << QStringLiteral("1k");
        QTest::newRow("1050") << qint64(1050) << QStringLiteral("1,1k") << QStringLiteral("1.1k");
        QTest::newRow("1500") << qint64(1500) << QStringLiteral("1,5k") << QStringLiteral("1.5k");
        QTest::newRow("2000") << qint64(2000) << QStringLiteral("2k") << QStringLiteral("2k");
        QTest::newRow("9999") << qint64(9999) << QStringLiteral("10k") << QStringLiteral("10k");
        QTest::newRow("10000") << qint64(10000) << QStringLiteral("10k") << QStringLiteral("10k");
        QTest::newRow("15500") << qint64(15500) << QStringLiteral("16k") << QStringLiteral("16k");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0") << QStringLiteral("0");
    }
    void compact()
    {
        QFETCH(qint64, n);
        QFETCH(QString, greek);
        QFETCH(QString, english);
        QCOMPARE(ClusterRing::compact(n, false), greek);
        QCOMPARE(ClusterRing::compact(n, true), english);
    }

    void diameter_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<int>("diameter");
        QTest::newRow("narrow 99") << qint64(99) << true << 32;
        QTest::newRow("narrow 100") << qint64(100) << true << 36;
        QTest::newRow("wide 19") << qint64(19) << false << 36;
        QTest::newRow("wide 20") << qint64(20) << false << 42;
        QTest::newRow("wide 99") << qint64(99) << false << 42;
        QTest::newRow("wide 100") << qint64(100) << false << 48;
    }
    void diameter()
    {
        QFETCH(qint64, total);
        QFETCH(bool, narrow);
        QFETCH(int, diameter);
        QCOMPARE(ClusterRing::diameter(total, narrow), diameter);
    }

    void arcs()
    {
        using ClusterRing::Arc;
        constexpr double pi = std::numbers::pi;
        QVERIFY(ClusterRing::arcs(0, 0, 0).isEmpty());
        QVERIFY(ClusterRing::arcs(-3, 1, 1).isEmpty());
        const QList<Arc> all = ClusterRing::arcs(4, 1, 1);
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0], (Arc{-pi / 2, pi / 2, ClusterRing::kClientColor}));
        QCOMPARE(all[1], (Arc{0, pi / 2, ClusterRing::kRejectedColor}));
        QCOMPARE(all[2], (Arc{pi / 2, pi, ClusterRing::kRestColor}));
        // Client and rejected above the total: no grey arc.
        const QList<Arc> over = ClusterRing::arcs(3, 2, 2);
        QCOMPARE(over.size(), 2);
        QCOMPARE(over[1].color, ClusterRing::kRejectedColor);
        // Nothing rejected: the rest follows the clients directly.
        const QList<Arc> noRejected = ClusterRing::arcs(2, 1, 0);
        QCOMPARE(noRejected.size(), 2);
        QCOMPARE(noRejected[1].start, 0.5 * pi);
    }

    void zoomInto_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("single");
        QTest::addColumn<double>("target");
        QTest::newRow("one business at 11") << 11.0 << true << 15.0;
        QTest::newRow("one business at 14.5") << 14.5 << true << 16.5;
        QTest::newRow("many at 15") << 15.0 << false << 17.0;
        QTest::newRow("many at 17.5") << 17.5 << false << 18.0;
    }
    void zoomInto()
    {
        QFETCH(double, zoom);
        QFETCH(bool, single);
        QFETCH(double, target);
        QCOMPARE(zoomIntoZoom(zoom, single), target);
    }
};

QTEST_GUILESS_MAIN(TestMapMarks)
#include "tst_map_marks.moc"
