#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QUrl>

// Raw HTTP for contract tests: one request, waited for, everything of the answer kept.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-cased names
    QString networkError;

    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

using HeaderPairs = QList<QPair<QByteArray, QByteArray>>;

HttpAnswer httpRequest(const QByteArray &method, const QUrl &url, const HeaderPairs &headers = {},
                       const QByteArray &body = {});
