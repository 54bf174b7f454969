#include "realtime_client.h"

#include "async_wait.h"
#include "clock.h"
#include "http/http_client.h"

#include <QJsonDocument>
#include <QWebSocket>

#include <algorithm>

namespace {

QString eventKey(PostgresChangeEvent event)
{
    switch (event) {
    case PostgresChangeEvent::All: return QStringLiteral("*");
    case PostgresChangeEvent::Insert: return QStringLiteral("INSERT");
    case PostgresChangeEvent::Update: return QStringLiteral("UPDATE");
    case PostgresChangeEvent::Delete: return QStringLiteral("DELETE");
    }
    return QStringLiteral("*");
}

/** Splits a PostgreSQL array literal's top level ("{a,\"b,c\",NULL}") into its elements. */
std::optional<QList<std::optional<QString>>> splitArrayLiteral(const QString &text)
{
    if (text.size() < 2 || !text.startsWith(u'{') || !text.endsWith(u'}'))
        return std::nullopt;
    QList<std::optional<QString>> out;
    const QString inner = text.mid(1, text.size() - 2);
    if (inner.isEmpty())
        return out;
    QString current;
    bool quoted = false, wasQuoted = false;
    int depth = 0;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < inner.size())
                current += inner[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u'"') {
            quoted = wasQuoted = true;
        } else if (c == u'{') {
            ++depth;
            current += c;
        } else if (c == u'}') {
            --depth;
            current += c;
        } else if (c == u',' && depth == 0) {
            out << (!wasQuoted && current == u"NULL" ? std::nullopt : std::optional<QString>(current));
            current.clear();
            wasQuoted = false;
        } else {
            current += c;
        }
    }
    out << (!wasQuoted && current == u"NULL" ? std::nullopt : std::optional<QString>(current));
    return out;
}

QJsonValue convertValue(const QString &type, const QJsonValue &value)
{
    if (!value.isString())
        return value;
    const QString text = value.toString();
    if (type.startsWith(u'_')) {
        const auto elements = splitArrayLiteral(text);
        if (!elements)
            return value;
        QJsonArray array;
        for (const auto &e : *elements)
            array.append(e ? convertValue(type.mid(1), *e) : QJsonValue(QJsonValue::Null));
        return array;
    }
    if (type == u"bool") {
        if (text == u"t" || text == u"true")
            return true;
        if (text == u"f" || text == u"false")
            return false;
        return value;
    }
    if (type == u"int2" || type == u"int4" || type == u"int8" || type == u"oid") {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        return ok ? QJsonValue(n) : value;
    }
    if (type == u"float4" || type == u"float8" || type == u"numeric") {
        bool ok = false;
        const double d = text.toDouble(&ok);
        return ok ? QJsonValue(d) : value;
    }
    if (type == u"json" || type == u"jsonb") {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError)
            return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        return value;
    }
    if (type == u"timestamp" || type == u"timestamptz") {
        QString out = text;
        const qsizetype space = out.indexOf(u' ');
        if (space > 0)
            out[space] = u'T';
        return out;
    }
    return value;
}

} // namespace

QJsonObject PostgresChangePayload::convertRecord(const QJsonArray &columns, const QJsonObject &record)
{
    QJsonObject out = record;
    for (const QJsonValue &c : columns) {
        const QJsonObject column = c.toObject();
        const QString name = column.value(u"name").toString();
        if (out.contains(name))
            out.insert(name, convertValue(column.value(u"type").toString(), out.value(name)));
    }
    return out;
}

struct RealtimeChannel::PendingLeave
{
    Latch ended;
    LeaveStatus status = LeaveStatus::Ok;
};

RealtimeChannel::RealtimeChannel(RealtimeClient *client, QString topic)
    : QObject(client), m_client(client), m_topic(std::move(topic))
{
}

RealtimeChannel &RealtimeChannel::onPostgresChanges(PostgresChangeEvent event, const QString &schema,
                                                    const QString &table, const QString &filter,
                                                    ChangeCallback callback)
{
    m_bindings.append({eventKey(event), schema, table, filter, std::move(callback), -1});
    return *this;
}

void RealtimeChannel::subscribe(StatusCallback callback)
{
    m_statusCallback = std::move(callback);
    m_wanted = true;
    if (m_state == ChannelState::Joined || m_state == ChannelState::Joining)
        return;
    setState(ChannelState::Joining);
    m_client->ensureConnected();
    if (m_client->isConnected())
        m_client->join(this);
}

void RealtimeChannel::setState(ChannelState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void RealtimeChannel::report(SubscribeStatus status, const QString &reason)
{
    if (m_statusCallback)
        m_statusCallback(status, reason);
}

QJsonObject RealtimeChannel::joinPayload(const QString &accessToken) const
{
    QJsonArray changes;
    for (const Binding &b : m_bindings) {
        QJsonObject o{{QStringLiteral("event"), b.event}, {QStringLiteral("schema"), b.schema}};
        if (!b.table.isEmpty())
            o.insert(u"table", b.table);
        if (!b.filter.isEmpty())
            o.insert(u"filter", b.filter);
        changes.append(o);
    }
    const QJsonObject config{
        {QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
        {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
        {QStringLiteral("postgres_changes"), changes},
        {QStringLiteral("private"), false},
    };
    return {{QStringLiteral("config"), config}, {QStringLiteral("access_token"), accessToken}};
}

RealtimeClient::RealtimeClient(Config config, QObject *parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_scheduler(m_config.scheduler ? *m_config.scheduler : Scheduler::instance())
{
}

RealtimeClient::~RealtimeClient()
{
    cancelTimer(m_heartbeatTimer);
    cancelTimer(m_reconnectTimer);
    for (RealtimeChannel *c : std::as_const(m_channels)) {
        cancelTimer(c->m_joinTimer);
        cancelTimer(c->m_rejoinTimer);
        cancelTimer(c->m_leaveTimer);
    }
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void RealtimeClient::cancelTimer(quint64 &timer)
{
    if (timer)
        m_scheduler.cancel(timer);
    timer = 0;
}

QString RealtimeClient::makeRef()
{
    return QString::number(++m_ref);
}

RealtimeChannel *RealtimeClient::channel(const QString &name)
{
    auto *c = new RealtimeChannel(this, QStringLiteral("realtime:") + name);
    m_channels.append(c);
    return c;
}

QList<RealtimeChannel *> RealtimeClient::channels() const
{
    return m_channels;
}

QCoro::Task<LeaveStatus> RealtimeClient::removeChannel(RealtimeChannel *channel)
{
    if (!channel || !m_channels.contains(channel))
        co_return LeaveStatus::Ok;
    std::shared_ptr<RealtimeChannel::PendingLeave> leave = channel->m_leave;
    if (!leave) {
        leave = std::make_shared<RealtimeChannel::PendingLeave>();
        channel->m_leave = leave;
        startLeave(channel);
    }
    co_await leave->ended.wait();
    co_return leave->status;
}

void RealtimeClient::startLeave(RealtimeChannel *channel)
{
    cancelTimer(channel->m_joinTimer);
    cancelTimer(channel->m_rejoinTimer);
    channel->m_wanted = false;
    if (!m_connected || channel->m_state != ChannelState::Joined) {
        // Nothing joined on the server: there is nothing to leave.
        finishLeave(channel, LeaveStatus::Ok);
        return;
    }
    channel->m_leaveRef = makeRef();
    push(channel->m_topic, QStringLiteral("phx_leave"), {}, channel->m_leaveRef, channel->m_joinRef);
    channel->setState(ChannelState::Leaving);
    QPointer<RealtimeChannel> guard(channel);
    channel->m_leaveTimer = m_scheduler.singleShot(m_config.pushTimeout, [this, guard] {
        if (!guard)
            return;
        guard->m_leaveTimer = 0;
        finishLeave(guard, LeaveStatus::TimedOut);
    }, channel);
}

void RealtimeClient::finishLeave(RealtimeChannel *channel, LeaveStatus status)
{
    if (!m_channels.contains(channel))
        return;
    cancelTimer(channel->m_leaveTimer);
    channel->setState(ChannelState::Closed);
    m_channels.removeOne(channel);
    const std::shared_ptr<RealtimeChannel::PendingLeave> leave = std::move(channel->m_leave);
    channel->deleteLater();
    if (m_channels.isEmpty())
        closeSocket();
    // Last: the waiting caller resumes here and may already open the next channel.
    if (leave) {
        leave->status = status;
        leave->ended.open();
    }
}

void RealtimeClient::removeAllChannels()
{
    const QList<RealtimeChannel *> all = m_channels;
    for (RealtimeChannel *c : all) {
        if (m_channels.contains(c) && !c->m_leave) {
            c->m_leave = std::make_shared<RealtimeChannel::PendingLeave>();
            startLeave(c);
        }
    }
}

void RealtimeClient::setAuth(const QString &accessToken)
{
    if (accessToken == m_config.accessToken)
        return;
    m_config.accessToken = accessToken;
    if (!m_connected)
        return;
    for (RealtimeChannel *c : std::as_const(m_channels)) {
        if (c->m_state == ChannelState::Joined)
            push(c->m_topic, QStringLiteral("access_token"),
                 {{QStringLiteral("access_token"), accessToken}}, makeRef(), c->m_joinRef);
    }
}

void RealtimeClient::ensureConnected()
{
    if (m_socket || m_reconnectTimer)
        return;
    // Joins carry the user's access token: never over plain ws to a host off this machine.
    if (!HttpClient::isSafeForSecrets(m_config.endpoint)) {
        for (RealtimeChannel *c : std::as_const(m_channels)) {
            if (!c->m_wanted || c->m_state == ChannelState::Errored)
                continue;
            c->setState(ChannelState::Errored);
            c->report(SubscribeStatus::ChannelError,
                      QStringLiteral("Refusing an unencrypted change feed to %1").arg(m_config.endpoint.host()));
        }
        return;
    }
    openSocket();
}

void RealtimeClient::openSocket()
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == m_socket)
            onConnected();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            onSocketLost();
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
        if (socket == m_socket && socket->state() == QAbstractSocket::UnconnectedState)
            onSocketLost();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == m_socket)
            onText(text);
    });
    socket->open(m_config.endpoint);
}

void RealtimeClient::closeSocket()
{
    cancelTimer(m_heartbeatTimer);
    cancelTimer(m_reconnectTimer);
    m_pendingHeartbeat.clear();
    if (QWebSocket *socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    if (m_connected) {
        m_connected = false;
        emit connectedChanged(false);
    }
}

void RealtimeClient::onConnected()
{
    m_connected = true;
    m_reconnectAttempts = 0;
    m_pendingHeartbeat.clear();
    emit connectedChanged(true);
    cancelTimer(m_heartbeatTimer);
    m_heartbeatTimer = m_scheduler.periodic(m_config.heartbeatInterval, [this] { sendHeartbeat(); }, this);
    for (RealtimeChannel *c : std::as_const(m_channels)) {
        if (c->m_wanted)
            join(c);
    }
}

void RealtimeClient::onSocketLost()
{
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    if (socket) {
        socket->disconnect(this);
        socket->deleteLater();
    }
    cancelTimer(m_heartbeatTimer);
    m_pendingHeartbeat.clear();
    if (m_connected) {
        m_connected = false;
        emit connectedChanged(false);
    }
    QList<RealtimeChannel *> leaving;
    for (RealtimeChannel *c : std::as_const(m_channels)) {
        cancelTimer(c->m_joinTimer);
        cancelTimer(c->m_rejoinTimer);
        if (c->m_state == ChannelState::Leaving)
            leaving << c;
        else if (c->m_wanted)
            c->setState(ChannelState::Errored);
    }
    // The server forgets a lost socket's channels: a leave still out has nothing more to wait for.
    for (RealtimeChannel *c : std::as_const(leaving))
        finishLeave(c, LeaveStatus::Ok);
    if (!m_channels.isEmpty())
        scheduleReconnect();
}

void RealtimeClient::scheduleReconnect()
{
    if (m_reconnectTimer)
        return;
    const auto &steps = m_config.reconnectSteps;
    const auto delay = steps.isEmpty() ? std::chrono::milliseconds(10000)
                                       : steps.at(std::min<qsizetype>(m_reconnectAttempts, steps.size() - 1));
    ++m_reconnectAttempts;
    m_reconnectTimer = m_scheduler.singleShot(delay, [this] {
        m_reconnectTimer = 0;
        if (!m_socket && !m_channels.isEmpty())
            openSocket();
    }, this);
}

void RealtimeClient::sendHeartbeat()
{
    if (!m_connected || !m_socket)
        return;
    if (!m_pendingHeartbeat.isEmpty()) {
        // The last heartbeat is still unanswered: the connection is dead even if the socket
        // has not noticed. Drop it and come back on the ladder.
        m_socket->abort();
        if (m_socket)
            onSocketLost();
        return;
    }
    m_pendingHeartbeat = makeRef();
    push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, m_pendingHeartbeat);
}

void RealtimeClient::push(const QString &topic, const QString &event, const QJsonObject &payload,
                          const QString &ref, const QString &joinRef)
{
    if (!m_socket)
        return;
    QJsonObject frame{{QStringLiteral("topic"), topic},
                      {QStringLiteral("event"), event},
                      {QStringLiteral("payload"), payload},
                      {QStringLiteral("ref"), ref}};
    if (!joinRef.isEmpty())
        frame.insert(u"join_ref", joinRef);
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void RealtimeClient::join(RealtimeChannel *channel)
{
    cancelTimer(channel->m_joinTimer);
    cancelTimer(channel->m_rejoinTimer);
    for (auto &b : channel->m_bindings)
        b.id = -1;
    channel->m_joinRef = makeRef();
    channel->setState(ChannelState::Joining);
    push(channel->m_topic, QStringLiteral("phx_join"), channel->joinPayload(m_config.accessToken),
         channel->m_joinRef, channel->m_joinRef);
    QPointer<RealtimeChannel> guard(channel);
    channel->m_joinTimer = m_scheduler.singleShot(m_config.pushTimeout, [this, guard] {
        if (!guard)
            return;
        guard->m_joinTimer = 0;
        if (guard->m_state != ChannelState::Joining)
            return;
        guard->setState(ChannelState::Errored);
        guard->report(SubscribeStatus::TimedOut);
        scheduleRejoin(guard);
    }, channel);
}

void RealtimeClient::scheduleRejoin(RealtimeChannel *channel)
{
    if (!channel->m_wanted || channel->m_rejoinTimer)
        return;
    const auto &steps = m_config.reconnectSteps;
    const auto delay = steps.isEmpty() ? std::chrono::milliseconds(10000)
                                       : steps.at(std::min<qsizetype>(channel->m_rejoinAttempts, steps.size() - 1));
    ++channel->m_rejoinAttempts;
    QPointer<RealtimeChannel> guard(channel);
    channel->m_rejoinTimer = m_scheduler.singleShot(delay, [this, guard] {
        if (!guard)
            return;
        guard->m_rejoinTimer = 0;
        if (m_connected && guard->m_wanted && guard->m_state != ChannelState::Joined)
            join(guard);
    }, channel);
}

void RealtimeClient::onText(const QString &text)
{
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString topic = frame.value(u"topic").toString();
    const QString event = frame.value(u"event").toString();
    const QJsonValue refValue = frame.value(u"ref");
    const QString ref = refValue.isString() ? refValue.toString()
                        : refValue.isDouble() ? QString::number(refValue.toInteger())
                                              : QString();
    const QJsonObject payload = frame.value(u"payload").toObject();

    if (topic == u"phoenix") {
        if (event == u"phx_reply" && ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    RealtimeChannel *channel = nullptr;
    for (RealtimeChannel *c : std::as_const(m_channels)) {
        if (c->m_topic == topic)
            channel = c;
    }
    if (!channel)
        return;

    if (event == u"phx_reply") {
        // The answer to a leave: its channel may share the topic with a newer one.
        const auto left = std::find_if(m_channels.cbegin(), m_channels.cend(), [&](const RealtimeChannel *c) {
            return c->m_topic == topic && c->m_state == ChannelState::Leaving && c->m_leaveRef == ref;
        });
        if (left != m_channels.cend()) {
            finishLeave(*left, payload.value(u"status").toString() == u"ok" ? LeaveStatus::Ok : LeaveStatus::Error);
            return;
        }
    }
    if (channel->m_state == ChannelState::Leaving) {
        // A leaving channel delivers nothing; the server closing it ends the leave.
        if (event == u"phx_close" && (ref.isEmpty() || ref == channel->m_joinRef))
            finishLeave(channel, LeaveStatus::Ok);
        return;
    }

    if (event == u"phx_reply") {
        if (ref == channel->m_joinRef && channel->m_state == ChannelState::Joining)
            onJoinReply(channel, payload);
    } else if (event == u"postgres_changes") {
        dispatchChange(channel, payload);
    } else if (event == u"phx_error" || event == u"phx_close") {
        // A close or crash of an earlier join says nothing about the current one.
        if (!ref.isEmpty() && ref != channel->m_joinRef)
            return;
        cancelTimer(channel->m_joinTimer);
        if (event == u"phx_error") {
            channel->setState(ChannelState::Errored);
            channel->report(SubscribeStatus::ChannelError, payload.value(u"reason").toString());
            scheduleRejoin(channel);
        } else {
            channel->m_wanted = false;
            channel->setState(ChannelState::Closed);
            channel->report(SubscribeStatus::Closed);
        }
    }
}

void RealtimeClient::onJoinReply(RealtimeChannel *channel, const QJsonObject &payload)
{
    cancelTimer(channel->m_joinTimer);
    const QJsonObject response = payload.value(u"response").toObject();
    if (payload.value(u"status").toString() != u"ok") {
        channel->setState(ChannelState::Errored);
        channel->report(SubscribeStatus::ChannelError, response.value(u"reason").toString());
        scheduleRejoin(channel);
        return;
    }
    const QJsonArray server = response.value(u"postgres_changes").toArray();
    bool matches = server.size() == channel->m_bindings.size();
    for (qsizetype i = 0; matches && i < server.size(); ++i) {
        const QJsonObject s = server.at(i).toObject();
        const auto &b = channel->m_bindings.at(i);
        matches = s.value(u"event").toString().compare(b.event, Qt::CaseInsensitive) == 0
                  && s.value(u"schema").toString() == b.schema
                  && s.value(u"table").toString() == b.table
                  && s.value(u"filter").toString() == b.filter;
    }
    if (!matches) {
        push(channel->m_topic, QStringLiteral("phx_leave"), {}, makeRef(), channel->m_joinRef);
        channel->m_wanted = false;
        channel->setState(ChannelState::Errored);
        channel->report(SubscribeStatus::ChannelError,
                        QStringLiteral("mismatch between server and client bindings for postgres changes"));
        return;
    }
    for (qsizetype i = 0; i < server.size(); ++i)
        channel->m_bindings[i].id = server.at(i).toObject().value(u"id").toInteger(-1);
    channel->m_rejoinAttempts = 0;
    channel->setState(ChannelState::Joined);
    channel->report(SubscribeStatus::Subscribed);
}

void RealtimeClient::dispatchChange(RealtimeChannel *channel, const QJsonObject &payload)
{
    const QJsonObject data = payload.value(u"data").toObject();
    const QJsonArray ids = payload.value(u"ids").toArray();
    PostgresChangePayload change;
    change.eventType = data.value(u"type").toString();
    change.schema = data.value(u"schema").toString();
    change.table = data.value(u"table").toString();
    change.commitTimestamp = data.value(u"commit_timestamp").toString();
    change.columns = data.value(u"columns").toArray();
    change.newRecord = PostgresChangePayload::convertRecord(change.columns, data.value(u"record").toObject());
    change.oldRecord = PostgresChangePayload::convertRecord(change.columns, data.value(u"old_record").toObject());
    change.errors = data.value(u"errors");

    QPointer<RealtimeChannel> guard(channel);
    const auto bindings = channel->m_bindings;
    for (const auto &b : bindings) {
        bool listed = false;
        for (const QJsonValue &id : ids)
            listed = listed || id.toInteger(-2) == b.id;
        if (!listed)
            continue;
        if (b.event != u"*" && b.event.compare(change.eventType, Qt::CaseInsensitive) != 0)
            continue;
        if (b.callback)
            b.callback(change);
        // A callback may have removed the channel.
        if (!guard || guard->m_state == ChannelState::Leaving || !m_channels.contains(guard))
            return;
    }
}
