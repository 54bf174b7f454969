// The narrow layout's sheet size: where a release settles and when the card is asked to close.
#include "sheet_snap.h"

#include <QSignalSpy>
#include <QTest>

class TestSheetSnap : public QObject
{
    Q_OBJECT
private slots:
    void snapFor_data();
    void snapFor();
    void closing_data();
    void closing();
};

void TestSheetSnap::snapFor_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("settles");
    QTest::newRow("slow, near the middle") << 0.5 << 0.0 << 0.58;
    QTest::newRow("slow, near the top") << 0.8 << 0.3 << 0.92;
    QTest::newRow("slow, near the bottom") << 0.3 << -0.3 << 0.18;
    QTest::newRow("fling up from the middle") << 0.6 << 2.0 << 0.92;
    QTest::newRow("fling up from below the middle") << 0.3 << 2.0 << 0.58;
    QTest::newRow("fling down from the top") << 0.9 << -2.0 << 0.58;
    QTest::newRow("fling down from the middle") << 0.58 << -2.0 << 0.18;
    QTest::newRow("fling up at the top stays") << 0.92 << 2.0 << 0.92;
}

void TestSheetSnap::snapFor()
{
    QFETCH(double, size);
    QFETCH(double, speed);
    QFETCH(double, settles);
    QCOMPARE(SheetSnap::snapFor(size, speed), settles);
}

void TestSheetSnap::closing_data()
{
    QTest::addColumn<QList<double>>("drags");
    QTest::addColumn<bool>("release");
    QTest::addColumn<int>("closes");
    QTest::addColumn<double>("endSize");
    QTest::newRow("dragged to the smallest size, and further") << QList<double>{-0.2, -0.3, -0.1} << false << 1 << 0.18;
    QTest::newRow("held at 0.19") << QList<double>{-0.39} << false << 0 << 0.19;
    QTest::newRow("released at 0.19: the snap closes it") << QList<double>{-0.39} << true << 1 << 0.18;
    QTest::newRow("dragged up past the top") << QList<double>{0.5} << true << 0 << 0.92;
}

void TestSheetSnap::closing()
{
    QFETCH(QList<double>, drags);
    QFETCH(bool, release);
    QFETCH(int, closes);
    QFETCH(double, endSize);
    SheetSnap snap;
    QCOMPARE(snap.size(), 0.58);
    QSignalSpy close(&snap, &SheetSnap::closeRequested);
    for (double d : drags)
        snap.dragBy(d);
    if (release)
        snap.release();
    // The request comes after the current event, once.
    QCOMPARE(close.size(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(close.size(), closes);
    QVERIFY(qAbs(snap.size() - endSize) < 1e-9);
    // Dragging on after the close, or down to it for the first time, asks (again) at most once.
    snap.dragBy(0.01);
    snap.dragBy(-1);
    QCoreApplication::processEvents();
    QCOMPARE(close.size(), closes == 0 ? 1 : closes);

    // Another business starts at the middle and may close again.
    snap.reset();
    QCOMPARE(snap.size(), 0.58);
    QVERIFY(!snap.closing());
    snap.dragBy(-1);
    QCoreApplication::processEvents();
    QCOMPARE(close.size(), (closes == 0 ? 1 : closes) + 1);
}

QTEST_MAIN(TestSheetSnap)
#include "tst_sheet_snap.moc"
