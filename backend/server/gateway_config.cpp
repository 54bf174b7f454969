#include "gateway_config.h"

#include "jwt.h"

namespace gateway {

namespace {

quint16 portFrom(const QProcessEnvironment &env, const QString &name, quint16 fallback)
{
    bool ok = false;
    const uint value = env.value(name).toUInt(&ok);
    return ok && value > 0 && value < 65536 ? static_cast<quint16>(value) : fallback;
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
    return config;
}

} // namespace gateway
