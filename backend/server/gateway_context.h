#pragma once

#include "catalog.h"
#include "db.h"
#include "gateway_config.h"
#include "http_types.h"
#include "rate_limiter.h"

#include <QJsonObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace gateway {

// Who a request acts as, after its key and token were checked.
struct RequestIdentity {
    QString role;       // the database role the transaction switches to
    QJsonObject claims; // the token's claims, "role" set to the effective role
    bool isAnonymous(const GatewayConfig &config) const { return role == config.anonRole; }
};

struct SqlStatement {
    QByteArray text;
    PgParams params;
};

// What every service shares: settings, the database connections, the schema catalogue, key and
// token checks, and the per-request transaction that sets role and claims. Requests run on several
// threads at once: each thread has its own database connection (so the connections form a pool of
// one per worker), and the catalogue is an immutable snapshot that a reload replaces.
class GatewayContext {
public:
    explicit GatewayContext(GatewayConfig config, std::function<qint64()> nowSecs = {});

    const GatewayConfig &config() const { return m_config; }
    // The calling thread's connection, opened on first use.
    PgConnection &db();
    std::shared_ptr<const Catalog> catalog() const;
    qint64 now() const { return m_now(); }

    PgConnection::Options dbOptions() const;
    bool connect(PgError *error);
    bool reloadCatalog(PgError *error = nullptr);
    // For names the catalogue does not know: reloads only when the schema changed since the last
    // load (DDL bumps a counter in the database), so unknown names cost one small query, not a reload.
    bool reloadCatalogIfChanged();
    // The change listener heard of a schema change: the next request reloads.
    void markCatalogStale() { m_catalogStale = true; }
    void reloadCatalogIfStale();

    // The API key check every route behind the gateway makes (header `apikey` or ?apikey=).
    std::optional<HttpResponse> checkApiKey(const HttpRequest &request) const;
    // Verifies the bearer token (or falls back to the API key's own token).
    std::variant<RequestIdentity, HttpResponse> identify(const HttpRequest &request) const;
    // Whether a request may run as this role. A valid signature only proves who issued a token:
    // the connection may switch to every role it was granted, so only the API's own roles count.
    bool isApiRole(const QString &role) const;

    struct TxResult {
        bool ok = false;
        PgResult result;
        PgError error;
        std::optional<HttpResponse> refusal; // set when `accept` refused the result
    };
    // Runs one statement in its own transaction as `identity`. `accept`, when given, sees the
    // result before commit and may refuse it; the transaction is then rolled back.
    TxResult run(const RequestIdentity &identity, bool readOnly, const HttpRequest &request,
                 const SqlStatement &statement,
                 const std::function<std::optional<HttpResponse>(const PgResult &)> &accept = {});

    // Wrong passwords, codes and factor codes, counted per client address and account.
    GuessingLimits &failures() { return m_failures; }

    // Maps a database error to the REST data API's status and body.
    HttpResponse errorResponse(const PgError &error, const RequestIdentity &identity) const;

private:
    qint64 schemaGeneration();

    GatewayConfig m_config;
    mutable std::mutex m_catalogMutex;
    std::shared_ptr<const Catalog> m_catalog;
    qint64 m_catalogGeneration = -1;
    std::atomic_bool m_catalogStale = false;
    GuessingLimits m_failures;
    std::function<qint64()> m_now;
    const std::thread::id m_mainThread; // the thread that made the context
};

// What a 503 tells the client to wait before it tries again.
inline constexpr int kRetryAfterSecs = 1;

int httpStatusForSqlState(const QString &sqlstate, bool anonymous);

} // namespace gateway
