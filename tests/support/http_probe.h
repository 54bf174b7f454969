#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QUrl>

class QTcpSocket;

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

// One whole answer read off a raw socket: the status, the head (status line and headers) and the body.
struct RawHttpAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Reads one whole answer from `socket` (waiting up to `waitMs`); status 0 when none came whole.
RawHttpAnswer readRawHttpAnswer(QTcpSocket &socket, int waitMs);
