#pragma once

#include "db.h"
#include "realtime_filter.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

class QSocketNotifier;
class QWebSocket;

namespace gateway {

class Gateway;
class GatewayContext;

// The change feed (/realtime/v1/websocket): Phoenix channels (frames of version 1.0.0) whose
// `postgres_changes` bindings receive the rows that database triggers queue. The database
// decides, under each subscriber's own role and claims, which rows that subscriber may see.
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
        std::unique_ptr<QWebSocket> socket;
        QByteArray connectToken;
        bool arrayFrames = false; // protocol 2.0.0: [join_ref, ref, topic, event, payload]
        std::map<QString, Channel> channels;
        qint64 lastSeen = 0;
    };
    struct Change;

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

    void openListener();
    void drainChanges();
    void deliver(const Change &change);
    void dropIdleClients();

    Gateway &m_gateway;
    GatewayContext &m_context;
    PgConnection m_listen;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_reconnect;
    QTimer m_idle;
    QHash<QWebSocket *, Client *> m_clients;
};

} // namespace gateway
