#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <optional>

/**
 * A loopback stand-in for the maker's API server, byte-exact where the real one cannot be made
 * to misbehave: it can announce one length and send another, or break off inside a body.
 */
class ModelServer : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        /** Ends the connection after this many body bytes, announcing the whole body. */
        std::optional<qsizetype> breakAfter;
        /** Sends no length, ending the body by closing: the client cannot know where it ends. */
        bool unannounced = false;
        /** Reads the request and never answers. */
        bool silent = false;
    };

    [[nodiscard]] static Answer answer(int status, QByteArray body)
    {
        Answer answer;
        answer.status = status;
        answer.body = std::move(body);
        return answer;
    }

    ModelServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    [[nodiscard]] QUrl origin() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
    }

    /** What GET /downloads/speech/tiny-v1/<name> answers; unknown names get 404. */
    void set(const QString &name, Answer answer) { m_answers.insert(name, std::move(answer)); }
    [[nodiscard]] int requests(const QString &name) const { return m_requests.value(name); }
    [[nodiscard]] int allRequests() const
    {
        int total = 0;
        for (const int count : m_requests)
            total += count;
        return total;
    }

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        const QByteArray path = pending.split(' ').value(1);
        m_pending.remove(socket);
        const QString prefix = QStringLiteral("/downloads/speech/tiny-v1/");
        const QString name = QString::fromUtf8(path).startsWith(prefix) ? QString::fromUtf8(path).mid(prefix.size()) : QString();
        m_requests[name] += 1;
        const Answer reply = m_answers.value(name, answer(404, "no such file"));
        if (reply.silent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nConnection: close\r\n";
        if (!reply.unannounced)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        socket->write(reply.breakAfter ? reply.body.left(*reply.breakAfter) : reply.body);
        if (reply.breakAfter) {
            socket->flush();
            socket->abort();
            return;
        }
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_requests;
    QHash<QTcpSocket *, QByteArray> m_pending;
};
