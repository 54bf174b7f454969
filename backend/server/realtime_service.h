#pragma once

#include "db.h"
#include "realtime_filter.h"

#include <QHash>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;
class QWebSocket;

namespace gateway {

class Gateway;
class GatewayContext;

// The change feed (/realtime/v1/websocket): Phoenix channels (frames of version 1.0.0) whose
// `postgres_changes` bindings receive the rows that database triggers queue. The database
// decides, under each subscriber's own role and claims, which rows that subscriber may see.
// Everything that asks the database (joins' checks, reading and delivering changes) runs on the
// feed's own thread, so heartbeats and frames never wait on it; subscribers with the same role
// and claims are decided together, in one statement per change.
class RealtimeService final : public QObject {
    Q_OBJECT
public:
    explicit RealtimeService(Gateway &gateway, QObject *parent = nullptr);
    ~RealtimeService() override;

private:
    struct Binding {
        qint64 id = 0;
        QString event; // *, INSERT, UPDATE, DELETE
        QString schema;
        QString table; // may be *
        std::optional<FeedFilter> filter;
        bool live = false; // false when the table is not in the feed or the filter is bad
    };
    struct Channel {
        QString topic;
        QString joinRef;
        QByteArray token;
        QJsonObject claims;
        QList<Binding> bindings;
    };
    struct Client {
        quint64 id = 0;
        std::unique_ptr<QWebSocket> socket;
        QByteArray connectToken;
        bool arrayFrames = false; // protocol 2.0.0: [join_ref, ref, topic, event, payload]
        std::map<QString, Channel> channels;
        QSet<QString> joining; // topics whose join waits for the database
        qint64 lastSeen = 0;
        bool overflowed = false; // read too little of what was sent: being closed
    };
    struct Change;
    // What the feed thread sees of one channel: a copy, refreshed when channels change.
    struct Subscriber {
        quint64 clientId = 0;
        bool arrayFrames = false;
        QString topic, joinRef, role;
        QByteArray claimsJson;
        QByteArray groupKey; // role and claims without the token's times
        qint64 expiresAt = 0;
        QList<Binding> bindings;
    };
    using Subscribers = QHash<QString, Subscriber>; // by client id and topic
    struct Outgoing {
        quint64 clientId = 0;
        QString topic;
        QString frame;  // empty with `expired`
        bool expired = false;
    };
    struct PendingJoin;

    void acceptConnections();
    void onMessage(Client *client, const QString &text);
    void join(Client *client, const QString &topic, const QJsonObject &payload, const QString &ref, const QString &joinRef);
    void updateToken(Client *client, Channel &channel, const QJsonObject &payload);
    void stopChannel(Client *client, const QString &topic, const QString &message);
    void send(Client *client, const QString &topic, const QString &event, const QJsonObject &payload, const QJsonValue &ref,
              const QJsonValue &joinRef);
    void reply(Client *client, const QString &topic, const QString &ref, const QString &joinRef, const QString &status,
               const QJsonObject &response);
    // Checks a token for a channel: claims, or an error text for the client.
    std::optional<QJsonObject> claimsOf(const QByteArray &token, QString *error) const;

    void finishJoin(const std::shared_ptr<PendingJoin> &pending, const QList<bool> &known);
    void channelChanged(const Client *client, const QString &topic);
    QString frameText(bool arrayFrames, const QString &topic, const QString &event, const QJsonObject &payload,
                      const QJsonValue &ref, const QJsonValue &joinRef) const;

    void openListener();
    void requestDrain();
    // On the feed thread.
    void drainChanges(PgConnection &db);
    void deliver(PgConnection &db, const Change &change, const Subscribers &subscribers);
    void deliverDeletes(PgConnection &db, const QList<Change> &changes, const Subscribers &subscribers);
    void post(std::function<void(PgConnection &)> job, bool first = false);
    void queueOut(QList<Outgoing> frames, bool last); // from the feed thread
    void sendOut(const QList<Outgoing> &frames);
    // Every frame to a socket goes through here: one that lets too much pile up unread is closed.
    void write(Client *client, const QString &frame);
    void runFeedThread();
    void dropIdleClients();

    Gateway &m_gateway;
    GatewayContext &m_context;
    PgConnection m_listen;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_reconnect;
    QTimer m_idle;
    QHash<QWebSocket *, Client *> m_clients;
    QHash<quint64, Client *> m_clientsById;
    quint64 m_nextClientId = 1;

    // The feed thread's queue and its view of the channels.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void(PgConnection &)>> m_jobs;
    bool m_stopping = false;
    bool m_drainQueued = false;
    QList<Outgoing> m_outbox; // frames handed to the main thread, not yet sent
    QList<Outgoing> m_decided; // the feed thread's own, not yet handed over
    QElapsedTimer m_sinceHandOver;
    Subscribers m_subscribers;
    std::thread m_feedThread;
};

} // namespace gateway
