#pragma once

#include "catalog.h"
#include "db.h"
#include "gateway_config.h"
#include "http_types.h"

#include <QJsonObject>

#include <functional>
#include <optional>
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

// What every service shares: settings, the database connection, the schema catalogue, key and
// token checks, and the per-request transaction that sets role and claims.
class GatewayContext {
public:
    explicit GatewayContext(GatewayConfig config, std::function<qint64()> nowSecs = {});

    const GatewayConfig &config() const { return m_config; }
    PgConnection &db() { return m_db; }
    const Catalog &catalog() const { return m_catalog; }
    qint64 now() const { return m_now(); }

    PgConnection::Options dbOptions() const;
    bool connect(PgError *error);
    bool reloadCatalog(PgError *error = nullptr);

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

    // Maps a database error to the REST data API's status and body.
    HttpResponse errorResponse(const PgError &error, const RequestIdentity &identity) const;

private:
    GatewayConfig m_config;
    PgConnection m_db;
    Catalog m_catalog;
    std::function<qint64()> m_now;
};

int httpStatusForSqlState(const QString &sqlstate, bool anonymous);

} // namespace gateway
