#pragma once

#include "auth_client.h"
#include "http/http_client.h"
#include "http/query_encoding.h"
#include "query_builder.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class Clock;
class QNetworkAccessManager;
class RealtimeClient;
class Scheduler;

struct RpcOptions
{
    std::optional<int> offset;
    std::optional<int> limit;
    std::optional<std::chrono::milliseconds> timeout;
};

/**
 * The one client of the backend per process: tables and procedures over the REST data API, the
 * auth server and the change feed, all on one base URL with the anonymous key. Requests carry
 * the session's access token (refreshed before it expires) or the anonymous key.
 */
class BackendClient : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        QUrl baseUrl;
        QString anonKey;
        SessionStorage *sessionStorage = nullptr; ///< not owned; none keeps the session in memory
        PkceStorage *pkceStorage = nullptr;       ///< not owned
        Clock *clock = nullptr;                   ///< none: the process-wide clock
        Scheduler *scheduler = nullptr;           ///< none: the process-wide scheduler
        QNetworkAccessManager *network = nullptr; ///< not owned; none makes a private one
        bool autoRefresh = true;
        /** Transfer time-out of every request unless the request names its own. */
        std::chrono::milliseconds timeout{30000};
        QString schema = QStringLiteral("public");
        /** Reads that fail on the network, 503 or 520 are tried again this often (1, 2, 4 s apart). */
        int readRetries = 3;
        /** The change feed's address; by default derived from the base URL. */
        std::optional<QUrl> realtimeUrl;
    };

    explicit BackendClient(Config config, QObject *parent = nullptr);
    ~BackendClient() override;

    /** Restores the stored session and starts the automatic refresh; storage failures throw. */
    QCoro::Task<void> initialize();

    [[nodiscard]] QueryBuilder from(const QString &table);
    /**
     * Calls a procedure with named parameters ({} for none). The answer is the procedure's JSON
     * value; a void procedure gives null.
     */
    QCoro::Task<QJsonValue> rpc(QString name, QJsonObject params = {}, RpcOptions options = {});
    /** rpc's answer as the backend wrote it, for readers that need what QJsonValue drops (key order). */
    QCoro::Task<QByteArray> rpcText(QString name, QJsonObject params = {}, RpcOptions options = {});

    [[nodiscard]] AuthClient &auth() { return *m_auth; }
    [[nodiscard]] RealtimeClient &realtime() { return *m_realtime; }
    [[nodiscard]] HttpClient &http() { return m_http; }
    [[nodiscard]] const Config &config() const { return m_config; }

    /** Whether the base URL may carry the key and tokens: https, or http to a loopback host. */
    [[nodiscard]] static bool isSecureBaseUrl(const QUrl &url);
    /** ws(s)://<host>/realtime/v1/websocket?apikey=…&vsn=1.0.0 for the base URL. */
    [[nodiscard]] static QUrl realtimeUrlFor(const QUrl &baseUrl, const QString &anonKey);
    /** The total after "/" of a Content-Range header, or none for "*" or a missing header. */
    [[nodiscard]] static std::optional<qint64> countFromContentRange(const QByteArray &header);

    /** Answers of this size or more are decoded on a worker thread. */
    static constexpr qsizetype offThreadDecodeBytes = 256 * 1024;

    struct RestCall
    {
        QByteArray method = "GET";
        QString path;
        QueryItems query;
        HttpHeaders headers;
        QByteArray body;
        bool idempotent = false;
        std::optional<std::chrono::milliseconds> timeout;
    };
    /** Sends a REST request with the client's headers; a non-2xx answer throws DatabaseError. */
    QCoro::Task<HttpResponse> rest(RestCall call);
    /** Decodes a JSON answer (empty → null); unreadable text throws DatabaseError. */
    QCoro::Task<QJsonValue> decodeJson(QByteArray body, int status);

private:
    Config m_config;
    HttpClient m_http;
    std::unique_ptr<AuthClient> m_auth;
    std::unique_ptr<RealtimeClient> m_realtime;
};
