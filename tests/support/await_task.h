#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>

namespace detail {
inline void spinUntil(const bool &done)
{
    // A guard against a hung test, not a timing check: real failures end long before.
    QDeadlineTimer guard(20000);
    while (!done && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!done)
        throw std::runtime_error("task did not finish");
}
} // namespace detail

/** Runs the task to its end in a nested loop; its exception, if any, is rethrown here. */
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    detail::spinUntil(done);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<void> task)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    detail::spinUntil(done);
    if (error)
        std::rethrow_exception(error);
}

/** The exception the task ends with, or null when it succeeds. */
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const std::runtime_error &e) {
        if (QByteArrayView(e.what()) == "task did not finish")
            throw;
        return std::current_exception();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}
