#include "backend_client.h"

#include "async_wait.h"
#include "backend_errors.h"
#include "clock.h"
#include "config.h"
#include "realtime_client.h"

#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {

struct Decoded
{
    QJsonValue value;
    bool ok = true;
};

Decoded parseJson(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {QJsonValue(), true};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError)
        return {doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), true};
    // Procedures returning a scalar answer with a bare JSON value ("3", "\"text\"", "null").
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return {wrapped.array().first(), true};
    return {QJsonValue(), false};
}

bool isTransientStatus(int status)
{
    return status == 503 || status == 520;
}

} // namespace

BackendClient::BackendClient(Config config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_http(m_config.network)
{
    AuthClient::Config authConfig;
    authConfig.baseUrl = m_config.baseUrl;
    authConfig.anonKey = m_config.anonKey;
    authConfig.sessionStorage = m_config.sessionStorage;
    authConfig.pkceStorage = m_config.pkceStorage;
    authConfig.clock = m_config.clock;
    authConfig.scheduler = m_config.scheduler;
    authConfig.autoRefresh = m_config.autoRefresh;
    authConfig.timeout = m_config.timeout;
    m_auth = std::make_unique<AuthClient>(std::move(authConfig), m_http);

    RealtimeClient::Config realtimeConfig;
    realtimeConfig.endpoint = m_config.realtimeUrl.value_or(realtimeUrlFor(m_config.baseUrl, m_config.anonKey));
    realtimeConfig.accessToken = m_config.anonKey;
    realtimeConfig.scheduler = m_config.scheduler;
    m_realtime = std::make_unique<RealtimeClient>(std::move(realtimeConfig));

    // The feed sees rows with the rights of the current user: every new token goes to the
    // joined channels, and sign-out falls back to the anonymous key.
    m_auth->listen(m_realtime.get(), [this](const AuthState &state) {
        switch (state.event) {
        case AuthChangeEvent::SignedOut:
            m_realtime->setAuth(m_config.anonKey);
            break;
        default:
            m_realtime->setAuth(state.session ? state.session->accessToken() : m_config.anonKey);
            break;
        }
    });
}

BackendClient::~BackendClient()
{
    m_realtime.reset();
    m_auth.reset();
}

QCoro::Task<void> BackendClient::initialize()
{
    return m_auth->initialize();
}

bool BackendClient::isSecureBaseUrl(const QUrl &url)
{
    return HttpClient::isSafeForSecrets(url);
}

QUrl BackendClient::realtimeUrlFor(const QUrl &baseUrl, const QString &anonKey)
{
    QUrl url = baseUrl;
    url.setScheme(baseUrl.scheme().toLower() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/realtime/v1/websocket"));
    return urlWithQuery(url, {{QStringLiteral("apikey"), anonKey}, {QStringLiteral("vsn"), QStringLiteral("1.0.0")}});
}

std::optional<qint64> BackendClient::countFromContentRange(const QByteArray &header)
{
    const qsizetype slash = header.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 total = header.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(total) : std::nullopt;
}

QueryBuilder BackendClient::from(const QString &table)
{
    return QueryBuilder(this, table);
}

QCoro::Task<QJsonValue> BackendClient::rpc(QString name, QJsonObject params, RpcOptions options)
{
    co_return co_await decodeJson(co_await rpcText(std::move(name), std::move(params), options), 200);
}

QCoro::Task<QByteArray> BackendClient::rpcText(QString name, QJsonObject params, RpcOptions options)
{
    RestCall call;
    call.method = "POST";
    call.path = QStringLiteral("/rest/v1/rpc/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
    if (options.offset)
        call.query.append({QStringLiteral("offset"), QString::number(*options.offset)});
    if (options.limit)
        call.query.append({QStringLiteral("limit"), QString::number(*options.limit)});
    call.body = QJsonDocument(params).toJson(QJsonDocument::Compact);
    call.timeout = options.timeout;
    const HttpResponse response = co_await rest(std::move(call));
    co_return response.body;
}

QCoro::Task<QJsonValue> BackendClient::decodeJson(QByteArray body, int status)
{
    Decoded decoded;
    if (body.size() >= offThreadDecodeBytes)
        decoded = co_await QtConcurrent::run(parseJson, body);
    else
        decoded = parseJson(body);
    if (!decoded.ok)
        throw DatabaseError(QString::number(status), QStringLiteral("Unreadable JSON answer"), {}, {},
                            status);
    co_return decoded.value;
}

QCoro::Task<HttpResponse> BackendClient::rest(RestCall call)
{
    Scheduler &scheduler = m_config.scheduler ? *m_config.scheduler : Scheduler::instance();
    QUrl url = m_config.baseUrl;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + call.path);
    url = urlWithQuery(url, call.query);
    if (!isSecureBaseUrl(url))
        throw NetworkError(QStringLiteral("Refusing to send credentials over plain http to %1").arg(url.host()));

    const bool read = call.method == "GET" || call.method == "HEAD";
    QString token = co_await m_auth->accessTokenForRequest();
    bool replayed = false;
    for (int attempt = 0;; ++attempt) {
        HttpRequest request;
        request.method = call.method;
        request.url = url;
        request.timeout = call.timeout.value_or(m_config.timeout);
        request.body = call.body;
        request.headers = {
            {"apikey", m_config.anonKey.toUtf8()},
            {"Authorization", "Bearer " + token.toUtf8()},
            {"X-Client-Info", "brontavela-qt/" + AppConfig::version().toUtf8()},
            {read ? "Accept-Profile" : "Content-Profile", m_config.schema.toUtf8()},
        };
        if (!read)
            request.headers.emplaceBack("Content-Type", "application/json");
        if (attempt > 0)
            request.headers.emplaceBack("X-Retry-Count", QByteArray::number(attempt));
        request.headers.append(call.headers);

        std::exception_ptr failure;
        HttpResponse response;
        try {
            response = co_await m_http.send(std::move(request));
        } catch (const NetworkError &) {
            failure = std::current_exception();
        }
        const bool mayRetry = call.idempotent && attempt < m_config.readRetries;
        if (failure) {
            if (!mayRetry)
                std::rethrow_exception(failure);
            co_await waitFor(scheduler, std::chrono::milliseconds(1000LL << attempt));
            continue;
        }
        if (response.isSuccess())
            co_return response;
        if (isTransientStatus(response.status) && mayRetry) {
            bool ok = false;
            const int retryAfter = response.header("Retry-After").trimmed().toInt(&ok);
            const std::chrono::milliseconds delay =
                ok && retryAfter >= 0 ? std::chrono::milliseconds(qint64(retryAfter) * 1000)
                                      : std::chrono::milliseconds(1000LL << attempt);
            co_await waitFor(scheduler, delay);
            continue;
        }
        DatabaseError error = DatabaseError::fromResponse(response.status, response.body);
        // A token the data API calls expired or invalid gets one refresh and one replay; the
        // request never ran, so replaying a write is safe.
        const bool expiredToken = response.status == 401
                                  && (error.code() == u"PGRST301" || error.code() == u"PGRST303");
        if (!expiredToken || replayed || !m_auth->currentSession() || token == m_config.anonKey)
            throw error;
        replayed = true;
        std::optional<AuthSession> fresh;
        try {
            fresh = co_await m_auth->refreshSession();
        } catch (...) {
        }
        if (!fresh)
            throw error;
        token = fresh->accessToken();
        --attempt;
    }
}
