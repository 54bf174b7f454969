#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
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
