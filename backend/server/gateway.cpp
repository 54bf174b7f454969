#include "gateway.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTextStream>

#include <mutex>

namespace gateway {

namespace {

void logRequest(const HttpRequest &request, int status)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // Paths only: queries may carry keys.
    QTextStream(stdout) << request.method << ' ' << request.path << ' ' << status << Qt::endl;
}

FrontLimits limitsOf(const GatewayConfig &config)
{
    FrontLimits limits;
    limits.maxBodyBytes = config.maxBodyBytes;
    limits.maxUrlBytes = config.maxUrlBytes;
    limits.maxHeaderCount = config.maxHeaderCount;
    limits.maxHeaderBytes = config.maxHeaderBytes;
    limits.maxConnections = config.maxConnections;
    limits.maxConnectionsPerClient = config.maxConnectionsPerClient;
    limits.maxTunnels = config.maxFeedConnections;
    limits.maxTunnelsPerClient = config.maxFeedConnectionsPerClient;
    limits.poolWaitMs = config.poolWaitMs;
    limits.firstRequestTimeoutSecs = config.firstRequestTimeoutSecs;
    limits.idleTimeoutSecs = config.idleTimeoutSecs;
    limits.requestTimeoutSecs = config.requestTimeoutSecs;
    return limits;
}

} // namespace

Gateway::Gateway(GatewayContext &context) : m_context(context)
{
    // The private websocket server answers nothing else.
    m_server.setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        responder.write(QHttpServerResponder::StatusCode::NotFound);
    });
}

Gateway::~Gateway() { stop(); }

void Gateway::addService(std::unique_ptr<Service> service)
{
    m_services.push_back(std::move(service));
}

quint16 Gateway::listen(quint16 port)
{
    const quint16 websocketPort = m_server.listen(QHostAddress::LocalHost, 0);
    if (websocketPort == 0)
        return 0;
    const GatewayConfig &config = m_context.config();
    m_front = std::make_unique<HttpFront>(limitsOf(config), config.workers, [this](const HttpRequest &request) {
        const HttpResponse response = dispatch(request);
        logRequest(request, response.status);
        return response;
    });
    m_front->setTunnel(QString::fromLatin1(kRealtimePath), websocketPort);
    m_front->setLightRoute([this](const HttpRequest &request) { return !usesDatabase(request); });
    // Each worker opens its database connection before the first request, not during it.
    m_front->setWorkerStart([this] { m_context.db(); });
    return m_front->listen(port);
}

void Gateway::stop()
{
    if (m_front)
        m_front->stop();
}

HttpResponse Gateway::dispatch(const HttpRequest &request)
{
    const GatewayConfig &config = m_context.config();
    if (request.rawQuery.count('&') + 1 > config.maxQueryParams) {
        return HttpResponse::apiError(400, QStringLiteral("PGRST100"),
                                      QStringLiteral("\"failed to parse the query string\""),
                                      QStringLiteral("more than %1 query parameters").arg(config.maxQueryParams));
    }
    if (jsonNestsDeeperThan(request.body, config.maxJsonDepth)) {
        return HttpResponse::apiError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"),
                                      QStringLiteral("the body nests deeper than %1 levels").arg(config.maxJsonDepth));
    }
    if (Service *service = serviceFor(request))
        return service->handle(request, m_context);
    return HttpResponse::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("no Route matched with those values")}});
}

Service *Gateway::serviceFor(const HttpRequest &request) const
{
    for (const auto &service : m_services) {
        const QString prefix = service->prefix();
        if (request.path == prefix || request.path.startsWith(prefix + QLatin1Char('/')))
            return service.get();
    }
    return nullptr;
}

bool Gateway::usesDatabase(const HttpRequest &request) const
{
    const Service *service = serviceFor(request);
    return service && service->usesDatabase(request);
}

} // namespace gateway
