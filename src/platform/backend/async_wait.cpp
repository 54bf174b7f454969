/*
 * Suspends a coroutine until a Latch opens: waitFor() has the scheduler open one after a delay,
 * and armDeadline() opens the given latch at the limit unless it is open already.
 */
#include "async_wait.h"

#include "clock.h"

#include <QCoroSignal>

#include <memory>

QCoro::Task<void> Latch::wait()
{
    // Without this test, a wait begun after opened was emitted would hang until another open().
    if (m_open)
        co_return;
    co_await qCoro(this, &Latch::opened);
}

QCoro::Task<void> waitFor(Scheduler &scheduler, std::chrono::milliseconds delay)
{
    auto latch = std::make_unique<Latch>();
    Latch *raw = latch.get();
    scheduler.singleShot(delay, [raw] { raw->open(); }, raw);
    co_await raw->wait();
}

void detail::armDeadline(Scheduler &scheduler, std::chrono::milliseconds limit, Latch *latch)
{
    scheduler.singleShot(limit, [latch] {
        if (!latch->isOpen())
            latch->open();
    }, latch);
}
