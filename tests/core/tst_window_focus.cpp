// Raising the main window: restored when minimised, other windows left alone, never a failure.
#include "window_focus.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

class TestWindowFocus : public QObject
{
    Q_OBJECT
private slots:
    void restoresAndRaisesTheMainWindow();
    void withoutMainWindowNothingHappens();
};

void TestWindowFocus::restoresAndRaisesTheMainWindow()
{
    QWindow other;
    other.setTitle(QStringLiteral("Άλλο παράθυρο"));
    other.showMinimized();
    QWindow main;
    main.setTitle(QStringLiteral("Brontavela"));
    main.resize(320, 200);
    main.show();
    main.setWindowStates(Qt::WindowMinimized);
    QVERIFY(main.windowStates() & Qt::WindowMinimized);

    bringAppToFront();
    QVERIFY(!(main.windowStates() & Qt::WindowMinimized));
    QVERIFY(main.isVisible());
    QVERIFY(other.windowStates() & Qt::WindowMinimized);

    // Already in front: still fine, nothing changes.
    bringAppToFront();
    QVERIFY(!(main.windowStates() & Qt::WindowMinimized));
}

void TestWindowFocus::withoutMainWindowNothingHappens()
{
    QWindow tool;
    tool.setTitle(QStringLiteral("Εργαλείο"));
    tool.showMinimized();
    bringAppToFront();
    bringWindowToFront(nullptr);
    QVERIFY(tool.windowStates() & Qt::WindowMinimized);
}

QTEST_MAIN(TestWindowFocus)
#include "tst_window_focus.moc"
