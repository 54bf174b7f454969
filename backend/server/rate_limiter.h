#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>

namespace gateway {

// Failures per key (an e-mail address, a factor, a client address) within a sliding window,
// shared by every worker thread. Keys without recent failures are forgotten.
class FailureCounter {
public:
    explicit FailureCounter(int windowSecs) : m_windowSecs(windowSecs) {}

    // Whether `key` already failed `limit` times within the window ending at `now`.
    bool exhausted(const QString &key, int limit, qint64 now);
    void record(const QString &key, qint64 now);

private:
    void forgetOld(qint64 now);

    const int m_windowSecs;
    std::mutex m_mutex;
    QHash<QString, QList<qint64>> m_failures;
    qint64 m_lastSweep = 0;
};

} // namespace gateway
