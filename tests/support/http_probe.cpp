#include "http_probe.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QElapsedTimer>
#include <QTcpSocket>

HttpAnswer httpRequest(const QByteArray &method, const QUrl &url, const HeaderPairs &headers, const QByteArray &body)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body.isEmpty() ? nullptr : &buffer);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    HttpAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    if (answer.status == 0)
        answer.networkError = reply->errorString();
    reply->deleteLater();
    return answer;
}

RawHttpAnswer readRawHttpAnswer(QTcpSocket &socket, int waitMs)
{
    QByteArray text;
    QElapsedTimer timer;
    timer.start();
    RawHttpAnswer answer;
    for (;;) {
        const qsizetype end = text.indexOf("\r\n\r\n");
        if (end >= 0) {
            qint64 length = 0;
            for (const QByteArray &line : text.left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (text.size() - (end + 4) >= length) {
                answer.head = text.left(end);
                answer.body = text.mid(end + 4, length);
                const QList<QByteArray> statusLine = answer.head.left(answer.head.indexOf("\r\n")).split(' ');
                if (statusLine.size() >= 2)
                    answer.status = statusLine[1].toInt();
                return answer;
            }
        }
        if (timer.elapsed() > waitMs || socket.state() != QAbstractSocket::ConnectedState) {
            text += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState && !text.contains("\r\n\r\n"))
                return answer;
            if (timer.elapsed() > waitMs)
                return answer;
        }
        if (socket.waitForReadyRead(50))
            text += socket.readAll();
    }
}
