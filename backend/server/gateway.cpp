#include "gateway.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTextStream>
#include <QUrl>

namespace gateway {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
    }
}

void send(QHttpServerResponder &responder, const HttpResponse &response)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
    if (!response.contentType.isEmpty())
        responder.writeHeader("Content-Type", response.contentType);
    for (const auto &[name, value] : response.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    responder.writeBody(response.body);
}

} // namespace

HttpRequest toHttpRequest(const QHttpServerRequest &request)
{
    HttpRequest out;
    out.method = methodName(request.method());
    out.path = request.url().path();
    out.rawQuery = request.url().query(QUrl::FullyEncoded).toUtf8();
    for (const auto &[name, value] : request.headers()) {
        const QByteArray key = name.toLower();
        if (out.headers.contains(key))
            out.headers[key] += ", " + value;
        else
            out.headers.insert(key, value);
    }
    out.body = request.body();
    return out;
}

Gateway::Gateway(GatewayContext &context) : m_context(context)
{
    m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        const HttpRequest converted = toHttpRequest(request);
        const HttpResponse response = dispatch(converted);
        // Paths only: queries may carry keys.
        QTextStream(stdout) << converted.method << ' ' << converted.path << ' ' << response.status << Qt::endl;
        send(responder, response);
    });
}

void Gateway::addService(std::unique_ptr<Service> service)
{
    m_services.push_back(std::move(service));
}

quint16 Gateway::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

HttpResponse Gateway::dispatch(const HttpRequest &request)
{
    for (const auto &service : m_services) {
        const QString prefix = service->prefix();
        if (request.path == prefix || request.path.startsWith(prefix + QLatin1Char('/')))
            return service->handle(request, m_context);
    }
    return HttpResponse::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("no Route matched with those values")}});
}

} // namespace gateway
