#include "maker_api.h"

#include "backend/backend_client.h"
#include "json_read.h"
#include "record_read.h"
#include "models.h"

#include <QJsonDocument>

namespace MakerApi {

QUrl join(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    url.setPath(basePath + QLatin1Char('/') + tail);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QByteArray bearer(BackendClient &client)
{
    const std::optional<AuthSession> &session = client.auth().currentSession();
    return QByteArrayLiteral("Bearer ") + (session ? session->accessToken().toUtf8() : QByteArray());
}

QCoro::Task<HttpResponse> get(BackendClient &client, HttpClient &http, QUrl url, QueryItems query,
                              std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.url = urlWithQuery(url, query);
    request.timeout = timeout;
    if (sameOrigin(url, client.config().baseUrl) && HttpClient::isSafeForSecrets(url))
        request.headers.append({QByteArrayLiteral("Authorization"), bearer(client)});
    co_return co_await http.send(std::move(request));
}

QJsonObject objectBody(const HttpResponse &response)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonFormatError(QStringLiteral("The answer is not JSON: %1").arg(error.errorString()).toStdString());
    if (!document.isObject())
        throw JsonTypeError("The answer is not a JSON object");
    return document.object();
}

} // namespace MakerApi
