#pragma once

#include <QObject>

#include "backend_errors.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class Scheduler;

/** Fires once; lets a coroutine wait for a callback-driven event. */
class Latch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void open()
    {
        m_open = true;
        emit opened();
    }
    [[nodiscard]] bool isOpen() const { return m_open; }
    /** Returns at once when already open. */
    [[nodiscard]] QCoro::Task<void> wait();

signals:
    void opened();

private:
    bool m_open = false;
};

/** Waits on the scheduler, so tests move time with a fake one instead of sleeping. */
[[nodiscard]] QCoro::Task<void> waitFor(Scheduler &scheduler, std::chrono::milliseconds delay);

namespace detail {
template<typename T>
struct Race
{
    Latch latch;
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
};
template<>
struct Race<void>
{
    Latch latch;
    std::exception_ptr error;
    bool finished = false;
};
void armDeadline(Scheduler &scheduler, std::chrono::milliseconds limit, Latch *latch);
} // namespace detail

/**
 * The task's result if it finishes within limit, else a TimeoutError. The task itself keeps
 * running to its own end; its late result is dropped.
 */
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, Scheduler &scheduler)
{
    auto race = std::make_shared<detail::Race<T>>();
    [](QCoro::Task<T> inner, std::shared_ptr<detail::Race<T>> r) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(inner);
            else
                r->value.emplace(co_await std::move(inner));
        } catch (...) {
            r->error = std::current_exception();
        }
        r->finished = true;
        r->latch.open();
    }(std::move(task), race);
    if (!race->finished)
        detail::armDeadline(scheduler, limit, &race->latch);
    co_await race->latch.wait();
    if (!race->finished)
        throw TimeoutError(QStringLiteral("No answer within %1 ms").arg(limit.count()));
    if (race->error)
        std::rethrow_exception(race->error);
    if constexpr (!std::is_void_v<T>)
        co_return T(*race->value);
}
