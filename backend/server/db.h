#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

namespace gateway {

struct PgError {
    QString sqlstate; // empty when the failure is not the server's (connection lost…)
    QString message;
    QString detail;
    QString hint;
    bool timedOut = false; // the gateway gave up waiting (the database did not answer in time)
};

using PgParams = QList<std::optional<QByteArray>>;

class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result *result);
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QByteArray value(int row, int column) const;

private:
    std::shared_ptr<pg_result> m_result;
};

struct PgOutcome {
    bool ok = false;
    PgResult result;
    PgError error;
};

// One libpq connection; parameters always travel separately from the statement text.
class PgConnection {
public:
    struct Options {
        QString host, dbName, user;
        QByteArray password;
        quint16 port = 5432;
        QString applicationName = QStringLiteral("brontavela-gateway");
        // Session settings, e.g. {"statement_timeout", "8000"}; sent with the connection request.
        QList<QPair<QByteArray, QByteArray>> settings;
        // How long the gateway waits for the server, per connection attempt and per statement,
        // before it cancels (0: no limit of its own). A hung server then costs one deadline, not
        // a worker for as long as the server hangs.
        int deadlineMs = 0;
    };

    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    bool open(const Options &options, PgError *error = nullptr);
    bool isOpen() const;
    // Reconnects when the server closed the connection since the last statement.
    bool ensureOpen(PgError *error = nullptr);
    void close();

    PgOutcome exec(const QByteArray &sql, const PgParams &params = {});
    // A statement parsed once and run many times (with other parameters, or as other roles).
    PgOutcome prepare(const QByteArray &name, const QByteArray &sql, int paramCount);
    PgOutcome execPrepared(const QByteArray &name, const PgParams &params);
    // Prepared statements sent all at once (libpq's pipeline mode), in the current transaction;
    // `onResult` sees each outcome, in order, as soon as it arrives. After a failure the rest of
    // the batch is not run (their outcomes say so) and the transaction is aborted. False when the
    // server did not answer in time (the connection is then dropped).
    struct Prepared {
        QByteArray name;
        PgParams params;
    };
    bool execPipelined(const QList<Prepared> &statements, const std::function<void(qsizetype, const PgOutcome &)> &onResult);
    // Several statements in one text, without parameters (scripts, fixtures).
    PgOutcome execScript(const QByteArray &sql);

    // For LISTEN: the socket to watch, and the channel payloads that arrived so far.
    int socketDescriptor() const;
    QList<QByteArray> takeNotifications();

private:
    // Waits for the socket until the deadline; false when the time ran out.
    bool waitSocket(bool forWrite, qint64 deadline) const;
    // Reads every result of the statement in flight; the last one counts. On the deadline the
    // statement is cancelled; a server that does not answer the cancel either loses the connection.
    PgOutcome collect(qint64 deadline);
    bool flushUntil(qint64 deadline);
    // After a send: the statement's outcome, or a time-out when it could not even be sent in time.
    PgOutcome awaitSent(bool sent, qint64 deadline);
    void abandon(); // gives up on the connection (the next use opens a new one)
    PgError timeoutError() const;
    qint64 deadlineFromNow() const;

    Options m_options;
    pg_conn *m_conn = nullptr;
};

} // namespace gateway
