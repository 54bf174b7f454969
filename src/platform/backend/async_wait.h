#pragma once

#include <QObject>

#include <QCoroTask>

#include <chrono>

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
