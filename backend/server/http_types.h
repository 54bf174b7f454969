#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace gateway {

// A request as the services see it: header names lower-cased, the query kept raw so each
// service decodes it by its own rules.
struct HttpRequest {
    QByteArray method; // GET, POST, …
    QString path;      // decoded path, e.g. /rest/v1/areas
    QByteArray rawQuery;
    QHash<QByteArray, QByteArray> headers; // repeated headers joined with ", "
    QByteArray body;
    QString remoteAddress; // the peer, e.g. 127.0.0.1

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
    // key=value pairs in order; '+' is a blank and %XX is decoded, as form encoding has it.
    QList<QPair<QString, QString>> queryItems() const;
};

// Whether JSON text nests arrays and objects deeper than `maxDepth` (strings are skipped). One
// pass, no parsing: the check runs before any parser or the database sees the text.
bool jsonNestsDeeperThan(const QByteArray &json, int maxDepth);

struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // How long the front waits before it sends the answer (a slowed-down guess). The connection
    // waits on a timer; no worker is held.
    int delayMs = 0;

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append({name, value}); }

    static HttpResponse json(int status, const QByteArray &body);
    static HttpResponse json(int status, const QJsonObject &body);
    static HttpResponse empty(int status);
    // The REST data API's error body: code, message, details, hint.
    static HttpResponse apiError(int status, const QString &code, const QString &message,
                                 const QString &details = {}, const QString &hint = {});
};

} // namespace gateway
