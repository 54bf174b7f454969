/*
 * Turns a parsed HTTP request into a database transaction run under the right role, and turns
 * database errors back into HTTP answers. A request passes the API key check, then its token
 * yields a role and claims, and the transaction code applies both before running the statement.
 * Connections belong to threads and need no lock, while the schema catalogue is shared between
 * threads and replaced as a whole under a mutex. Both 401 answers and error mapping follow the
 * codes a REST data API client expects.
 */
#include "gateway_context.h"

#include "jwt.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

namespace gateway {

namespace {

HttpResponse jwtError(const QString &code, const QString &message)
{
    HttpResponse response = HttpResponse::apiError(401, code, message);
    response.addHeader("WWW-Authenticate",
                       "Bearer error=\"invalid_token\", error_description=\"" + message.toUtf8() + '"');
    return response;
}

// A non-empty header wins over the query string; an empty header counts as absent. The first query
// item named apikey decides, and an empty result means that no key was sent.
QByteArray apiKeyOf(const HttpRequest &request)
{
    QByteArray key = request.header("apikey");
    if (!key.isEmpty())
        return key;
    for (const auto &[name, value] : request.queryItems()) {
        if (name == QLatin1String("apikey"))
            return value.toUtf8();
    }
    return {};
}

} // namespace

GatewayContext::GatewayContext(GatewayConfig config, std::function<qint64()> nowSecs)
    : m_config(std::move(config)), m_catalog(std::make_shared<Catalog>()), m_failures(m_config.rateWindowSecs, m_config.maxFailuresPerAccount, m_config.maxFailuresPerClient),
      m_now(std::move(nowSecs)), m_mainThread(std::this_thread::get_id())
{
    // An empty function would throw when called, so the system clock fills in. Token time checks
    // go through this clock, which lets a caller supply a fixed time.
    if (!m_now)
        m_now = [] { return QDateTime::currentSecsSinceEpoch(); };
}

PgConnection &GatewayContext::db()
{
    struct ThreadConnection {
        const GatewayContext *owner = nullptr;
        std::unique_ptr<PgConnection> connection;
    };
    // One slot exists per thread, not per context, so the owner is compared too: a second context
    // used on the same thread replaces the first one's connection. A reference from db() must
    // therefore not be kept across such a switch or handed to another thread.
    thread_local ThreadConnection mine;
    if (mine.owner != this || !mine.connection) {
        mine.owner = this;
        mine.connection = std::make_unique<PgConnection>();
        PgConnection::Options options = dbOptions();
        // The main thread (start-up, change feed) keeps the gateway's own name; workers say what they are.
        if (std::this_thread::get_id() != m_mainThread)
            options.applicationName = QStringLiteral("brontavela-gateway-worker");
        // A failure here is retried by ensureOpen() before each use.
        mine.connection->open(options);
    }
    return *mine.connection;
}

// Copies the pointer under the lock. The caller's snapshot then stays alive and unchanged even if
// a reload installs a new one midway through the request.
std::shared_ptr<const Catalog> GatewayContext::catalog() const
{
    std::lock_guard lock(m_catalogMutex);
    return m_catalog;
}

// The idle-in-transaction limit never drops below 60000 ms: a statement timeout of 8000 gives
// 60000, one of 90000 gives 90000.
PgConnection::Options GatewayContext::dbOptions() const
{
    PgConnection::Options options;
    options.host = m_config.dbHost;
    options.port = m_config.dbPort;
    options.dbName = m_config.dbName;
    options.user = m_config.dbUser;
    options.password = m_config.dbPassword;
    options.deadlineMs = m_config.effectiveDbDeadlineMs();
    // A slow statement or a held lock ends in an error for its own request instead of holding a
    // worker; a transaction left open cannot hold locks for long either.
    options.settings = {{"statement_timeout", QByteArray::number(m_config.statementTimeoutMs)},
                        {"lock_timeout", QByteArray::number(m_config.lockTimeoutMs)},
                        {"idle_in_transaction_session_timeout", QByteArray::number(std::max(60000, m_config.statementTimeoutMs))}};
    return options;
}

bool GatewayContext::connect(PgError *error)
{
    return db().ensureOpen(error) && reloadCatalog(error);
}

// Returns -1 when the query fails or gives no row, which callers treat as "unknown", not as a
// generation.
qint64 GatewayContext::schemaGeneration()
{
    const PgOutcome r = db().exec("select last_value from brontavela_meta.schema_generation");
    return r.ok && r.result.rows() ? r.result.value(0, 0).toLongLong() : -1;
}

bool GatewayContext::reloadCatalog(PgError *error)
{
    PgConnection &connection = db();
    if (!connection.ensureOpen(error))
        return false;
    // Read before the load on purpose. If the schema changes in between, the stored number is too
    // old and the next check merely reloads once more; read afterwards, it could mark an outdated
    // catalogue as current.
    const qint64 generation = schemaGeneration();
    auto fresh = std::make_shared<Catalog>();
    // Loading fills a private object without holding the lock, so readers are not held up by the
    // queries, and a failure leaves the previous catalogue in place.
    if (!fresh->load(connection, m_config.schema, error))
        return false;
    std::lock_guard lock(m_catalogMutex);
    m_catalog = std::move(fresh);
    m_catalogGeneration = generation;
    return true;
}

bool GatewayContext::reloadCatalogIfChanged()
{
    if (!db().ensureOpen())
        return false;
    const qint64 generation = schemaGeneration();
    {
        // This scope must end before reloadCatalog(), which takes the same non-recursive mutex. An
        // unknown generation (-1) never counts as unchanged, so it leads to a reload attempt.
        std::lock_guard lock(m_catalogMutex);
        if (generation >= 0 && generation == m_catalogGeneration)
            return false;
    }
    return reloadCatalog();
}

void GatewayContext::reloadCatalogIfStale()
{
    // The exchange lets one of several concurrent requests do the reload. Clearing the flag before
    // loading keeps a mark that arrives during the load, so a later request reloads again.
    if (m_catalogStale.exchange(false))
        reloadCatalog();
}

// An empty optional means the key passed. Either configured key will do here; the role is decided
// separately in identify().
std::optional<HttpResponse> GatewayContext::checkApiKey(const HttpRequest &request) const
{
    const QByteArray key = apiKeyOf(request);
    if (key.isEmpty())
        return HttpResponse::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("No API key found in request")}});
    if (key != m_config.anonKey && key != m_config.serviceKey)
        return HttpResponse::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid authentication credentials")}});
    return std::nullopt;
}

bool GatewayContext::isApiRole(const QString &role) const
{
    static const QStringList apiRoles{QStringLiteral("anon"), QStringLiteral("authenticated"), QStringLiteral("service_role")};
    return apiRoles.contains(role) || role == m_config.anonRole;
}

std::variant<RequestIdentity, HttpResponse> GatewayContext::identify(const HttpRequest &request) const
{
    QByteArray token;
    const QByteArray authorization = request.header("authorization");
    if (!authorization.isEmpty()) {
        if (!authorization.startsWith("Bearer ") && !authorization.startsWith("bearer "))
            return jwtError(QStringLiteral("PGRST301"), QStringLiteral("Expected a Bearer token"));
        token = authorization.mid(7).trimmed();
    }
    // A request without a token acts with the API key's own token.
    if (token.isEmpty())
        token = apiKeyOf(request);
    const JwtCheck check = verifyHs256(token, m_config.jwtSecret, now());
    switch (check.status) {
    case JwtCheck::Status::Valid:
        break;
    case JwtCheck::Status::Expired:
    case JwtCheck::Status::NotYetValid:
        return jwtError(QStringLiteral("PGRST303"), check.message);
    default:
        return jwtError(QStringLiteral("PGRST301"), check.message);
    }
    RequestIdentity identity;
    identity.claims = check.claims;
    const QJsonValue role = check.claims.value(QLatin1String("role"));
    // A role claim that is missing, empty or not a string falls back to the anonymous role. The
    // check below runs on this effective role, not on the raw claim.
    identity.role = role.isString() && !role.toString().isEmpty() ? role.toString() : m_config.anonRole;
    if (!isApiRole(identity.role)) {
        HttpResponse refused = HttpResponse::apiError(
            401, QStringLiteral("22023"), QStringLiteral("role \"%1\" does not exist").arg(identity.role));
        refused.addHeader("WWW-Authenticate", "Bearer");
        return refused;
    }
    // Written back so that SQL reading the claims sees the same role the transaction switches to,
    // even when the token named none.
    identity.claims.insert(QLatin1String("role"), identity.role);
    return identity;
}

// Sets ok only after a successful commit. A refusal by accept leaves ok false and error unfilled,
// so callers must look at refusal as well as error.
GatewayContext::TxResult GatewayContext::run(const RequestIdentity &identity, bool readOnly,
                                             const HttpRequest &request, const SqlStatement &statement,
                                             const std::function<std::optional<HttpResponse>(const PgResult &)> &accept)
{
    TxResult tx;
    // Parameters travel as C strings, so a NUL would silently cut a value short; the database
    // refuses NUL in text anyway.
    for (const auto &param : statement.params) {
        if (param && param->contains('\0')) {
            tx.error = {QStringLiteral("22021"), QStringLiteral("invalid byte sequence for encoding \"UTF8\": 0x00"), {}, {}};
            return tx;
        }
    }
    PgConnection &connection = db();
    if (!connection.ensureOpen(&tx.error))
        return tx;
    const QByteArray beginSql = readOnly ? "begin isolation level read committed read only"
                                         : "begin isolation level read committed read write";
    PgOutcome begin = connection.exec(beginSql);
    // A connection the server dropped since the last request fails here, before anything ran:
    // reconnect once and start again.
    if (!begin.ok && !begin.error.timedOut && !connection.isOpen() && connection.ensureOpen(&tx.error))
        begin = connection.exec(beginSql);
    if (!begin.ok) {
        tx.error = begin.error;
        return tx;
    }
    // The outcome of the rollback is ignored so that the error already stored in tx remains the
    // one reported.
    auto rollback = [&connection] { connection.exec("rollback"); };
    const QByteArray claims = QJsonDocument(identity.claims).toJson(QJsonDocument::Compact);
    // The final true makes each setting local to the transaction, so role and claims end with
    // commit or rollback and do not leak into the next request on this reused connection. This
    // must precede the main statement, which relies on the role and search path.
    const PgOutcome setup = connection.exec(
        "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
        "set_config('search_path', $3, true), set_config('request.method', $4, true), "
        "set_config('request.path', $5, true)",
        {identity.role.toUtf8(), claims, QByteArray("\"" + m_config.schema.toUtf8() + "\", extensions"),
         request.method, request.path.toUtf8()});
    if (!setup.ok) {
        tx.error = setup.error;
        rollback();
        return tx;
    }
    const PgOutcome main = connection.exec(statement.text, statement.params);
    if (!main.ok) {
        tx.error = main.error;
        rollback();
        return tx;
    }
    if (accept) {
        if (auto refusal = accept(main.result)) {
            tx.refusal = std::move(refusal);
            rollback();
            return tx;
        }
    }
    // Deferred constraints are checked at commit, so a statement that succeeded can still fail
    // here.
    const PgOutcome commit = connection.exec("commit");
    if (!commit.ok) {
        tx.error = commit.error;
        rollback();
        return tx;
    }
    tx.ok = true;
    tx.result = main.result;
    return tx;
}

// Order matters: exact codes come before the prefix groups that would swallow them. 40001 gives
// 409 although "40" gives 500, 25006 gives 405 although "25" gives 500, and 57P01 gives 503
// although "57" gives 500. Codes that match nothing end as 400.
int httpStatusForSqlState(const QString &s, bool anonymous)
{
    if (s == QLatin1String("42501"))
        return anonymous ? 401 : 403;
    if (s.isEmpty())
        return 503; // no server answer at all: the connection is gone
    auto starts = [&s](const char *prefix) { return s.startsWith(QLatin1String(prefix)); };
    // SQL code can choose the HTTP status itself: PT418 gives 418. PT099 is below 100 and PTabc is
    // not a number, so both fall through to 400.
    if (s.size() == 5 && starts("PT")) {
        bool ok = false;
        const int status = s.mid(2).toInt(&ok);
        if (ok && status >= 100)
            return status;
    }
    if (s == QLatin1String("23505") || s == QLatin1String("23503"))
        return 409;
    // A serialization failure or deadlock lost against another writer: the caller's request is
    // sound and may be sent again, so it is a conflict, not a server fault.
    if (s == QLatin1String("40001") || s == QLatin1String("40P01"))
        return 409;
    // Raised by a write inside a read-only transaction, which run() opens when readOnly is set.
    if (s == QLatin1String("25006"))
        return 405;
    if (s == QLatin1String("42883") || s == QLatin1String("42P01"))
        return 404;
    if (s == QLatin1String("42P17") || s == QLatin1String("21000"))
        return 500;
    if (s == QLatin1String("53400"))
        return 500;
    if (starts("08") || starts("53") || s == QLatin1String("57P01"))
        return 503;
    if (s == QLatin1String("P0001"))
        return 400;
    for (const char *prefix : {"40", "XX", "P0", "25", "2D", "38", "39", "3B", "54", "55", "57", "58", "F0", "HV"}) {
        if (starts(prefix))
            return 500;
    }
    if (starts("0L") || starts("0P") || starts("28"))
        return 403;
    return 400;
}

HttpResponse GatewayContext::errorResponse(const PgError &error, const RequestIdentity &identity) const
{
    // Handled before the status mapping, which would also give 503 but without the Retry-After
    // header.
    if (error.sqlstate.isEmpty()) {
        // No answer from the server (gone, or past the gateway's deadline): worth a retry shortly.
        HttpResponse response = HttpResponse::apiError(503, QStringLiteral("PGRST001"),
                                                       QStringLiteral("Database client error. Retrying the connection."), error.message);
        response.addHeader("Retry-After", QByteArray::number(kRetryAfterSecs));
        return response;
    }
    int status = httpStatusForSqlState(error.sqlstate, identity.isAnonymous(m_config));
    // 22023 covers invalid parameter values in general and would map to 400; the message prefix
    // picks out a role the database rejected, which is an authentication problem.
    if (error.sqlstate == QLatin1String("22023") && error.message.startsWith(QLatin1String("role ")))
        status = 401;
    return HttpResponse::apiError(status, error.sqlstate, error.message, error.detail, error.hint);
}

} // namespace gateway
