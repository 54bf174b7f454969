#include "db.h"

#include <libpq-fe.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace gateway {

namespace {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How long a cancelled statement may take to end before the connection is given up.
constexpr qint64 kCancelGraceMs = 500;

} // namespace

PgResult::PgResult(pg_result *result) : m_result(result, PQclear) {}

int PgResult::rows() const { return m_result ? PQntuples(m_result.get()) : 0; }
int PgResult::columns() const { return m_result ? PQnfields(m_result.get()) : 0; }

bool PgResult::isNull(int row, int column) const
{
    return !m_result || PQgetisnull(m_result.get(), row, column);
}

QByteArray PgResult::value(int row, int column) const
{
    if (!m_result || PQgetisnull(m_result.get(), row, column))
        return {};
    return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

PgConnection::~PgConnection() { close(); }

bool PgConnection::open(const Options &options, PgError *error)
{
    close();
    m_options = options;
    const QByteArray host = options.host.toUtf8();
    const QByteArray port = QByteArray::number(options.port);
    const QByteArray db = options.dbName.toUtf8();
    const QByteArray user = options.user.toUtf8();
    const QByteArray app = options.applicationName.toUtf8();
    QByteArray settings;
    for (const auto &[name, value] : options.settings)
        settings += "-c " + name + '=' + value + ' ';
    const char *keys[] = {"host", "port", "dbname", "user", "password", "application_name", "connect_timeout", "options", nullptr};
    const char *values[] = {host.constData(), port.constData(), db.constData(), user.constData(),
                            options.password.constData(), app.constData(), "10", settings.constData(), nullptr};
    // Connected step by step, so a server that accepts the socket but never answers (stopped,
    // swamped) costs the deadline and not libpq's own connect time-out.
    m_conn = PQconnectStartParams(keys, values, 0);
    const qint64 deadline = deadlineFromNow();
    bool timedOut = false;
    if (m_conn && PQstatus(m_conn) != CONNECTION_BAD) {
        PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
        while (poll != PGRES_POLLING_OK && poll != PGRES_POLLING_FAILED) {
            if (!waitSocket(poll == PGRES_POLLING_WRITING, deadline)) {
                timedOut = true;
                break;
            }
            poll = PQconnectPoll(m_conn);
        }
    }
    if (timedOut || PQstatus(m_conn) != CONNECTION_OK) {
        if (error) {
            *error = timedOut ? timeoutError() : PgError{};
            if (!timedOut)
                error->message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        }
        close();
        return false;
    }
    // Statements are sent without blocking too; flushUntil() waits for the socket with the deadline.
    PQsetnonblocking(m_conn, 1);
    return true;
}

bool PgConnection::isOpen() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

bool PgConnection::ensureOpen(PgError *error)
{
    if (isOpen())
        return true;
    // A new connection rather than PQreset: the reset would wait on the server without a deadline.
    return open(m_options, error);
}

qint64 PgConnection::deadlineFromNow() const
{
    return m_options.deadlineMs > 0 ? nowMs() + m_options.deadlineMs : 0;
}

PgError PgConnection::timeoutError() const
{
    PgError error;
    error.timedOut = true;
    error.message = QStringLiteral("The database did not answer within %1 ms").arg(m_options.deadlineMs);
    return error;
}

bool PgConnection::waitSocket(bool forWrite, qint64 deadline) const
{
    const int fd = PQsocket(m_conn);
    if (fd < 0)
        return true; // libpq reports the broken connection itself
    for (;;) {
        int timeout = -1;
        if (deadline > 0) {
            const qint64 left = deadline - nowMs();
            if (left <= 0)
                return false;
            timeout = int(std::min<qint64>(left, 60000));
        }
        pollfd p{fd, short(forWrite ? POLLOUT : POLLIN), 0};
        const int n = ::poll(&p, 1, timeout);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true;
    }
}

void PgConnection::abandon()
{
    close();
}

void PgConnection::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

namespace {

PgOutcome outcomeOf(pg_conn *conn, pg_result *raw)
{
    PgOutcome outcome;
    PgResult result(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        outcome.ok = true;
        outcome.result = result;
        return outcome;
    }
    auto field = [raw](int code) {
        const char *text = raw ? PQresultErrorField(raw, code) : nullptr;
        return text ? QString::fromUtf8(text) : QString();
    };
    outcome.error.sqlstate = field(PG_DIAG_SQLSTATE);
    outcome.error.message = field(PG_DIAG_MESSAGE_PRIMARY);
    outcome.error.detail = field(PG_DIAG_MESSAGE_DETAIL);
    outcome.error.hint = field(PG_DIAG_MESSAGE_HINT);
    if (outcome.error.message.isEmpty())
        outcome.error.message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return outcome;
}

} // namespace

int PgConnection::socketDescriptor() const
{
    return m_conn ? PQsocket(m_conn) : -1;
}

QList<QByteArray> PgConnection::takeNotifications()
{
    QList<QByteArray> payloads;
    if (!m_conn || !PQconsumeInput(m_conn))
        return payloads;
    while (PGnotify *notify = PQnotifies(m_conn)) {
        payloads << QByteArray(notify->extra);
        PQfreemem(notify);
    }
    return payloads;
}

bool PgConnection::flushUntil(qint64 deadline)
{
    for (;;) {
        const int flushed = PQflush(m_conn);
        if (flushed <= 0)
            return flushed == 0;
        if (!waitSocket(true, deadline))
            return false;
    }
}

PgOutcome PgConnection::collect(qint64 deadline)
{
    pg_result *last = nullptr;
    bool cancelled = false;
    const auto finish = [&](PgOutcome outcome) {
        if (cancelled) {
            // Whatever the server said after our cancel, the request ran out of time.
            outcome.ok = false;
            outcome.result = {};
            outcome.error = timeoutError();
        }
        return outcome;
    };
    for (;;) {
        while (!PQisBusy(m_conn)) {
            pg_result *next = PQgetResult(m_conn);
            if (!next) {
                if (!last)
                    return finish(outcomeOf(m_conn, nullptr));
                return finish(outcomeOf(m_conn, last));
            }
            if (last) {
                // Keep the first failure of a script, else the last result.
                if (PQresultStatus(last) == PGRES_FATAL_ERROR) {
                    PQclear(next);
                    continue;
                }
                PQclear(last);
            }
            last = next;
        }
        if (!waitSocket(false, deadline)) {
            if (cancelled) {
                // Not even the cancel was answered: the server hangs. Drop the connection.
                if (last)
                    PQclear(last);
                abandon();
                return finish({});
            }
            cancelled = true;
            // PQcancel waits for the server's answer on its own connection, which a hung server never
            // gives: it runs apart, and this thread waits a short grace for the statement to end.
            if (PGcancel *cancel = PQgetCancel(m_conn)) {
                std::thread([cancel] {
                    char buffer[256];
                    PQcancel(cancel, buffer, sizeof buffer);
                    PQfreeCancel(cancel);
                }).detach();
            }
            deadline = nowMs() + kCancelGraceMs;
            continue;
        }
        if (!PQconsumeInput(m_conn)) {
            if (last)
                PQclear(last);
            return finish(outcomeOf(m_conn, nullptr));
        }
    }
}

PgOutcome PgConnection::execScript(const QByteArray &sql)
{
    if (!m_conn) {
        PgOutcome outcome;
        outcome.error.message = QStringLiteral("no database connection");
        return outcome;
    }
    const qint64 deadline = deadlineFromNow();
    return awaitSent(PQsendQuery(m_conn, sql.constData()) == 1, deadline);
}

PgOutcome PgConnection::awaitSent(bool sent, qint64 deadline)
{
    if (!sent)
        return outcomeOf(m_conn, nullptr);
    if (!flushUntil(deadline)) {
        abandon();
        PgOutcome outcome;
        outcome.error = timeoutError();
        return outcome;
    }
    return collect(deadline);
}

PgOutcome PgConnection::prepare(const QByteArray &name, const QByteArray &sql, int paramCount)
{
    if (!m_conn) {
        PgOutcome outcome;
        outcome.error.message = QStringLiteral("no database connection");
        return outcome;
    }
    const qint64 deadline = deadlineFromNow();
    return awaitSent(PQsendPrepare(m_conn, name.constData(), sql.constData(), paramCount, nullptr) == 1, deadline);
}

PgOutcome PgConnection::execPrepared(const QByteArray &name, const PgParams &params)
{
    if (!m_conn) {
        PgOutcome outcome;
        outcome.error.message = QStringLiteral("no database connection");
        return outcome;
    }
    std::vector<const char *> values;
    std::vector<int> lengths;
    for (const auto &param : params) {
        values.push_back(param ? param->constData() : nullptr);
        lengths.push_back(param ? static_cast<int>(param->size()) : 0);
    }
    const qint64 deadline = deadlineFromNow();
    return awaitSent(PQsendQueryPrepared(m_conn, name.constData(), static_cast<int>(params.size()), values.data(), lengths.data(),
                                         nullptr, 0) == 1,
                     deadline);
}

bool PgConnection::execPipelined(const QList<Prepared> &statements,
                                 const std::function<void(qsizetype, const PgOutcome &)> &onResult)
{
    if (statements.isEmpty())
        return true;
    if (!m_conn || !PQenterPipelineMode(m_conn))
        return false;
    const auto give_up = [this] {
        abandon();
        return false;
    };
    for (const Prepared &statement : statements) {
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (const auto &param : statement.params) {
            values.push_back(param ? param->constData() : nullptr);
            lengths.push_back(param ? static_cast<int>(param->size()) : 0);
        }
        if (!PQsendQueryPrepared(m_conn, statement.name.constData(), static_cast<int>(statement.params.size()), values.data(),
                                 lengths.data(), nullptr, 0))
            return give_up();
    }
    if (!PQpipelineSync(m_conn))
        return give_up();
    qsizetype next = 0;
    std::optional<PgOutcome> current;
    bool sending = true;
    bool synced = false;
    qint64 deadline = deadlineFromNow();
    while (!synced) {
        if (sending) {
            const int flushed = PQflush(m_conn);
            if (flushed < 0)
                return give_up();
            sending = flushed == 1;
        }
        int emptyInRow = 0;
        while (!synced && !PQisBusy(m_conn)) {
            pg_result *raw = PQgetResult(m_conn);
            if (!raw) {
                // The end of one statement's results.
                if (current) {
                    if (next < statements.size())
                        onResult(next, *current);
                    ++next;
                    current.reset();
                    emptyInRow = 0;
                    continue;
                }
                if (++emptyInRow > 1)
                    break; // nothing more until more input arrives
                continue;
            }
            emptyInRow = 0;
            if (PQresultStatus(raw) == PGRES_PIPELINE_SYNC) {
                PQclear(raw);
                synced = true;
                break;
            }
            if (current) {
                PQclear(raw); // a statement gives one result here; keep the first
                continue;
            }
            current = outcomeOf(m_conn, raw);
        }
        if (synced)
            break;
        const int fd = PQsocket(m_conn);
        pollfd p{fd, short(POLLIN | (sending ? POLLOUT : 0)), 0};
        const qint64 left = deadline > 0 ? deadline - nowMs() : 60000;
        if (left <= 0)
            return give_up();
        const int n = ::poll(&p, 1, int(std::min<qint64>(left, 60000)));
        if (n < 0 && errno != EINTR)
            return give_up();
        if (n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
            if (!PQconsumeInput(m_conn))
                return give_up();
            deadline = deadlineFromNow(); // the server is answering: the deadline is per wait
        }
    }
    // Statements the server skipped after a failure still had their place in the order.
    for (; next < statements.size(); ++next) {
        PgOutcome skipped;
        skipped.error.message = QStringLiteral("not run after an earlier failure");
        onResult(next, skipped);
    }
    PQexitPipelineMode(m_conn);
    return true;
}

PgOutcome PgConnection::exec(const QByteArray &sql, const PgParams &params)
{
    PgOutcome outcome;
    if (!m_conn) {
        outcome.error.message = QStringLiteral("no database connection");
        return outcome;
    }
    std::vector<const char *> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const auto &param : params) {
        values.push_back(param ? param->constData() : nullptr);
        lengths.push_back(param ? static_cast<int>(param->size()) : 0);
    }
    auto run = [&] {
        const qint64 deadline = deadlineFromNow();
        return awaitSent(PQsendQueryParams(m_conn, sql.constData(), static_cast<int>(params.size()), nullptr, values.data(),
                                           lengths.data(), nullptr, 0) == 1,
                         deadline);
    };
    // Outside a transaction, a statement that failed because the server had dropped the
    // connection (a restart, an administrator) never ran: reconnect once and run it again.
    const bool idle = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    outcome = run();
    if (!outcome.ok && !outcome.error.timedOut && idle && m_conn && PQstatus(m_conn) == CONNECTION_BAD && ensureOpen())
        outcome = run();
    return outcome;
}

} // namespace gateway
