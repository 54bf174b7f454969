/*
 * Serves scripted HTTP replies to a client under test and records what that client sent. Bytes
 * collect per socket until the header block and the announced body are complete; the request is
 * then parsed, recorded and passed to the handler, whose reply decides whether the socket is
 * answered, aborted or held. Held sockets wait in a queue for release(). The work is driven by
 * socket signals, so the thread's event loop must run for requests to be noticed.
 */
#include "scripted_http_server.h"

#include <QHostAddress>

// Takes the first header of that name, ignoring case. Absent and empty headers both give an empty
// result; hasHeader() tells them apart.
QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto &[k, v] : headers) {
        if (QByteArrayView(k).compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &[k, v] : headers) {
        if (QByteArrayView(k).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QPair<QString, QString>> RecordedRequest::query() const
{
    QList<QPair<QString, QString>> out;
    // Splitting an empty array yields one empty part, which would become a pair of empty strings.
    if (rawQuery.isEmpty())
        return out;
    // Splits before decoding, so an encoded "&" or "=" stays inside its item. Only the first "="
    // separates: "a&b=1=2" gives ("a", "") and ("b", "1=2").
    for (const QByteArray &part : rawQuery.split('&')) {
        const qsizetype eq = part.indexOf('=');
        const QByteArray k = eq < 0 ? part : part.left(eq);
        const QByteArray v = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(k)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(v))});
    }
    return out;
}

QString RecordedRequest::queryValue(const QString &key) const
{
    for (const auto &[k, v] : query()) {
        if (k == key)
            return v;
    }
    return {};
}

ScriptedReply ScriptedReply::json(int status, const QByteArray &body)
{
    return {status, {{"Content-Type", "application/json"}}, body, Action::Answer};
}

ScriptedHttpServer::ScriptedHttpServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl ScriptedHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QList<RecordedRequest> ScriptedHttpServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : m_requests) {
        if (r.path == path)
            out << r;
    }
    return out;
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // A request may arrive in pieces. What has come so far is kept on the socket and parsed again
    // from the start at the next read.
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    RecordedRequest request;
    // Lines end in "\r\n"; the split leaves the "\r", which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype q = target.indexOf('?');
    // The query is cut off before decoding, so an encoded "?" remains part of the path.
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(q < 0 ? target : target.left(q)));
    request.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({key, value});
        if (key.compare("content-length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // The 4 is the blank-line separator. With end = 100 and a body of 20 bytes, 124 bytes must be
    // present.
    if (buffer.size() < end + 4 + length) {
        socket->setProperty("buffer", buffer);
        return;
    }
    request.body = buffer.mid(end + 4, length);
    socket->setProperty("buffer", QByteArray());
    // Recorded before the handler runs, so the handler can already find this request in
    // requests().
    m_requests.append(request);
    const ScriptedReply reply = m_handler ? m_handler(request) : ScriptedReply::json(404, "{}");
    // Directly connected slots run before the reply is acted on, so heldCount() does not include
    // this request yet.
    emit requestReceived();
    switch (reply.action) {
    case ScriptedReply::Action::Hold:
        m_held.append(socket);
        break;
    case ScriptedReply::Action::Drop:
        socket->abort();
        break;
    case ScriptedReply::Action::Answer:
        answer(socket, reply);
        break;
    }
}

void ScriptedHttpServer::release(const ScriptedReply &reply)
{
    while (!m_held.isEmpty()) {
        // The pointer turns null once a disconnected socket is deleted. Such entries are skipped
        // and the reply goes to the oldest one still alive; if none is left, nothing is sent.
        QPointer<QTcpSocket> socket = m_held.takeFirst();
        if (socket) {
            answer(socket, reply);
            return;
        }
    }
}

void ScriptedHttpServer::answer(QTcpSocket *socket, const ScriptedReply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reply.reason + "\r\n";
    for (const auto &[k, v] : reply.headers)
        out += k + ": " + v + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    // Closes only after the pending bytes have been written, so the reply is not cut short.
    socket->disconnectFromHost();
}
