#include "db.h"

#include <libpq-fe.h>

#include <vector>

namespace gateway {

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
    m_conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        if (error) {
            error->sqlstate.clear();
            error->message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        }
        close();
        return false;
    }
    return true;
}

bool PgConnection::isOpen() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

bool PgConnection::ensureOpen(PgError *error)
{
    if (isOpen())
        return true;
    if (m_conn) {
        PQreset(m_conn);
        if (PQstatus(m_conn) == CONNECTION_OK)
            return true;
    }
    return open(m_options, error);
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

PgOutcome PgConnection::execScript(const QByteArray &sql)
{
    if (!m_conn) {
        PgOutcome outcome;
        outcome.error.message = QStringLiteral("no database connection");
        return outcome;
    }
    return outcomeOf(m_conn, PQexec(m_conn, sql.constData()));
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
        return outcomeOf(m_conn, PQexecParams(m_conn, sql.constData(), static_cast<int>(params.size()), nullptr,
                                              values.data(), lengths.data(), nullptr, 0));
    };
    // Outside a transaction, a statement that failed because the server had dropped the
    // connection (a restart, an administrator) never ran: reconnect once and run it again.
    const bool idle = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    outcome = run();
    if (!outcome.ok && idle && PQstatus(m_conn) == CONNECTION_BAD && ensureOpen())
        outcome = run();
    return outcome;
}

} // namespace gateway
