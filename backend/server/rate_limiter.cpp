#include "rate_limiter.h"

#include <algorithm>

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

void FailureCounter::forget(const QString &key, qint64 at)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_failures.find(key);
    if (it == m_failures.end())
        return;
    const qsizetype i = it->lastIndexOf(at);
    if (i >= 0)
        it->removeAt(i);
}

int FailureCounter::recent(const QString &key, qint64 now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_failures.constFind(key);
    if (it == m_failures.constEnd())
        return 0;
    int count = 0;
    for (const qint64 at : *it)
        count += at > now - m_windowSecs ? 1 : 0;
    return count;
}

qint64 FailureCounter::lastFailure(const QString &key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_failures.constFind(key);
    return it == m_failures.constEnd() || it->isEmpty() ? 0 : it->last();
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

GuessingLimits::Admission GuessingLimits::check(const QString &client, const QString &account, qint64 now)
{
    const QString pair = pairKey(client, account);
    if (m_failures.exhausted(pair, m_perAccount, now))
        return {false, 0};
    if (m_failures.exhausted(QStringLiteral("client:") + client, m_perClient, now) && m_failures.recent(pair, now) > 0)
        return {false, 0};
    const QString accountKey = QStringLiteral("account:") + account;
    const int beyond = m_failures.recent(accountKey, now) - m_perAccount;
    if (beyond < 0)
        return {};
    const qint64 wait = std::min<qint64>(qint64(1) << std::min(beyond, 30), m_windowSecs);
    const qint64 remaining = m_failures.lastFailure(accountKey) + wait - now;
    return {true, int(std::clamp<qint64>(remaining, 0, m_maxDelaySecs))};
}

void GuessingLimits::recordFailure(const QString &client, const QString &account, qint64 now)
{
    m_failures.record(pairKey(client, account), now);
    m_failures.record(QStringLiteral("client:") + client, now);
    m_failures.record(QStringLiteral("account:") + account, now);
}

GuessingLimits::Admission GuessingLimits::begin(const QString &client, const QString &account, qint64 now)
{
    std::lock_guard lock(m_mutex);
    const Admission admission = check(client, account, now);
    if (admission.allowed)
        recordFailure(client, account, now);
    return admission;
}

void GuessingLimits::succeeded(const QString &client, const QString &account, qint64 at)
{
    std::lock_guard lock(m_mutex);
    m_failures.forget(pairKey(client, account), at);
    m_failures.forget(QStringLiteral("client:") + client, at);
    m_failures.forget(QStringLiteral("account:") + account, at);
}

} // namespace gateway
