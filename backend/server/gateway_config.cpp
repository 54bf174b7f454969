#include "gateway_config.h"

#include "jwt.h"

#include <type_traits>

namespace gateway {

namespace {

quint16 portFrom(const QProcessEnvironment &env, const QString &name, quint16 fallback)
{
    bool ok = false;
    const uint value = env.value(name).toUInt(&ok);
    return ok && value > 0 && value < 65536 ? static_cast<quint16>(value) : fallback;
}

int intFrom(const QProcessEnvironment &env, const QString &name, int fallback)
{
    bool ok = false;
    const int value = env.value(name).toInt(&ok);
    return ok && value >= 0 ? value : fallback;
}

} // namespace

GatewayConfig GatewayConfig::fromEnvironment(const QProcessEnvironment &env)
{
    GatewayConfig config;
    config.port = portFrom(env, QStringLiteral("BRONTAVELA_GATEWAY_PORT"), config.port);
    config.jwtSecret = env.value(QStringLiteral("BRONTAVELA_JWT_SECRET"), QLatin1String(kDevelopmentJwtSecret)).toUtf8();
    config.anonKey = env.value(QStringLiteral("BRONTAVELA_ANON_KEY")).toUtf8();
    if (config.anonKey.isEmpty())
        config.anonKey = apiKey(config.jwtSecret, QStringLiteral("anon"));
    config.serviceKey = env.value(QStringLiteral("BRONTAVELA_SERVICE_KEY")).toUtf8();
    if (config.serviceKey.isEmpty())
        config.serviceKey = apiKey(config.jwtSecret, QStringLiteral("service_role"));
    config.dbHost = env.value(QStringLiteral("BRONTAVELA_DB_HOST"), config.dbHost);
    config.dbPort = portFrom(env, QStringLiteral("BRONTAVELA_DB_PORT"), config.dbPort);
    config.dbName = env.value(QStringLiteral("BRONTAVELA_DB_NAME"), config.dbName);
    config.dbUser = env.value(QStringLiteral("BRONTAVELA_DB_USER"), config.dbUser);
    config.dbPassword = env.value(QStringLiteral("BRONTAVELA_DB_PASSWORD"), QLatin1String(kDevelopmentDbPassword)).toUtf8();
    config.maxRows = env.value(QStringLiteral("BRONTAVELA_MAX_ROWS")).toInt();
    config.siteUrl = env.value(QStringLiteral("BRONTAVELA_SITE_URL"), config.siteUrl);
    config.updatesDir = env.value(QStringLiteral("BRONTAVELA_UPDATES_DIR"));
    config.jwtIssuer = env.value(QStringLiteral("BRONTAVELA_JWT_ISSUER"));
    config.jwtExpirySecs = intFrom(env, QStringLiteral("BRONTAVELA_JWT_EXPIRY"), config.jwtExpirySecs);
    config.passwordMinLength = intFrom(env, QStringLiteral("BRONTAVELA_PASSWORD_MIN_LENGTH"), config.passwordMinLength);
    config.emailFrequencySecs = intFrom(env, QStringLiteral("BRONTAVELA_EMAIL_FREQUENCY"), config.emailFrequencySecs);
    config.otpExpirySecs = intFrom(env, QStringLiteral("BRONTAVELA_OTP_EXPIRY"), config.otpExpirySecs);
    config.refreshReuseSecs = intFrom(env, QStringLiteral("BRONTAVELA_REFRESH_REUSE_INTERVAL"), config.refreshReuseSecs);
    config.encryptionKey = env.value(QStringLiteral("BRONTAVELA_AUTH_ENCRYPTION_KEY"),
                                     QLatin1String(kDevelopmentEncryptionKey)).toUtf8();
    // The names are Greek: the default is UTF-8 text, and so is the environment.
    config.googleIdentities = env.value(QStringLiteral("BRONTAVELA_GOOGLE_TEST_IDENTITIES"),
                                        QString::fromUtf8(kDevelopmentGoogleIdentities));
    const auto positive = [&env](const char *name, auto &field) {
        bool ok = false;
        const qint64 value = env.value(QLatin1String(name)).toLongLong(&ok);
        if (ok && value > 0)
            field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    };
    positive("BRONTAVELA_WORKERS", config.workers);
    positive("BRONTAVELA_STATEMENT_TIMEOUT_MS", config.statementTimeoutMs);
    positive("BRONTAVELA_LOCK_TIMEOUT_MS", config.lockTimeoutMs);
    positive("BRONTAVELA_DB_DEADLINE_MS", config.dbDeadlineMs);
    positive("BRONTAVELA_POOL_WAIT_MS", config.poolWaitMs);
    positive("BRONTAVELA_MAX_BODY_BYTES", config.maxBodyBytes);
    positive("BRONTAVELA_MAX_URL_BYTES", config.maxUrlBytes);
    positive("BRONTAVELA_MAX_HEADERS", config.maxHeaderCount);
    positive("BRONTAVELA_MAX_HEADER_BYTES", config.maxHeaderBytes);
    positive("BRONTAVELA_MAX_QUERY_PARAMS", config.maxQueryParams);
    positive("BRONTAVELA_MAX_JSON_DEPTH", config.maxJsonDepth);
    positive("BRONTAVELA_MAX_EMBED_DEPTH", config.maxEmbedDepth);
    positive("BRONTAVELA_MAX_FEED_CHANNELS", config.maxFeedChannels);
    positive("BRONTAVELA_MAX_FEED_BINDINGS", config.maxFeedBindings);
    positive("BRONTAVELA_MAX_FEED_MESSAGE_BYTES", config.maxFeedMessageBytes);
    positive("BRONTAVELA_MAX_FEED_QUEUED_BYTES", config.maxFeedQueuedBytes);
    positive("BRONTAVELA_MAX_CONNECTIONS", config.maxConnections);
    positive("BRONTAVELA_MAX_CONNECTIONS_PER_CLIENT", config.maxConnectionsPerClient);
    positive("BRONTAVELA_MAX_FEED_CONNECTIONS", config.maxFeedConnections);
    positive("BRONTAVELA_MAX_FEED_CONNECTIONS_PER_CLIENT", config.maxFeedConnectionsPerClient);
    positive("BRONTAVELA_FIRST_REQUEST_TIMEOUT", config.firstRequestTimeoutSecs);
    positive("BRONTAVELA_IDLE_TIMEOUT", config.idleTimeoutSecs);
    positive("BRONTAVELA_REQUEST_TIMEOUT", config.requestTimeoutSecs);
    positive("BRONTAVELA_MAX_CODE_ATTEMPTS", config.maxCodeAttempts);
    positive("BRONTAVELA_RATE_LIMIT_WINDOW", config.rateWindowSecs);
    positive("BRONTAVELA_RATE_LIMIT_ACCOUNT", config.maxFailuresPerAccount);
    positive("BRONTAVELA_RATE_LIMIT_CLIENT", config.maxFailuresPerClient);
    return config;
}

} // namespace gateway
