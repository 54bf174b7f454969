#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <coroutine>
#include <functional>

/** The source of "now"; injected so that tests can move time by hand. */
class Clock
{
public:
    virtual ~Clock();
    /** The current instant, in UTC. */
    [[nodiscard]] virtual QDateTime now() const = 0;

    /** The real wall clock. */
    [[nodiscard]] static Clock &system();
    /** The process-wide clock: the system clock unless replaced. */
    [[nodiscard]] static Clock &instance();
    /** Replaces the process-wide clock; nullptr restores the system clock. Not owned. */
    static void setInstance(Clock *clock);
};

/** Timers behind an interface, so that tests fire them by advancing a fake instead of waiting. */
class Scheduler
{
public:
    using TimerId = quint64;
    using Callback = std::function<void()>;

    virtual ~Scheduler();

    /**
     * Runs callback once after delay. With a context, the timer dies with that object and the
     * callback never runs on a destroyed receiver.
     */
    virtual TimerId singleShot(std::chrono::milliseconds delay, Callback callback,
                               QObject *context = nullptr) = 0;
    /** Runs callback every interval until cancelled (or until context is destroyed). */
    virtual TimerId periodic(std::chrono::milliseconds interval, Callback callback,
                             QObject *context = nullptr) = 0;
    /** Stops a timer; unknown or already finished ids are ignored. */
    virtual void cancel(TimerId id) = 0;
    /** Whether the timer is still due to run. */
    [[nodiscard]] virtual bool isActive(TimerId id) const = 0;

    /** A scheduler over the event loop's timers. */
    [[nodiscard]] static Scheduler &system();
    /** The process-wide scheduler: the system one unless replaced. */
    [[nodiscard]] static Scheduler &instance();
    /** Replaces the process-wide scheduler; nullptr restores the system one. Not owned. */
    static void setInstance(Scheduler *scheduler);
};

/**
 * co_await delay(scheduler, 300ms) inside a coroutine: resumes it from the scheduler's timer, so a
 * fake scheduler decides when the wait ends. With a context, the coroutine is never resumed once
 * that object is gone (its frame is then left suspended, so only await from work owned by context).
 */
struct DelayAwaiter
{
    Scheduler &scheduler;
    std::chrono::milliseconds duration;
    QObject *context = nullptr;

    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        scheduler.singleShot(duration, [handle] { handle.resume(); }, context);
    }
    void await_resume() const noexcept {}
};

[[nodiscard]] inline DelayAwaiter delay(Scheduler &scheduler, std::chrono::milliseconds duration,
                                        QObject *context = nullptr)
{
    return DelayAwaiter{scheduler, duration, context};
}
