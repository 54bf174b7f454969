#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class QWebSocket;
class Scheduler;
class RealtimeClient;

enum class PostgresChangeEvent { All, Insert, Update, Delete };

/** One row change as the feed delivers it, values coerced to JSON types by the column types. */
struct PostgresChangePayload
{
    QString eventType; ///< "INSERT", "UPDATE" or "DELETE"
    QString schema;
    QString table;
    QString commitTimestamp;
    QJsonObject newRecord; ///< empty for deletes
    QJsonObject oldRecord; ///< at most the primary key unless the table keeps full old rows
    QJsonArray columns;
    QJsonValue errors;

    /**
     * Turns the feed's text values into the JSON types the REST data API gives: booleans,
     * numbers, parsed json, arrays, and timestamps with "T".
     */
    [[nodiscard]] static QJsonObject convertRecord(const QJsonArray &columns, const QJsonObject &record);
};

enum class ChannelState { Closed, Joining, Joined, Errored, Leaving };
enum class SubscribeStatus { Subscribed, ChannelError, TimedOut, Closed };
/** How a removal ended: the server confirmed the leave, did not answer in time, or refused it. */
enum class LeaveStatus { Ok, TimedOut, Error };

/** A channel of the change feed: postgres_changes bindings joined with the current token. */
class RealtimeChannel : public QObject
{
    Q_OBJECT
public:
    using ChangeCallback = std::function<void(const PostgresChangePayload &)>;
    using StatusCallback = std::function<void(SubscribeStatus, const QString &reason)>;

    /** Adds a binding; call before subscribe(). An empty table or filter is left out of the join. */
    RealtimeChannel &onPostgresChanges(PostgresChangeEvent event, const QString &schema,
                                       const QString &table, const QString &filter,
                                       ChangeCallback callback);
    /** Joins now or as soon as the socket is up; rejoins after every reconnect until removed. */
    void subscribe(StatusCallback callback = {});

    [[nodiscard]] const QString &topic() const { return m_topic; }
    [[nodiscard]] ChannelState state() const { return m_state; }

signals:
    void stateChanged(ChannelState state);

private:
    friend class RealtimeClient;
    struct Binding
    {
        QString event;
        QString schema;
        QString table;
        QString filter;
        ChangeCallback callback;
        qint64 id = -1;
    };

    struct PendingLeave;

    RealtimeChannel(RealtimeClient *client, QString topic);
    void setState(ChannelState state);
    void report(SubscribeStatus status, const QString &reason = {});
    [[nodiscard]] QJsonObject joinPayload(const QString &accessToken) const;

    RealtimeClient *m_client;
    QString m_topic;
    QList<Binding> m_bindings;
    StatusCallback m_statusCallback;
    ChannelState m_state = ChannelState::Closed;
    bool m_wanted = false;
    QString m_joinRef;
    quint64 m_joinTimer = 0;
    quint64 m_rejoinTimer = 0;
    int m_rejoinAttempts = 0;
    std::shared_ptr<PendingLeave> m_leave; ///< set from the removal until it ends
    QString m_leaveRef;
    quint64 m_leaveTimer = 0;
};

/**
 * The change-feed socket: one websocket speaking Phoenix channel frames (vsn 1.0.0) with a
 * heartbeat. A heartbeat left unanswered until the next one closes the socket; a lost socket
 * reconnects on a back-off ladder and rejoins every channel with the current token.
 */
class RealtimeClient : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        QUrl endpoint;           ///< ws(s)://…/realtime/v1/websocket?apikey=…&vsn=1.0.0
        QString accessToken;     ///< the token joins carry; the anonymous key when signed out
        Scheduler *scheduler = nullptr;
        std::chrono::milliseconds heartbeatInterval{25000};
        std::chrono::milliseconds pushTimeout{10000};
        QList<std::chrono::milliseconds> reconnectSteps{std::chrono::milliseconds(1000),
                                                        std::chrono::milliseconds(2000),
                                                        std::chrono::milliseconds(5000),
                                                        std::chrono::milliseconds(10000)};
    };

    explicit RealtimeClient(Config config, QObject *parent = nullptr);
    ~RealtimeClient() override;

    /** A new channel on topic "realtime:<name>"; owned by the client until removed. */
    RealtimeChannel *channel(const QString &name);
    /**
     * Leaves and deletes the channel; the socket closes when no channel is left. From the call on
     * the channel delivers nothing more. A joined channel ends when the server answers the leave
     * or after the push time-out; any other ends at once with Ok. A second call for the same
     * channel ends with the first. A removal still out when the client is destroyed never ends.
     */
    QCoro::Task<LeaveStatus> removeChannel(RealtimeChannel *channel);
    /** Removes every channel without waiting for the leaves. */
    void removeAllChannels();
    [[nodiscard]] QList<RealtimeChannel *> channels() const;

    /** The token for joins from now on; joined channels get it at once. */
    void setAuth(const QString &accessToken);
    [[nodiscard]] const QString &accessToken() const { return m_config.accessToken; }
    [[nodiscard]] bool isConnected() const { return m_connected; }

signals:
    void connectedChanged(bool connected);

private:
    friend class RealtimeChannel;
    void ensureConnected();
    void openSocket();
    void onConnected();
    void onSocketLost();
    void onText(const QString &text);
    void scheduleReconnect();
    void sendHeartbeat();
    void join(RealtimeChannel *channel);
    void scheduleRejoin(RealtimeChannel *channel);
    void onJoinReply(RealtimeChannel *channel, const QJsonObject &payload);
    void dispatchChange(RealtimeChannel *channel, const QJsonObject &payload);
    void startLeave(RealtimeChannel *channel);
    void finishLeave(RealtimeChannel *channel, LeaveStatus status);
    void push(const QString &topic, const QString &event, const QJsonObject &payload,
              const QString &ref, const QString &joinRef = {});
    void cancelTimer(quint64 &timer);
    void closeSocket();
    QString makeRef();

    Config m_config;
    Scheduler &m_scheduler;
    QList<RealtimeChannel *> m_channels;
    QPointer<QWebSocket> m_socket;
    bool m_connected = false;
    quint64 m_ref = 0;
    QString m_pendingHeartbeat;
    quint64 m_heartbeatTimer = 0;
    quint64 m_reconnectTimer = 0;
    int m_reconnectAttempts = 0;
};
