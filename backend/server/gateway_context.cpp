#include "gateway_context.h"

#include "jwt.h"

#include <QDateTime>
#include <QJsonDocument>

namespace gateway {

namespace {

HttpResponse jwtError(const QString &code, const QString &message)
{
    HttpResponse response = HttpResponse::apiError(401, code, message);
    response.addHeader("WWW-Authenticate",
                       "Bearer error=\"invalid_token\", error_description=\"" + message.toUtf8() + '"');
    return response;
}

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
    : m_config(std::move(config)), m_now(std::move(nowSecs))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentSecsSinceEpoch(); };
}

bool GatewayContext::connect(PgError *error)
{
    PgConnection::Options options;
    options.host = m_config.dbHost;
    options.port = m_config.dbPort;
    options.dbName = m_config.dbName;
    options.user = m_config.dbUser;
    options.password = m_config.dbPassword;
    return m_db.open(options, error) && reloadCatalog(error);
}

bool GatewayContext::reloadCatalog(PgError *error)
{
    if (!m_db.ensureOpen(error))
        return false;
    return m_catalog.load(m_db, m_config.schema, error);
}

std::optional<HttpResponse> GatewayContext::checkApiKey(const HttpRequest &request) const
{
    const QByteArray key = apiKeyOf(request);
    if (key.isEmpty())
        return HttpResponse::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("No API key found in request")}});
    if (key != m_config.anonKey && key != m_config.serviceKey)
        return HttpResponse::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid authentication credentials")}});
    return std::nullopt;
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
    identity.role = role.isString() && !role.toString().isEmpty() ? role.toString() : m_config.anonRole;
    identity.claims.insert(QLatin1String("role"), identity.role);
    return identity;
}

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
    if (!m_db.ensureOpen(&tx.error))
        return tx;
    const QByteArray beginSql = readOnly ? "begin isolation level read committed read only"
                                         : "begin isolation level read committed read write";
    PgOutcome begin = m_db.exec(beginSql);
    // A connection the server dropped since the last request fails here, before anything ran:
    // reconnect once and start again.
    if (!begin.ok && !m_db.isOpen() && m_db.ensureOpen(&tx.error))
        begin = m_db.exec(beginSql);
    if (!begin.ok) {
        tx.error = begin.error;
        return tx;
    }
    auto rollback = [this] { m_db.exec("rollback"); };
    const QByteArray claims = QJsonDocument(identity.claims).toJson(QJsonDocument::Compact);
    const PgOutcome setup = m_db.exec(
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
    const PgOutcome main = m_db.exec(statement.text, statement.params);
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
    const PgOutcome commit = m_db.exec("commit");
    if (!commit.ok) {
        tx.error = commit.error;
        rollback();
        return tx;
    }
    tx.ok = true;
    tx.result = main.result;
    return tx;
}

int httpStatusForSqlState(const QString &s, bool anonymous)
{
    if (s == QLatin1String("42501"))
        return anonymous ? 401 : 403;
    if (s.isEmpty())
        return 503; // no server answer at all: the connection is gone
    auto starts = [&s](const char *prefix) { return s.startsWith(QLatin1String(prefix)); };
    if (s.size() == 5 && starts("PT")) {
        bool ok = false;
        const int status = s.mid(2).toInt(&ok);
        if (ok && status >= 100)
            return status;
    }
    if (s == QLatin1String("23505") || s == QLatin1String("23503"))
        return 409;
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
    if (error.sqlstate.isEmpty())
        return HttpResponse::apiError(503, QStringLiteral("PGRST001"), QStringLiteral("Database client error. Retrying the connection."),
                                      error.message);
    int status = httpStatusForSqlState(error.sqlstate, identity.isAnonymous(m_config));
    if (error.sqlstate == QLatin1String("22023") && error.message.startsWith(QLatin1String("role ")))
        status = 401;
    return HttpResponse::apiError(status, error.sqlstate, error.message, error.detail, error.hint);
}

} // namespace gateway
