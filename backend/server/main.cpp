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

// The map grids count the businesses that were new when their window last moved; the map's
// calls correct that by the businesses whose thirty days ended since, and add in the cell changes
// that small writes left pending. Calling the fold from time to time keeps both to a few rows.
// Each call first folds a step of the pending changes into the grids, and once none are left
// moves the window by a step of a few hundred businesses (with every business first seen at the
// step's last moment), leaving them as pending changes for the next calls rather than writing the
// grids, each in a transaction of its own, so that writers wait for a step, not for a long time
// off's whole backlog or a large import's moment; the next step follows once the loop has served
// what came in meanwhile.
void foldNewBusinessCells(GatewayContext &context, QTextStream &err)
{
    PgConnection &db = context.db();
    if (!db.ensureOpen())
        return; // the next round tries again
    PgOutcome outcome = db.exec("begin");
    if (outcome.ok)
        outcome = db.exec("set local role service_role");
    if (outcome.ok)
        outcome = db.exec("select public.business_map_new_cells_fold()");
    if (!outcome.ok)
        err << "brontavela_gateway: moving the map's window of new businesses failed: " << outcome.error.message << Qt::endl;
    const bool more = outcome.ok && outcome.result.rows() == 1 && outcome.result.value(0, 0).toInt() > 0;
    if (!db.exec(outcome.ok ? "commit" : "rollback").ok || !more)
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [&context, &err] { foldNewBusinessCells(context, err); });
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
    QTimer newCellsFold;
    newCellsFold.setInterval(60 * 60 * 1000);
    QObject::connect(&newCellsFold, &QTimer::timeout, &app, [&context, &err] { foldNewBusinessCells(context, err); });
    newCellsFold.start();
    QTimer::singleShot(0, &app, [&context, &err] { foldNewBusinessCells(context, err); });
    std::signal(SIGTERM, quitOnSignal);
    std::signal(SIGINT, quitOnSignal);
    const int code = app.exec();
    gateway.stop(); // the workers finish before the services and the context go
    return code;
}
