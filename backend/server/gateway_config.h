#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace gateway {

// Every setting comes from the environment and has a development default, so a plain checkout
// runs the demo; a real deployment sets its own secret and password.
struct GatewayConfig {
    quint16 port = 54380;
    QByteArray jwtSecret;
    QByteArray anonKey;
    QByteArray serviceKey;
    QString dbHost = QStringLiteral("127.0.0.1");
    quint16 dbPort = 54381;
    QString dbName = QStringLiteral("postgres");
    QString dbUser = QStringLiteral("authenticator");
    QByteArray dbPassword;
    QString anonRole = QStringLiteral("anon");
    QString schema = QStringLiteral("public");
    int maxRows = 0; // rows per table read at most; 0 = no cap (BRONTAVELA_MAX_ROWS)

    static GatewayConfig fromEnvironment(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
};

inline constexpr char kDevelopmentJwtSecret[] = "brontavela-local-development-jwt-secret-0001";
inline constexpr char kDevelopmentDbPassword[] = "brontavela-local-authenticator-0001";

} // namespace gateway
