#include "fake_clock.h"

#include <algorithm>

FakeClock::FakeClock(QDateTime start) : m_now(start.toUTC()) {}

Scheduler::TimerId FakeScheduler::add(std::chrono::milliseconds delay, Callback callback,
                                      QObject *context, bool once)
{
    const qint64 ms = std::max<qint64>(0, delay.count());
    const TimerId id = ++m_next;
    m_entries.append(Entry{id, m_now + ms, once ? 0 : std::max<qint64>(1, ms), std::move(callback),
                           context != nullptr, context, ++m_order});
    return id;
}

Scheduler::TimerId FakeScheduler::singleShot(std::chrono::milliseconds delay, Callback callback, QObject *context)
{
    return add(delay, std::move(callback), context, true);
}

Scheduler::TimerId FakeScheduler::periodic(std::chrono::milliseconds interval, Callback callback, QObject *context)
{
    return add(interval, std::move(callback), context, false);
}

void FakeScheduler::cancel(TimerId id)
{
    m_entries.removeIf([id](const Entry &e) { return e.id == id; });
}

bool FakeScheduler::isActive(TimerId id) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [id](const Entry &e) {
        return e.id == id && (!e.bound || e.context);
    });
}

int FakeScheduler::pending() const
{
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(),
                             [](const Entry &e) { return !e.bound || e.context; }));
}

qint64 FakeScheduler::nextDue() const
{
    qint64 best = -1;
    for (const Entry &e : m_entries) {
        if (e.bound && !e.context)
            continue;
        if (best < 0 || e.due < best)
            best = e.due;
    }
    return best < 0 ? -1 : best - m_now;
}

void FakeScheduler::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_now + std::max<qint64>(0, by.count());
    for (;;) {
        m_entries.removeIf([](const Entry &e) { return e.bound && !e.context; });
        auto it = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (it == m_entries.end() || it->due > target)
            break;
        if (m_clock)
            m_clock->advance(std::chrono::milliseconds(it->due - m_now));
        m_now = it->due;
        Callback callback = it->callback;
        if (it->interval > 0) {
            it->due += it->interval;
            it->order = ++m_order;
        } else {
            m_entries.erase(it);
        }
        callback();
    }
    if (m_clock)
        m_clock->advance(std::chrono::milliseconds(target - m_now));
    m_now = target;
}
