#include "http_types.h"

#include <QJsonDocument>
#include <QUrl>

namespace gateway {

QList<QPair<QString, QString>> HttpRequest::queryItems() const
{
    QList<QPair<QString, QString>> items;
    if (rawQuery.isEmpty())
        return items;
    auto decode = [](QByteArray part) {
        part.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    };
    for (const QByteArray &pair : rawQuery.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            items.append({decode(pair), QString()});
        else
            items.append({decode(pair.left(eq)), decode(pair.mid(eq + 1))});
    }
    return items;
}

bool jsonNestsDeeperThan(const QByteArray &json, int maxDepth)
{
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

HttpResponse HttpResponse::json(int status, const QByteArray &body)
{
    HttpResponse response;
    response.status = status;
    response.contentType = QByteArrayLiteral("application/json; charset=utf-8");
    response.body = body;
    return response;
}

HttpResponse HttpResponse::json(int status, const QJsonObject &body)
{
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResponse HttpResponse::empty(int status)
{
    HttpResponse response;
    response.status = status;
    return response;
}

HttpResponse HttpResponse::apiError(int status, const QString &code, const QString &message,
                                    const QString &details, const QString &hint)
{
    QJsonObject body;
    body.insert(QLatin1String("code"), code);
    body.insert(QLatin1String("details"), details.isEmpty() ? QJsonValue() : QJsonValue(details));
    body.insert(QLatin1String("hint"), hint.isEmpty() ? QJsonValue() : QJsonValue(hint));
    body.insert(QLatin1String("message"), message);
    HttpResponse response = json(status, body);
    response.addHeader("Proxy-Status", "PostgREST; error=" + code.toUtf8());
    return response;
}

} // namespace gateway
