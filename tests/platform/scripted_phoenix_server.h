#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

/** A change-feed server on 127.0.0.1 speaking Phoenix V1 frames, scripted by the test. */
class ScriptedPhoenixServer : public QObject
{
    Q_OBJECT
public:
    struct Frame
    {
        int connection; ///< index of the connection that sent it
        QJsonObject json;
        [[nodiscard]] QString topic() const { return json.value(u"topic").toString(); }
        [[nodiscard]] QString event() const { return json.value(u"event").toString(); }
        [[nodiscard]] QString ref() const { return json.value(u"ref").toString(); }
        [[nodiscard]] QJsonObject payload() const { return json.value(u"payload").toObject(); }
    };

    bool answerHeartbeats = true;
    bool acceptJoins = true;
    QString joinError; ///< when set, joins are refused with this reason
    bool answerLeaves = true;

    ScriptedPhoenixServer() : m_server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode)
    {
        listen(0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                const int index = int(m_sockets.size());
                m_sockets.append(socket);
                m_urls.append(socket->requestUrl());
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [this, index](const QString &text) { onFrame(index, text); });
            }
        });
    }

    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port) ; }
    void stopListening() { m_server.close(); }
    [[nodiscard]] quint16 port() const { return m_port ? m_port : (m_port = m_server.serverPort()); }
    [[nodiscard]] QUrl url() const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?apikey=anon-key-value&vsn=1.0.0").arg(port()));
    }

    [[nodiscard]] int connectionCount() const { return int(m_sockets.size()); }
    [[nodiscard]] int openConnections() const
    {
        int n = 0;
        for (const auto &s : m_sockets)
            n += s && s->state() == QAbstractSocket::ConnectedState;
        return n;
    }
    [[nodiscard]] QUrl requestUrl(int index) const { return m_urls.value(index); }
    [[nodiscard]] const QList<Frame> &frames() const { return m_frames; }
    [[nodiscard]] QList<Frame> framesWithEvent(const QString &event) const
    {
        QList<Frame> out;
        for (const Frame &f : m_frames) {
            if (f.event() == event)
                out << f;
        }
        return out;
    }

    void send(const QJsonObject &frame)
    {
        if (!m_sockets.isEmpty() && m_sockets.last())
            m_sockets.last()->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }
    /** Answers a frame the client sent, as the server does. */
    void reply(const Frame &f, const QJsonObject &payload)
    {
        // Version 1 frames from the server carry no join_ref.
        send({{QStringLiteral("topic"), f.topic()},
              {QStringLiteral("event"), QStringLiteral("phx_reply")},
              {QStringLiteral("payload"), payload},
              {QStringLiteral("ref"), f.ref()}});
    }
    void sendChange(const QString &topic, const QJsonArray &ids, const QJsonObject &data)
    {
        send({{QStringLiteral("topic"), topic},
              {QStringLiteral("event"), QStringLiteral("postgres_changes")},
              {QStringLiteral("payload"), QJsonObject{{QStringLiteral("ids"), ids}, {QStringLiteral("data"), data}}},
              {QStringLiteral("ref"), QJsonValue::Null}});
    }
    void dropConnections()
    {
        for (const auto &s : m_sockets) {
            if (s)
                s->abort();
        }
    }

private:
    void onFrame(int index, const QString &text)
    {
        const QJsonObject json = QJsonDocument::fromJson(text.toUtf8()).object();
        m_frames.append({index, json});
        const Frame &f = m_frames.last();
        if (f.topic() == u"phoenix" && f.event() == u"heartbeat" && answerHeartbeats)
            reply(f, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("response"), QJsonObject()}});
        if (f.event() == u"phx_leave" && answerLeaves)
            reply(f, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("response"), QJsonObject()}});
        if (f.event() == u"phx_join" && acceptJoins) {
            if (!joinError.isEmpty()) {
                reply(f, QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                                     {QStringLiteral("response"), QJsonObject{{QStringLiteral("reason"), joinError}}}});
                return;
            }
            QJsonArray bindings;
            int id = 101;
            for (const QJsonValue &b : f.payload().value(u"config").toObject().value(u"postgres_changes").toArray()) {
                QJsonObject o = b.toObject();
                o.insert(QStringLiteral("id"), id++);
                bindings.append(o);
            }
            reply(f, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                 {QStringLiteral("response"), QJsonObject{{QStringLiteral("postgres_changes"), bindings}}}});
        }
    }

    QWebSocketServer m_server;
    mutable quint16 m_port = 0;
    QList<QPointer<QWebSocket>> m_sockets;
    QList<QUrl> m_urls;
    QList<Frame> m_frames;
};
