#include "clock.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <memory>

Clock::~Clock() = default;
Scheduler::~Scheduler() = default;

namespace {

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

Clock *g_clock = nullptr;

/** One QTimer per scheduled callback, owned by the scheduler and parented to nothing. */
class SystemScheduler final : public Scheduler
{
public:
    TimerId singleShot(std::chrono::milliseconds delay, Callback callback, QObject *context) override
    {
        return start(delay, std::move(callback), context, true);
    }
    TimerId periodic(std::chrono::milliseconds interval, Callback callback, QObject *context) override
    {
        return start(interval, std::move(callback), context, false);
    }
    void cancel(TimerId id) override
    {
        const auto it = m_timers.constFind(id);
        if (it == m_timers.cend())
            return;
        QTimer *timer = it.value();
        m_timers.erase(it);
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    bool isActive(TimerId id) const override
    {
        const auto it = m_timers.constFind(id);
        return it != m_timers.constEnd() && it.value() && it.value()->isActive();
    }

private:
    TimerId start(std::chrono::milliseconds delay, Callback callback, QObject *context, bool once)
    {
        const TimerId id = ++m_next;
        auto *timer = new QTimer;
        timer->setSingleShot(once);
        timer->setInterval(delay);
        timer->setTimerType(Qt::PreciseTimer);
        const bool bound = context != nullptr;
        QPointer<QObject> guard(context);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, once, bound, guard, callback]() {
            if (bound && !guard) {
                cancel(id);
                return;
            }
            if (once)
                cancel(id);
            callback();
        });
        if (context)
            QObject::connect(context, &QObject::destroyed, timer, [this, id]() { cancel(id); });
        m_timers.insert(id, timer);
        timer->start();
        return id;
    }

    TimerId m_next = 0;
    QHash<TimerId, QPointer<QTimer>> m_timers;
};

Scheduler *g_scheduler = nullptr;

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Clock &Clock::instance() { return g_clock ? *g_clock : system(); }

void Clock::setInstance(Clock *clock) { g_clock = clock; }

Scheduler &Scheduler::system()
{
    static SystemScheduler scheduler;
    return scheduler;
}

Scheduler &Scheduler::instance() { return g_scheduler ? *g_scheduler : system(); }

void Scheduler::setInstance(Scheduler *scheduler) { g_scheduler = scheduler; }
