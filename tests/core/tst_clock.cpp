/*
 * Exercises timers on virtual time, then on the real event loop. A FakeScheduler runs due
 * callbacks inside advance(), and a FakeClock given to it is moved along, so callbacks see the
 * time at which they were due. The same Scheduler interface drives the coroutine delay, which lets
 * a five-minute wait finish at once. The last two tests use the system scheduler and the
 * process-wide Clock instance instead.
 */
#include "fake_clock.h"

#include <QCoroTask>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// A free function, not a lambda: a coroutine lambda's captures die with the temporary closure.
QCoro::Task<> waitThenLog(Scheduler &scheduler, const FakeClock &clock, QDateTime start, QStringList &log)
{
    log << QStringLiteral("start");
    // Scheduler, clock and log are held by reference across this suspension, so the caller must
    // keep them alive until the task is done.
    co_await delay(scheduler, std::chrono::minutes(5));
    // Reads the clock after resuming: 299999 ms plus 1 ms is 300000 ms, logged as 300 s.
    log << QStringLiteral("after %1 s").arg(start.secsTo(clock.now()));
}
} // namespace

class TestClock : public QObject
{
    Q_OBJECT
private slots:
    void firesInDueOrderWithClockMoved()
    {
        FakeClock clock;
        const QDateTime start = clock.now();
        FakeScheduler scheduler(&clock);
        QStringList log;
        // Registered before the shorter timer, so the log shows order by due time and not by
        // registration. "b" and "c" share 300 ms, and that tie is settled by registration order.
        scheduler.singleShot(300ms, [&] { log << QStringLiteral("b@%1").arg(start.msecsTo(clock.now())); });
        scheduler.singleShot(100ms, [&] { log << QStringLiteral("a@%1").arg(start.msecsTo(clock.now())); });
        scheduler.singleShot(300ms, [&] { log << QStringLiteral("c@%1").arg(start.msecsTo(clock.now())); });
        // Stops 1 ms short of the two later timers. "a" logs 100 and not 299, which shows the
        // clock stands at each timer's due time while its callback runs.
        scheduler.advance(299ms);
        QCOMPARE(log, QStringList{QStringLiteral("a@100")});
        scheduler.advance(1ms);
        QCOMPARE(log, (QStringList{QStringLiteral("a@100"), QStringLiteral("b@300"), QStringLiteral("c@300")}));
        QCOMPARE(start.msecsTo(clock.now()), 300);
        QCOMPARE(scheduler.pending(), 0);
    }

    void periodicAndCancel()
    {
        // No clock is passed here; the scheduler keeps its own time.
        FakeScheduler scheduler;
        int ticks = 0;
        const auto id = scheduler.periodic(1000ms, [&] { ++ticks; });
        // Ticks fall at 1000, 2000 and 3000 ms, and the remaining 500 ms is too short for a
        // fourth.
        scheduler.advance(3500ms);
        QCOMPARE(ticks, 3);
        QVERIFY(scheduler.isActive(id));
        scheduler.cancel(id);
        QVERIFY(!scheduler.isActive(id));
        scheduler.advance(5000ms);
        QCOMPARE(ticks, 3);
        scheduler.cancel(id); // unknown ids are ignored
    }

    void callbackMayScheduleAndCancel()
    {
        FakeScheduler scheduler;
        QStringList log;
        // Declared before the timer and captured by reference, because the id is known only once
        // periodic() has returned. The callback first runs later, inside advance().
        Scheduler::TimerId periodic = 0;
        int ticks = 0;
        periodic = scheduler.periodic(10ms, [&] {
            log << QStringLiteral("tick");
            if (++ticks == 2)
                scheduler.cancel(periodic);
        });
        scheduler.singleShot(5ms, [&] {
            log << QStringLiteral("first");
            // Scheduled while advance() is already running, due at 5 + 1 = 6 ms, so it has to fire
            // within the same call and before the first tick at 10 ms.
            scheduler.singleShot(1ms, [&] { log << QStringLiteral("nested"); });
        });
        // Ten ticks would fit into 100 ms; only two appear because the second cancels its own
        // timer from within its callback.
        scheduler.advance(100ms);
        QCOMPARE(log, (QStringList{QStringLiteral("first"), QStringLiteral("nested"), QStringLiteral("tick"),
                                   QStringLiteral("tick")}));
    }

    void contextEndsTimer()
    {
        FakeScheduler scheduler;
        bool fired = false;
        auto *context = new QObject;
        const auto id = scheduler.singleShot(10ms, [&] { fired = true; }, context);
        // Deleting the context ends the timer at once, so it is already inactive before time moves
        // on.
        delete context;
        QVERIFY(!scheduler.isActive(id));
        scheduler.advance(20ms);
        QVERIFY(!fired);
    }

    void coroutineDelayFollowsTheFake()
    {
        FakeClock clock;
        FakeScheduler scheduler(&clock);
        QStringList log;
        const QDateTime start = clock.now();
        auto task = waitThenLog(scheduler, clock, start, log);
        // The task runs up to its first suspension as soon as it is called, so "start" is logged
        // without any advance.
        QCOMPARE(log, QStringList{QStringLiteral("start")});
        scheduler.advance(299999ms);
        QCOMPARE(log.size(), 1);
        scheduler.advance(1ms);
        QCOMPARE(log, (QStringList{QStringLiteral("start"), QStringLiteral("after 300 s")}));
        QVERIFY(task.isReady());
    }

    void systemSchedulerRunsCancelsAndRespectsContext()
    {
        Scheduler &scheduler = Scheduler::system();
        int fired = 0, cancelled = 0, orphaned = 0, last = 0;
        scheduler.singleShot(0ms, [&] { ++fired; });
        const auto id = scheduler.singleShot(0ms, [&] { ++cancelled; });
        auto *context = new QObject;
        scheduler.singleShot(0ms, [&] { ++orphaned; }, context);
        // Both the cancel and the delete happen before the event loop gets control, so neither
        // timer can have fired yet.
        scheduler.cancel(id);
        delete context;
        QVERIFY(!scheduler.isActive(id));
        // Zero-delay timers run in order, so once the last one ran the others had their turn.
        scheduler.singleShot(0ms, [&] { ++last; });
        // QTRY_COMPARE keeps processing events until the values match or its time-out passes; a
        // plain QCOMPARE would fail before the loop had run.
        QTRY_COMPARE(last, 1);
        QCOMPARE(fired, 1);
        QCOMPARE(cancelled, 0);
        QCOMPARE(orphaned, 0);
        int ticks = 0;
        Scheduler::TimerId periodic = 0;
        // A zero interval repeats on each turn of the event loop until the third tick cancels it.
        periodic = scheduler.periodic(0ms, [&] {
            if (++ticks == 3)
                scheduler.cancel(periodic);
        });
        QTRY_COMPARE(ticks, 3);
        QVERIFY(!scheduler.isActive(periodic));
    }

    void processWideInstancesCanBeReplaced()
    {
        FakeClock clock(QDateTime(QDate(2030, 5, 1), QTime(12, 0), Qt::UTC));
        Clock::setInstance(&clock);
        QCOMPARE(Clock::instance().now(), QDateTime(QDate(2030, 5, 1), QTime(12, 0), Qt::UTC));
        // The instance is process-wide and the fake lives on this stack frame, so it must be taken
        // out before the function returns. Null brings back the real clock, which is checked to
        // report UTC and a plausible year.
        Clock::setInstance(nullptr);
        QVERIFY(Clock::instance().now().timeSpec() == Qt::UTC);
        QVERIFY(Clock::instance().now().date().year() >= 2026);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
