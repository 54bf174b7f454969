#pragma once

#include "clock.h"

#include <QList>
#include <QPointer>

/** A clock that stands still until told to move. */
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC));
    [[nodiscard]] QDateTime now() const override { return m_now; }
    void set(const QDateTime &now) { m_now = now.toUTC(); }
    void advance(std::chrono::milliseconds by) { m_now = m_now.addMSecs(by.count()); }

private:
    QDateTime m_now;
};

/**
 * Timers that fire only when advance() passes their due time, in due order, with the linked clock
 * moved to each due time first so callbacks see a consistent "now".
 */
class FakeScheduler final : public Scheduler
{
public:
    explicit FakeScheduler(FakeClock *clock = nullptr) : m_clock(clock) {}

    TimerId singleShot(std::chrono::milliseconds delay, Callback callback, QObject *context = nullptr) override;
    TimerId periodic(std::chrono::milliseconds interval, Callback callback, QObject *context = nullptr) override;
    void cancel(TimerId id) override;
    [[nodiscard]] bool isActive(TimerId id) const override;

    /** Moves time forward, running every timer that falls due on the way (also ones added meanwhile). */
    void advance(std::chrono::milliseconds by);
    /** Runs whatever is due now without moving time. */
    void runDue() { advance(std::chrono::milliseconds(0)); }
    /** Milliseconds since the scheduler was made. */
    [[nodiscard]] qint64 elapsed() const { return m_now; }
    /** Number of timers still waiting. */
    [[nodiscard]] int pending() const;
    /** Delay until the next due timer, or -1 when none waits. */
    [[nodiscard]] qint64 nextDue() const;

private:
    struct Entry
    {
        TimerId id;
        qint64 due;
        qint64 interval; // 0 for single-shot
        Callback callback;
        bool bound;
        QPointer<QObject> context;
        quint64 order;
    };
    TimerId add(std::chrono::milliseconds delay, Callback callback, QObject *context, bool once);

    FakeClock *m_clock;
    qint64 m_now = 0;
    TimerId m_next = 0;
    quint64 m_order = 0;
    QList<Entry> m_entries;
};
