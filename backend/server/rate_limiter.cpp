#include "rate_limiter.h"

namespace gateway {

bool FailureCounter::exhausted(const QString &key, int limit, qint64 now)
{
    std::lock_guard lock(m_mutex);
    forgetOld(now);
    const auto it = m_failures.constFind(key);
    if (it == m_failures.constEnd())
        return false;
    qsizetype recent = 0;
    for (const qint64 at : *it)
        recent += at > now - m_windowSecs ? 1 : 0;
    return recent >= limit;
}

void FailureCounter::record(const QString &key, qint64 now)
{
    std::lock_guard lock(m_mutex);
    QList<qint64> &times = m_failures[key];
    times.append(now);
    // Only the window matters; a key hammered for long keeps a bounded list.
    while (!times.isEmpty() && times.first() <= now - m_windowSecs)
        times.removeFirst();
}

void FailureCounter::forgetOld(qint64 now)
{
    if (now - m_lastSweep < m_windowSecs)
        return;
    m_lastSweep = now;
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        if (it->isEmpty() || it->last() <= now - m_windowSecs)
            it = m_failures.erase(it);
        else
            ++it;
    }
}

} // namespace gateway
