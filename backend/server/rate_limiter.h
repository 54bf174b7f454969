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
    // Takes back one failure of `key` recorded at `at`.
    void forget(const QString &key, qint64 at);
    // Failures of `key` within the window ending at `now`, and the time of the last one (0: none).
    int recent(const QString &key, qint64 now);
    qint64 lastFailure(const QString &key);

private:
    void forgetOld(qint64 now);

    const int m_windowSecs;
    std::mutex m_mutex;
    QHash<QString, QList<qint64>> m_failures;
    qint64 m_lastSweep = 0;
};

// Guessing limits of sign-in, codes and factors. Failures count per client address and account
// pair: a client that failed `perAccount` times at one account is stopped there, without locking
// out the other users behind the same address (every local client is 127.0.0.1), and an address
// that failed `perClient` times may try no more on the accounts it failed at. Across addresses an
// account is only slowed down, never closed: once it failed `perAccount` times, each further try
// waits until 1 s after the last failure, then 2 s, 4 s … (at most `maxDelaySecs`), and is then
// decided as any other, so the owner's right password from an address that did not fail gets in
// while guessing from many addresses crawls.
class GuessingLimits {
public:
    static constexpr int kMaxDelaySecs = 5;

    struct Admission {
        bool allowed = true;
        int delaySecs = 0; // how long the answer waits
        explicit operator bool() const { return allowed; }
    };

    GuessingLimits(int windowSecs, int perAccount, int perClient, int maxDelaySecs = kMaxDelaySecs)
        : m_failures(windowSecs), m_windowSecs(windowSecs), m_perAccount(perAccount), m_perClient(perClient),
          m_maxDelaySecs(maxDelaySecs)
    {
    }

    Admission check(const QString &client, const QString &account, qint64 now);
    bool stopped(const QString &client, const QString &account, qint64 now) { return !check(client, account, now).allowed; }
    void recordFailure(const QString &client, const QString &account, qint64 now);
    // Checks the limits and counts the try as a failure in one step, so tries sent together cannot
    // all pass the check before any of them is counted. Not allowed: stopped, nothing counted. A
    // try that turns out right is taken back with `succeeded` (same client, account and time).
    Admission begin(const QString &client, const QString &account, qint64 now);
    void succeeded(const QString &client, const QString &account, qint64 at);

private:
    static QString pairKey(const QString &client, const QString &account) { return client + QLatin1Char('\x1f') + account; }

    std::mutex m_mutex; // one check-and-count at a time
    FailureCounter m_failures;
    const int m_windowSecs;
    const int m_perAccount;
    const int m_perClient;
    const int m_maxDelaySecs;
};

} // namespace gateway
