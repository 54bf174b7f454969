#pragma once

#include "gateway_context.h"
#include "http_front.h"
#include "service.h"

#include <QHttpServer>

#include <memory>
#include <vector>

namespace gateway {

// The gateway: an HTTP front (worker threads, limits, time-outs) that hands every request to the
// service whose prefix matches. Further services (auth, change feed) are added with addService().
// Websockets are served by a Qt server on a private loopback port that the front tunnels the
// change feed's path to; a websocket service claims its path on httpServer().
class Gateway {
public:
    explicit Gateway(GatewayContext &context);
    ~Gateway();

    void addService(std::unique_ptr<Service> service);
    // Serves on 127.0.0.1:`port`; the bound port, or 0 on failure.
    quint16 listen(quint16 port);
    void stop();

    QHttpServer &httpServer() { return m_server; }
    GatewayContext &context() { return m_context; }

    // Answers one request; called on the front's worker threads, several at once.
    HttpResponse dispatch(const HttpRequest &request);
    // Whether the request goes to a database worker (else to the front's light pool).
    bool usesDatabase(const HttpRequest &request) const;

private:
    Service *serviceFor(const HttpRequest &request) const;

    GatewayContext &m_context;
    QHttpServer m_server;
    std::vector<std::unique_ptr<Service>> m_services;
    std::unique_ptr<HttpFront> m_front;
};

inline constexpr char kRealtimePath[] = "/realtime/v1/websocket";

} // namespace gateway
