#include "auth_service.h"
#include "gateway.h"
#include "maker_api_service.h"
#include "gateway_config.h"
#include "realtime_service.h"
#include "rest_service.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <csignal>

using namespace gateway;

namespace {

void quitOnSignal(int)
{
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brontavela_gateway"));
    const GatewayConfig config = GatewayConfig::fromEnvironment();
    QTextStream out(stdout);
    QTextStream err(stderr);

    if (app.arguments().contains(QStringLiteral("--print-keys"))) {
        out << "Anon key:    " << config.anonKey << '\n' << "Service key: " << config.serviceKey << Qt::endl;
        return 0;
    }

    GatewayContext context(config);
    PgError error;
    if (!context.connect(&error)) {
        err << "brontavela_gateway: cannot reach the database: " << error.message << Qt::endl;
        return 1;
    }
    Gateway gateway(context);
    gateway.addService(std::make_unique<RestService>());
    gateway.addService(std::make_unique<AuthService>());
    gateway.addService(std::make_unique<ChecksService>());
    gateway.addService(std::make_unique<SiteDataService>());
    gateway.addService(std::make_unique<ReleaseFilesService>(QStringLiteral("/updates/brontavela"), QStringLiteral("updates")));
    // The speech model files first: the plain downloads below would take their longer paths.
    gateway.addService(std::make_unique<ReleaseFilesService>(QStringLiteral("/downloads/speech/tiny-v1"), QStringLiteral("speech/tiny-v1")));
    gateway.addService(std::make_unique<ReleaseFilesService>(QStringLiteral("/downloads"), QStringLiteral("downloads")));
    RealtimeService realtime(gateway);

    // Loopback only: the stand-in is never reachable from other machines.
    const quint16 port = gateway.listen(config.port);
    if (port == 0) {
        err << "brontavela_gateway: cannot listen on 127.0.0.1:" << config.port << Qt::endl;
        return 1;
    }
    out << "brontavela_gateway: listening on http://127.0.0.1:" << port << Qt::endl;
    std::signal(SIGTERM, quitOnSignal);
    std::signal(SIGINT, quitOnSignal);
    const int code = app.exec();
    gateway.stop(); // the workers finish before the services and the context go
    return code;
}
