#pragma once

#include "gateway_context.h"
#include "service.h"

#include <QHostAddress>
#include <QHttpServer>

#include <memory>
#include <vector>

namespace gateway {

// The HTTP front: owns the server and the services and hands every request to the service whose
// prefix matches. Further services (auth, change feed) are added with addService(); a websocket
// service may also claim its path on httpServer() directly.
class Gateway {
public:
    explicit Gateway(GatewayContext &context);

    void addService(std::unique_ptr<Service> service);
    quint16 listen(const QHostAddress &address, quint16 port);

    QHttpServer &httpServer() { return m_server; }
    GatewayContext &context() { return m_context; }

    HttpResponse dispatch(const HttpRequest &request);

private:
    GatewayContext &m_context;
    QHttpServer m_server;
    std::vector<std::unique_ptr<Service>> m_services;
};

HttpRequest toHttpRequest(const QHttpServerRequest &request);

} // namespace gateway
