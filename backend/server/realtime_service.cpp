#include "realtime_service.h"

#include "gateway.h"
#include "jwt.h"

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSocketNotifier>
#include <QTextStream>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace gateway {

namespace {

constexpr qint64 kIdleTimeoutSecs = 60;
constexpr qint64 kHandOverMs = 5; // decided frames wait at most this long for the main thread
constexpr qsizetype kDeleteRun = 1000; // deletes of one table decided together
const char kChannel[] = "brontavela_realtime";
const char kSchemaChannel[] = "pgrst"; // 'reload schema' after DDL

QString quoteIdent(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void logLine(const QString &line)
{
    QTextStream(stdout) << "realtime: " << line << Qt::endl;
}

qint64 bindingId(const QString &event, const QString &schema, const QString &table, const QString &filter)
{
    const QByteArray digest = QCryptographicHash::hash((event + u'\x1f' + schema + u'\x1f' + table + u'\x1f' + filter).toUtf8(),
                                                       QCryptographicHash::Sha1);
    qint64 id = 0;
    for (int i = 0; i < 4; ++i)
        id = (id << 8) | quint8(digest[i]);
    return id & 0x7ffffff;
}

QByteArray jsonText(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A postgres_changes frame around the change as written out (`dataJson`), for one channel.
QString changeFrame(bool arrayFrames, const QString &topic, const QString &joinRef, const QByteArray &dataJson, const QJsonArray &ids)
{
    const QByteArray payload = "{\"data\":" + dataJson + ",\"ids\":" + QJsonDocument(ids).toJson(QJsonDocument::Compact) + '}';
    const QByteArray frame = arrayFrames
                                 ? '[' + jsonText(joinRef) + ",null," + jsonText(topic) + ",\"postgres_changes\"," + payload + ']'
                                 : "{\"event\":\"postgres_changes\",\"payload\":" + payload + ",\"ref\":null,\"topic\":" + jsonText(topic) + '}';
    return QString::fromUtf8(frame);
}

QString filterKeyOf(const std::optional<FeedFilter> &filter)
{
    return filter ? filter->column + u'\x1f' + filter->op + u'\x1f' + filter->value : QString();
}

} // namespace

struct RealtimeService::Change {
    QString schema, table, type, commitTimestamp;
    QJsonArray columns;
    QStringList primaryKey;
    QJsonObject record, oldRecord;
    QByteArray rawRecord, rawOldRecord;
    bool rowSecurity = false;
    bool fullReplicaIdentity = false;
};

RealtimeService::RealtimeService(Gateway &gateway, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_context(gateway.context())
{
    // The route claims the path so the server hands the upgrade to the websocket side.
    m_gateway.httpServer().route(QString::fromLatin1(kRealtimePath),
                                 [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                                     // Upgrades are left unanswered here; plain requests get an error.
                                     if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
                                         responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("Expected a websocket upgrade")}}),
                                                         QHttpServerResponder::StatusCode::BadRequest);
                                 });
    connect(&m_gateway.httpServer(), &QAbstractHttpServer::newWebSocketConnection, this, &RealtimeService::acceptConnections);
    m_reconnect.setInterval(1000);
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &RealtimeService::openListener);
    m_idle.setInterval(15000);
    connect(&m_idle, &QTimer::timeout, this, &RealtimeService::dropIdleClients);
    m_idle.start();
    m_feedThread = std::thread([this] { runFeedThread(); });
    openListener();
}

RealtimeService::~RealtimeService()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_feedThread.join();
    for (Client *client : std::as_const(m_clients)) {
        client->socket->disconnect(this);
        delete client;
    }
}

void RealtimeService::openListener()
{
    m_notifier.reset();
    PgError error;
    PgConnection::Options options = m_context.dbOptions();
    options.applicationName = QStringLiteral("brontavela-gateway-feed");
    if (!m_listen.open(options, &error) || !m_listen.exec(QByteArray("listen ") + kChannel).ok
        || !m_listen.exec(QByteArray("listen ") + kSchemaChannel).ok) {
        logLine(QStringLiteral("cannot listen for changes (%1); retrying").arg(error.message));
        m_listen.close();
        m_reconnect.start();
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_listen.socketDescriptor(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        const QList<QByteArray> payloads = m_listen.takeNotifications();
        if (!m_listen.isOpen()) {
            logLine(QStringLiteral("lost the change listener; reconnecting"));
            m_notifier->setEnabled(false);
            m_listen.close();
            m_reconnect.start();
            return;
        }
        if (payloads.contains(QByteArrayLiteral("reload schema")))
            m_context.markCatalogStale();
        if (!payloads.isEmpty())
            requestDrain();
    });
    // Changes queued while the listener was away go out now (at start-up nobody is subscribed yet).
    requestDrain();
}

void RealtimeService::runFeedThread()
{
    PgConnection db;
    PgConnection::Options options = m_context.dbOptions();
    options.applicationName = QStringLiteral("brontavela-gateway-feed-worker");
    // The feed's statements are prepared once per change and run for every group; their plans
    // do not depend on the parameters worth planning anew.
    options.settings.append(qMakePair(QByteArray("plan_cache_mode"), QByteArray("force_generic_plan")));
    for (;;) {
        std::function<void(PgConnection &)> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (!db.isOpen()) {
            PgError error;
            if (!db.open(options, &error))
                logLine(QStringLiteral("no database connection for the feed: %1").arg(error.message));
        }
        job(db);
    }
}

void RealtimeService::post(std::function<void(PgConnection &)> job, bool first)
{
    {
        std::lock_guard lock(m_mutex);
        if (first)
            m_jobs.push_front(std::move(job));
        else
            m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void RealtimeService::requestDrain()
{
    {
        std::lock_guard lock(m_mutex);
        // One drain waiting is enough: it reads every change queued by the time it runs.
        if (m_drainQueued)
            return;
        m_drainQueued = true;
    }
    // Ahead of the joins' checks waiting: however many joins arrive, changes go out first.
    post([this](PgConnection &db) {
        {
            std::lock_guard lock(m_mutex);
            m_drainQueued = false;
        }
        drainChanges(db);
    }, true);
}

// The feed thread's view is kept entry by entry: a join, a leave or a new token changes its own
// channel's entry only, so a socket's hundredth join costs what its first did.
void RealtimeService::channelChanged(const Client *client, const QString &topic)
{
    const QString key = QString::number(client->id) + u'\x1f' + topic;
    const auto found = client->channels.find(topic);
    if (found == client->channels.end()) {
        std::lock_guard lock(m_mutex);
        m_subscribers.remove(key);
        return;
    }
    const Channel &channel = found->second;
    Subscriber subscriber;
    subscriber.clientId = client->id;
    subscriber.arrayFrames = client->arrayFrames;
    subscriber.topic = topic;
    subscriber.joinRef = channel.joinRef;
    subscriber.role = channel.claims.value(QStringLiteral("role")).toString();
    subscriber.claimsJson = compact(channel.claims);
    subscriber.expiresAt = channel.claims.value(QStringLiteral("exp")).toInteger();
    // The token's times differ from token to token of one user; what the rows' rules
    // read (who, which role, which level) does not.
    QJsonObject groupKey = channel.claims;
    groupKey.remove(QStringLiteral("exp"));
    groupKey.remove(QStringLiteral("iat"));
    subscriber.groupKey = subscriber.role.toUtf8() + '\x1f' + compact(groupKey);
    subscriber.bindings = channel.bindings;
    std::lock_guard lock(m_mutex);
    m_subscribers.insert(key, std::move(subscriber));
}

void RealtimeService::queueOut(QList<Outgoing> frames, bool last)
{
    // Every turn of the main event loop looks at every socket, so a turn per group would cost
    // groups x sockets: decided frames are handed over every few milliseconds and at the end of
    // a change, and one wake-up takes whatever is ready by then.
    m_decided += std::move(frames);
    if (m_decided.isEmpty() || (!last && m_sinceHandOver.isValid() && m_sinceHandOver.elapsed() < kHandOverMs))
        return;
    m_sinceHandOver.start();
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        wake = m_outbox.isEmpty();
        m_outbox += std::move(m_decided);
    }
    m_decided.clear();
    if (wake)
        QMetaObject::invokeMethod(this, [this] {
            QList<Outgoing> ready;
            {
                std::lock_guard lock(m_mutex);
                ready.swap(m_outbox);
            }
            sendOut(ready);
        }, Qt::QueuedConnection);
}

void RealtimeService::sendOut(const QList<Outgoing> &frames)
{
    QHash<quint64, QStringList> expired;
    for (const Outgoing &out : frames) {
        Client *client = m_clientsById.value(out.clientId);
        if (!client || client->channels.find(out.topic) == client->channels.end())
            continue; // gone, or left the channel meanwhile
        if (out.expired)
            expired[out.clientId] << out.topic;
        else
            write(client, out.frame);
    }
    for (auto it = expired.begin(); it != expired.end(); ++it) {
        if (Client *client = m_clientsById.value(it.key())) {
            for (const QString &topic : std::as_const(it.value()))
                stopChannel(client, topic, QStringLiteral("Token has expired"));
        }
    }
}

void RealtimeService::acceptConnections()
{
    while (auto socket = m_gateway.httpServer().nextPendingWebSocketConnection()) {
        QWebSocket *raw = socket.get();
        const QUrlQuery query(raw->requestUrl());
        QByteArray key = raw->request().rawHeader("x-api-key");
        if (key.isEmpty())
            key = raw->request().rawHeader("apikey");
        if (key.isEmpty())
            key = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toUtf8();
        QString refusal;
        if (key.isEmpty())
            refusal = QStringLiteral("API key is missing");
        else if (key != m_context.config().anonKey && key != m_context.config().serviceKey)
            refusal = QStringLiteral("Invalid API key");
        else
            claimsOf(key, &refusal);
        if (!refusal.isEmpty()) {
            raw->close(QWebSocketProtocol::CloseCodePolicyViolated, refusal);
            socket.release()->deleteLater();
            continue;
        }
        // A message past the bound closes the socket (1009) before it is taken in whole.
        const auto maxMessage = quint64(m_context.config().maxFeedMessageBytes);
        raw->setMaxAllowedIncomingMessageSize(maxMessage);
        raw->setMaxAllowedIncomingFrameSize(maxMessage);
        auto *client = new Client;
        client->id = m_nextClientId++;
        client->socket = std::move(socket);
        client->connectToken = key;
        client->arrayFrames = query.queryItemValue(QStringLiteral("vsn")) == QLatin1String("2.0.0");
        client->lastSeen = m_context.now();
        m_clients.insert(raw, client);
        m_clientsById.insert(client->id, client);
        connect(raw, &QWebSocket::textMessageReceived, this, [this, raw](const QString &text) {
            if (Client *c = m_clients.value(raw))
                onMessage(c, text);
        });
        connect(raw, &QWebSocket::disconnected, this, [this, raw] {
            if (Client *c = m_clients.take(raw)) {
                m_clientsById.remove(c->id);
                QStringList topics;
                for (const auto &[topic, channel] : c->channels)
                    topics << topic;
                c->channels.clear();
                for (const QString &topic : std::as_const(topics))
                    channelChanged(c, topic);
                c->socket.release()->deleteLater();
                delete c;
            }
        });
    }
}

std::optional<QJsonObject> RealtimeService::claimsOf(const QByteArray &token, QString *error) const
{
    const JwtCheck check = verifyHs256(token, m_context.config().jwtSecret, m_context.now());
    switch (check.status) {
    case JwtCheck::Status::Valid:
        break;
    case JwtCheck::Status::Expired:
        *error = QStringLiteral("Token has expired");
        return std::nullopt;
    case JwtCheck::Status::BadSignature:
        *error = QStringLiteral("Failed to validate JWT signature");
        return std::nullopt;
    default:
        *error = QStringLiteral("The token provided is not a valid JWT");
        return std::nullopt;
    }
    if (!check.claims.value(QStringLiteral("role")).isString() || !check.claims.contains(QStringLiteral("exp"))) {
        *error = QStringLiteral("Fields `role` and `exp` are required in JWT");
        return std::nullopt;
    }
    if (!m_context.isApiRole(check.claims.value(QStringLiteral("role")).toString())) {
        *error = QStringLiteral("The token provided is not a valid JWT");
        return std::nullopt;
    }
    return check.claims;
}

QString RealtimeService::frameText(bool arrayFrames, const QString &topic, const QString &event, const QJsonObject &payload,
                                   const QJsonValue &ref, const QJsonValue &joinRef) const
{
    if (arrayFrames) {
        const QJsonArray frame{joinRef, ref, topic, event, payload};
        return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    }
    // Version 1 frames carry no join_ref.
    const QJsonObject frame{{QStringLiteral("topic"), topic}, {QStringLiteral("event"), event},
                            {QStringLiteral("payload"), payload}, {QStringLiteral("ref"), ref}};
    return QString::fromUtf8(compact(frame));
}

void RealtimeService::send(Client *client, const QString &topic, const QString &event, const QJsonObject &payload, const QJsonValue &ref,
                           const QJsonValue &joinRef)
{
    write(client, frameText(client->arrayFrames, topic, event, payload, ref, joinRef));
}

void RealtimeService::write(Client *client, const QString &frame)
{
    if (client->overflowed)
        return;
    client->socket->sendTextMessage(frame);
    // A subscriber that does not read would make the gateway keep every frame for it. Past the
    // bound it is dropped (later, from the event loop: callers still hold the client); a client
    // that reconnects rejoins and reads afresh.
    if (client->socket->bytesToWrite() > m_context.config().maxFeedQueuedBytes) {
        client->overflowed = true;
        logLine(QStringLiteral("closing a subscriber that left %1 bytes unread").arg(client->socket->bytesToWrite()));
        QMetaObject::invokeMethod(client->socket.get(), &QWebSocket::abort, Qt::QueuedConnection);
    }
}

void RealtimeService::reply(Client *client, const QString &topic, const QString &ref, const QString &joinRef, const QString &status,
                            const QJsonObject &response)
{
    send(client, topic, QStringLiteral("phx_reply"), {{QStringLiteral("status"), status}, {QStringLiteral("response"), response}},
         ref.isNull() ? QJsonValue() : QJsonValue(ref), joinRef.isEmpty() ? QJsonValue() : QJsonValue(joinRef));
}

void RealtimeService::onMessage(Client *client, const QString &text)
{
    client->lastSeen = m_context.now();
    const FeedFrame frame = parseFeedFrame(text);
    const QString &topic = frame.topic;
    const QString &event = frame.event;
    const QString &ref = frame.ref;
    const QString &pushJoinRef = frame.joinRef;
    const QJsonObject &payload = frame.payload;
    if (topic.isEmpty() || event.isEmpty())
        return; // not a Phoenix message
    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("heartbeat"))
            reply(client, topic, ref, pushJoinRef, QStringLiteral("ok"), {});
        return;
    }
    if (event == QLatin1String("phx_join")) {
        join(client, topic, payload, ref, pushJoinRef.isEmpty() ? ref : pushJoinRef);
        return;
    }
    auto it = client->channels.find(topic);
    if (it == client->channels.end()) {
        reply(client, topic, ref, pushJoinRef, QStringLiteral("error"), {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}});
        return;
    }
    if (event == QLatin1String("phx_leave")) {
        const QString joinRef = it->second.joinRef;
        client->channels.erase(it);
        channelChanged(client, topic);
        reply(client, topic, ref, joinRef, QStringLiteral("ok"), {});
        send(client, topic, QStringLiteral("phx_close"), {}, joinRef, joinRef);
        return;
    }
    if (event == QLatin1String("access_token")) {
        updateToken(client, it->second, payload);
        return;
    }
    // Broadcast and presence are not part of this feed; acknowledge so clients do not time out.
    if (!ref.isEmpty())
        reply(client, topic, ref, it->second.joinRef, QStringLiteral("ok"), {});
}

struct RealtimeService::PendingJoin {
    quint64 clientId = 0;
    QString topic, ref, joinRef;
    Channel channel;
    QJsonArray echoed;
    bool requested = false;
    QStringList filterErrors; // per binding, empty when its filter is good
    QList<bool> needsCheck;   // per binding: asks the database whether the table is in the feed
    QStringList unknownTexts; // per binding, the problem text when it is not
};

void RealtimeService::join(Client *client, const QString &topic, const QJsonObject &payload, const QString &ref, const QString &joinRef)
{
    if (!topic.startsWith(QLatin1String("realtime:")) || topic.size() == int(sizeof("realtime:")) - 1) {
        reply(client, topic, ref, joinRef, QStringLiteral("error"), {{QStringLiteral("reason"), QStringLiteral("You must provide a topic name")}});
        return;
    }
    QByteArray token = payload.value(QStringLiteral("access_token")).toString().toUtf8();
    if (token.isEmpty() || token.startsWith("sb_"))
        token = client->connectToken;
    QString problem;
    const auto claims = claimsOf(token, &problem);
    if (!claims) {
        reply(client, topic, ref, joinRef, QStringLiteral("error"), {{QStringLiteral("reason"), QStringLiteral("InvalidJWTToken: ") + problem}});
        return;
    }
    const QJsonArray requested = payload.value(QStringLiteral("config")).toObject().value(QStringLiteral("postgres_changes")).toArray();
    const GatewayConfig &config = m_context.config();
    // A second join of a topic replaces the first and takes no new place.
    const bool known = client->channels.find(topic) != client->channels.end() || client->joining.contains(topic);
    if (!known && qsizetype(client->channels.size()) + client->joining.size() >= config.maxFeedChannels) {
        reply(client, topic, ref, joinRef, QStringLiteral("error"),
              {{QStringLiteral("reason"), QStringLiteral("ChannelRateLimitReached: Too many channels (at most %1 on one connection)")
                                              .arg(config.maxFeedChannels)}});
        return;
    }
    if (requested.size() > config.maxFeedBindings) {
        reply(client, topic, ref, joinRef, QStringLiteral("error"),
              {{QStringLiteral("reason"), QStringLiteral("InvalidJoinPayload: Too many postgres_changes bindings (at most %1 in one join)")
                                              .arg(config.maxFeedBindings)}});
        return;
    }
    auto pending = std::make_shared<PendingJoin>();
    pending->clientId = client->id;
    pending->topic = topic;
    pending->ref = ref;
    pending->joinRef = joinRef;
    Channel &channel = pending->channel;
    channel.topic = topic;
    channel.joinRef = joinRef;
    channel.token = token;
    channel.claims = *claims;
    pending->requested = !requested.isEmpty();
    struct Check {
        QByteArray schema, table, column;
    };
    QList<Check> checks;
    for (const QJsonValue &value : requested) {
        QJsonObject asked = value.toObject();
        Binding binding;
        binding.event = asked.value(QStringLiteral("event")).toString(QStringLiteral("*")).toUpper();
        binding.table = asked.value(QStringLiteral("table")).toString();
        binding.schema = asked.value(QStringLiteral("schema")).toString(QStringLiteral("public"));
        const QString filterText = asked.value(QStringLiteral("filter")).toString();
        binding.id = bindingId(binding.event, binding.schema, binding.table, filterText);
        asked.insert(QStringLiteral("id"), binding.id);
        pending->echoed.append(asked);

        QString filterError;
        if (!filterText.isEmpty())
            binding.filter = parseFeedFilter(filterText, &filterError);
        static const QStringList events{QStringLiteral("*"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")};
        const bool check = events.contains(binding.event) && !binding.schema.isEmpty() && filterError.isEmpty();
        pending->filterErrors << filterError;
        pending->needsCheck << check;
        pending->unknownTexts << QStringLiteral("Unable to subscribe to changes with given parameters. Please check Realtime is enabled for the given "
                                                "connect parameters: [event: %1, schema: %2, table: %3, filters: [%4]]")
                                     .arg(binding.event, binding.schema, binding.table.isEmpty() ? QStringLiteral("*") : binding.table, filterText);
        if (check)
            checks.append({binding.schema.toUtf8(), binding.table.toUtf8(), binding.filter ? binding.filter->column.toUtf8() : QByteArray("")});
        channel.bindings.append(binding);
    }
    if (checks.isEmpty()) {
        finishJoin(pending, {});
        return;
    }
    client->joining.insert(topic);
    // Whether the tables are in the feed is the database's to say: asked on the feed thread, in
    // order with the deliveries, and answered when it knows.
    post([this, pending, checks](PgConnection &db) {
        QList<bool> known;
        for (const Check &c : checks) {
            // The names only ever travel as parameters here.
            const PgOutcome r = db.exec(
                "select exists(select 1 from pg_publication_tables p where p.pubname = 'supabase_realtime' "
                "  and p.schemaname = $1 and ($2 in ('', '*') or p.tablename = $2)), "
                "  $3 = '' or exists(select 1 from pg_publication_tables p join pg_attribute a "
                "    on a.attrelid = format('%I.%I', p.schemaname, p.tablename)::regclass "
                "   and a.attname = $3 and a.attnum > 0 and not a.attisdropped "
                "  where p.pubname = 'supabase_realtime' and p.schemaname = $1 and ($2 in ('', '*') or p.tablename = $2))",
                {c.schema, c.table, c.column});
            known << (r.ok && r.result.value(0, 0) == "t" && r.result.value(0, 1) == "t");
        }
        QMetaObject::invokeMethod(this, [this, pending, known] { finishJoin(pending, known); }, Qt::QueuedConnection);
    });
}

void RealtimeService::finishJoin(const std::shared_ptr<PendingJoin> &pending, const QList<bool> &known)
{
    Client *client = m_clientsById.value(pending->clientId);
    if (!client)
        return;
    client->joining.remove(pending->topic);
    Channel channel = pending->channel;
    QStringList problems;
    qsizetype next = 0;
    for (int i = 0; i < channel.bindings.size(); ++i) {
        const bool checked = pending->needsCheck[i];
        const bool isKnown = checked && next < known.size() && known[next];
        if (checked)
            ++next;
        if (!pending->filterErrors[i].isEmpty())
            problems << pending->filterErrors[i];
        else if (!isKnown)
            problems << pending->unknownTexts[i];
        channel.bindings[i].live = isKnown;
    }
    const QString &topic = pending->topic;
    const QString &joinRef = pending->joinRef;
    // A second join on the same topic replaces the first.
    client->channels[topic] = channel;
    channelChanged(client, topic);
    reply(client, topic, pending->ref, joinRef, QStringLiteral("ok"), {{QStringLiteral("postgres_changes"), pending->echoed}});
    if (pending->requested) {
        const QString name = topic.mid(int(sizeof("realtime:")) - 1);
        if (problems.isEmpty()) {
            send(client, topic, QStringLiteral("system"),
                 {{QStringLiteral("extension"), QStringLiteral("postgres_changes")}, {QStringLiteral("status"), QStringLiteral("ok")},
                  {QStringLiteral("message"), QStringLiteral("Subscribed to PostgreSQL")}, {QStringLiteral("channel"), name}},
                 QJsonValue(), joinRef);
        } else {
            send(client, topic, QStringLiteral("system"),
                 {{QStringLiteral("extension"), QStringLiteral("postgres_changes")}, {QStringLiteral("status"), QStringLiteral("error")},
                  {QStringLiteral("message"), problems.join(QStringLiteral("; "))}, {QStringLiteral("channel"), name}},
                 QJsonValue(), joinRef);
        }
    }
}

void RealtimeService::updateToken(Client *client, Channel &channel, const QJsonObject &payload)
{
    const QByteArray token = payload.value(QStringLiteral("access_token")).toString().toUtf8();
    if (token.isEmpty() || token.startsWith("sb_") || token == channel.token)
        return;
    QString problem;
    const auto claims = claimsOf(token, &problem);
    if (!claims) {
        stopChannel(client, channel.topic, problem);
        return;
    }
    channel.token = token;
    channel.claims = *claims;
    channelChanged(client, channel.topic);
}

void RealtimeService::stopChannel(Client *client, const QString &topic, const QString &message)
{
    auto it = client->channels.find(topic);
    if (it == client->channels.end())
        return;
    const QString joinRef = it->second.joinRef;
    client->channels.erase(it);
    channelChanged(client, topic);
    send(client, topic, QStringLiteral("system"),
         {{QStringLiteral("extension"), QStringLiteral("system")}, {QStringLiteral("status"), QStringLiteral("error")},
          {QStringLiteral("message"), message}, {QStringLiteral("channel"), topic.mid(int(sizeof("realtime:")) - 1)}},
         QJsonValue(), joinRef);
    send(client, topic, QStringLiteral("phx_close"), {}, joinRef, joinRef);
}

void RealtimeService::dropIdleClients()
{
    const qint64 now = m_context.now();
    for (Client *client : std::as_const(m_clients)) {
        if (now - client->lastSeen > kIdleTimeoutSecs)
            client->socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("heartbeat timeout"));
    }
}

void RealtimeService::drainChanges(PgConnection &db)
{
    if (!db.isOpen())
        return;
    const PgOutcome r = db.exec(
        "with d as (delete from realtime.changes returning *) "
        "select d.id, d.schema_name, d.table_name, d.op, d.columns::text, array_to_json(d.primary_key)::text, "
        "  coalesce(d.record, '{}')::text, coalesce(d.old_record, '{}')::text, d.raw_record::text, d.raw_old_record::text, "
        "  to_char(d.commit_timestamp at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
        "  coalesce(c.relrowsecurity, false), coalesce(c.relreplident = 'f', false) "
        "from d left join pg_class c on c.oid = d.relid order by d.id");
    if (!r.ok) {
        logLine(QStringLiteral("cannot read queued changes: %1").arg(r.error.message));
        return;
    }
    Subscribers subscribers; // a shared copy: the main thread's next change copies it once
    {
        std::lock_guard lock(m_mutex);
        subscribers = m_subscribers;
    }
    QList<Change> deletes; // a run of deletes of one table, decided together
    const auto flushDeletes = [&] {
        if (!deletes.isEmpty())
            deliverDeletes(db, deletes, subscribers);
        deletes.clear();
    };
    for (int row = 0; row < r.result.rows(); ++row) {
        Change change;
        change.schema = QString::fromUtf8(r.result.value(row, 1));
        change.table = QString::fromUtf8(r.result.value(row, 2));
        change.type = QString::fromUtf8(r.result.value(row, 3));
        change.columns = QJsonDocument::fromJson(r.result.value(row, 4)).array();
        for (const QJsonValue &name : QJsonDocument::fromJson(r.result.value(row, 5)).array())
            change.primaryKey << name.toString();
        change.record = QJsonDocument::fromJson(r.result.value(row, 6)).object();
        change.oldRecord = QJsonDocument::fromJson(r.result.value(row, 7)).object();
        change.rawRecord = r.result.value(row, 8);
        change.rawOldRecord = r.result.value(row, 9);
        change.commitTimestamp = QString::fromUtf8(r.result.value(row, 10));
        change.rowSecurity = r.result.value(row, 11) == "t";
        change.fullReplicaIdentity = r.result.value(row, 12) == "t";
        if (change.type == QLatin1String("DELETE")) {
            if (!deletes.isEmpty() && (deletes.last().schema != change.schema || deletes.last().table != change.table))
                flushDeletes();
            deletes.append(std::move(change));
            // A large deletion is decided in runs, so other tables' changes never wait for all of it.
            if (deletes.size() >= kDeleteRun)
                flushDeletes();
            continue;
        }
        flushDeletes();
        deliver(db, change, subscribers);
    }
    flushDeletes();
}

void RealtimeService::deliver(PgConnection &db, const Change &change, const Subscribers &subscribers)
{
    QStringList columnNames;
    for (const QJsonValue &column : change.columns)
        columnNames << column.toObject().value(QStringLiteral("name")).toString();
    const QString table = quoteIdent(change.schema) + QLatin1Char('.') + quoteIdent(change.table);
    const qint64 now = m_context.now();

    // The subscribers this change (an insert or an update) concerns, by group: one role and one set of claims see the
    // same rows, so the database decides once for all of them.
    struct Member {
        const Subscriber *subscriber;
        QList<const Binding *> matching;
    };
    struct Group {
        QList<Member> members;
        QStringList filterKeys; // distinct filters of the members' bindings, one result column each
    };
    std::map<QByteArray, Group> groups;
    QList<QByteArray> order; // first come, first decided
    QList<Outgoing> expired;
    for (const Subscriber &subscriber : subscribers) {
        Member member{&subscriber, {}};
        for (const Binding &binding : subscriber.bindings) {
            if (binding.live && binding.schema == change.schema
                && (binding.table.isEmpty() || binding.table == QLatin1String("*") || binding.table == change.table)
                && (binding.event == QLatin1String("*") || binding.event == change.type))
                member.matching << &binding;
        }
        if (member.matching.isEmpty())
            continue;
        if (subscriber.expiresAt <= now) {
            expired.append({subscriber.clientId, subscriber.topic, QString(), true});
            continue;
        }
        auto [it, fresh] = groups.try_emplace(subscriber.groupKey);
        if (fresh)
            order << subscriber.groupKey;
        for (const Binding *binding : std::as_const(member.matching)) {
            const QString key = filterKeyOf(binding->filter);
            if (!it->second.filterKeys.contains(key))
                it->second.filterKeys << key;
        }
        it->second.members << member;
    }
    // Whatever way this ends, what was decided goes out.
    struct HandOver {
        RealtimeService *service;
        ~HandOver() { service->queueOut({}, true); }
    } handOver{this};
    queueOut(std::move(expired), false);
    if (groups.empty() || !db.isOpen())
        return;

    QString visible;
    if (change.primaryKey.isEmpty()) {
        visible = QStringLiteral("false");
    } else {
        QStringList keys;
        for (const QString &key : change.primaryKey)
            keys << QStringLiteral("x.%1 = r.%1").arg(quoteIdent(key));
        visible = QStringLiteral("exists(select 1 from %1 x where %2)").arg(table, keys.join(QLatin1String(" and ")));
    }
    const QByteArray columnsJson = QJsonDocument(change.columns).toJson(QJsonDocument::Compact);
    // One read-only transaction for the change; each group switches to its role and claims and
    // asks in one statement: is the row visible, which columns may it read, which filters pass.
    // What every group's check shares is set once per transaction; each group sets only its own.
    const QByteArray searchPath = "\"" + m_context.config().schema.toUtf8() + "\", extensions";
    const auto begin = [&db, &searchPath] {
        return db.exec("begin isolation level read committed read only").ok
               && db.exec("select set_config('search_path', $1, true), set_config('request.method', 'GET', true), "
                          "set_config('request.path', '/realtime/v1/websocket', true)",
                          {searchPath})
                      .ok;
    };
    if (!begin())
        return;
    // Prepared statements outlive a rolled-back transaction; these are removed when the change is done.
    QList<QByteArray> preparedNames;
    struct Deallocate {
        PgConnection &db;
        QList<QByteArray> &names;
        ~Deallocate()
        {
            for (const QByteArray &name : std::as_const(names)) {
                if (db.isOpen())
                    db.exec("deallocate " + name);
            }
        }
    } deallocate{db, preparedNames};
    if (!db.prepare("feed_setup", "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)", 2).ok) {
        db.exec("rollback");
        return;
    }
    preparedNames << "feed_setup";
    // Groups with the same filters share one prepared statement, and groups that may read the
    // same columns share the change as written out: both are made once per change.
    struct Shape {
        QByteArray name;
        PgParams params;
    };
    std::map<QString, Shape> shapes; // nodes stay put: the plan below points into it
    QHash<QByteArray, QByteArray> written; // readable columns (as the database listed them) -> the change's JSON
    // Column rights belong to the role, not to the claims: asked once per role and change.
    QHash<QString, QByteArray> columnsByRole;
    bool broken = false; // the transaction could not be begun again: nothing more this change
    const auto restart = [&] {
        db.exec("rollback");
        broken = !db.isOpen() || !begin();
    };
    // The statement for a group's filters (prepared on first use); nullptr when it cannot be made.
    const auto shapeFor = [&](const Group &group, bool askColumns) -> const Shape * {
        const QString shapeKey = group.filterKeys.join(u'\x1e') + (askColumns ? u'c' : u'-');
        if (const auto found = shapes.find(shapeKey); found != shapes.end())
            return &found->second;
        Shape made;
        made.params = {change.rawRecord};
        if (askColumns)
            made.params << columnsJson << table.toUtf8();
        QStringList filters;
        for (const QString &key : group.filterKeys) {
            if (key.isEmpty()) {
                filters << QStringLiteral("true");
                continue;
            }
            const QStringList parts = key.split(u'\x1f');
            FeedFilter f{parts.value(0), parts.value(1), parts.value(2)};
            if (!columnNames.contains(f.column)) {
                filters << QStringLiteral("false");
                continue;
            }
            made.params << f.column.toUtf8() << f.value.toUtf8();
            const QString name = QStringLiteral("$%1").arg(made.params.size() - 1);
            const QString value = QStringLiteral("$%1").arg(made.params.size());
            const QString col = quoteIdent(f.column);
            if (f.op == QLatin1String("in")) {
                filters << QStringLiteral("coalesce(r.%1 in (select (jsonb_populate_record(null::%2, jsonb_build_object(%3::text, e))).%1 "
                                          "from unnest(%4::text[]) e), false)")
                               .arg(col, table, name, value);
            } else {
                filters << QStringLiteral("coalesce(r.%1 %2 (jsonb_populate_record(null::%3, jsonb_build_object(%4::text, %5::text))).%1, false)")
                               .arg(col, QLatin1String(f.sqlOperator()), table, name, value);
            }
        }
        const QString columns = askColumns ? QStringLiteral("(select coalesce(jsonb_agg(c), '[]') from jsonb_array_elements($2::jsonb) c "
                                                           "where has_column_privilege($3, c ->> 'name', 'SELECT'))::text")
                                           : QStringLiteral("null::text");
        const QString statement = QStringLiteral("select %1, %2, %3 from jsonb_populate_record(null::%4, $1::jsonb) r")
                                      .arg(visible, columns, filters.join(QLatin1String(", ")), table);
        made.name = "feed_check_" + QByteArray::number(qulonglong(shapes.size() + 1));
        const PgOutcome prepared = db.prepare(made.name, statement.toUtf8(), int(made.params.size()));
        if (!prepared.ok) {
            logLine(QStringLiteral("visibility check failed for %1: %2").arg(change.table, prepared.error.message));
            restart();
            return nullptr;
        }
        preparedNames << made.name;
        return &shapes.emplace(shapeKey, std::move(made)).first->second;
    };
    // Turns a group's answer into its frames; false when the answer cannot be used yet (the
    // role's column rights are not known: the group that asked them failed).
    const auto decide = [&](const Group &group, bool askColumns, const PgOutcome &check) {
        const Subscriber &first = *group.members.first().subscriber;
        if (check.result.rows() == 0)
            return true;
        if (askColumns)
            columnsByRole.insert(first.role, check.result.value(0, 1));
        const auto knownColumns = columnsByRole.constFind(first.role);
        if (knownColumns == columnsByRole.constEnd())
            return false;
        if (check.result.value(0, 0) != "t")
            return true;
        const QByteArray readableColumns = *knownColumns;
        auto dataJson = written.find(readableColumns);
        if (dataJson == written.end()) {
            const QJsonArray columns = QJsonDocument::fromJson(readableColumns).array();
            QStringList readable;
            for (const QJsonValue &column : columns)
                readable << column.toObject().value(QStringLiteral("name")).toString();
            auto onlyReadable = [&readable](const QJsonObject &row, const QStringList &keep) {
                QJsonObject out;
                for (auto it = row.begin(); it != row.end(); ++it) {
                    if (readable.contains(it.key()) && (keep.isEmpty() || keep.contains(it.key())))
                        out.insert(it.key(), it.value());
                }
                return out;
            };
            QJsonObject data{{QStringLiteral("type"), change.type},
                             {QStringLiteral("schema"), change.schema},
                             {QStringLiteral("table"), change.table},
                             {QStringLiteral("commit_timestamp"), change.commitTimestamp},
                             {QStringLiteral("columns"), columns},
                             {QStringLiteral("errors"), QJsonValue()}};
            data.insert(QStringLiteral("record"), onlyReadable(change.record, {}));
            if (change.type != QLatin1String("INSERT")) {
                // Old values beyond the key exist only with full replica identity.
                data.insert(QStringLiteral("old_record"),
                            onlyReadable(change.oldRecord, change.fullReplicaIdentity ? QStringList() : change.primaryKey));
            }
            // Each member's frame only wraps this with its own topic, references and binding ids
            // (the keys in the order a JSON object writes them).
            dataJson = written.insert(readableColumns, compact(data));
        }
        QList<Outgoing> frames;
        for (const Member &member : group.members) {
            QJsonArray ids;
            for (const Binding *binding : member.matching) {
                const QString key = filterKeyOf(binding->filter);
                if (check.result.value(0, 2 + int(group.filterKeys.indexOf(key))) == "t" && !ids.contains(binding->id))
                    ids.append(binding->id);
            }
            if (ids.isEmpty())
                continue;
            const Subscriber &to = *member.subscriber;
            frames.append({to.clientId, to.topic, changeFrame(to.arrayFrames, to.topic, to.joinRef, *dataJson, ids), false});
        }
        // Each group's frames go out as soon as it is decided, while the next group is asked.
        queueOut(std::move(frames), false);
        return true;
    };
    const auto failed = [&](const PgOutcome &outcome) {
        // No read right on the table (or a value that cannot be compared): nothing to show.
        if (!outcome.error.sqlstate.isEmpty() && outcome.error.sqlstate != QLatin1String("42501"))
            logLine(QStringLiteral("visibility check failed for %1: %2").arg(change.table, outcome.error.message));
    };

    // Every group's two statements go out at once and are decided as their answers come in, so
    // the database works through the groups without waiting for the gateway in between.
    struct Planned {
        const Group *group;
        bool askColumns;
        const Shape *shape;
    };
    QList<Planned> plan;
    QSet<QString> asking;
    for (const QByteArray &groupKey : std::as_const(order)) {
        const Group &group = groups.at(groupKey);
        const QString &role = group.members.first().subscriber->role;
        const bool askColumns = !asking.contains(role);
        const Shape *shape = shapeFor(group, askColumns);
        if (broken)
            return;
        if (!shape)
            continue;
        if (askColumns)
            asking.insert(role);
        plan.append({&group, askColumns, shape});
    }
    QList<PgConnection::Prepared> statements;
    for (const Planned &p : std::as_const(plan)) {
        const Subscriber &first = *p.group->members.first().subscriber;
        statements.append({"feed_setup", {first.role.toUtf8(), first.claimsJson}});
        statements.append({p.shape->name, p.shape->params});
    }
    QList<qsizetype> again; // groups whose answer went wrong: asked once more, one at a time
    QList<bool> setupOk(plan.size(), false);
    const bool finished = db.execPipelined(statements, [&](qsizetype index, const PgOutcome &outcome) {
        const qsizetype g = index / 2;
        if (index % 2 == 0) {
            setupOk[g] = outcome.ok;
            return;
        }
        if (!setupOk[g] || !outcome.ok) {
            if (!outcome.error.sqlstate.isEmpty())
                failed(outcome);
            again << g;
            return;
        }
        if (!decide(*plan[g].group, plan[g].askColumns, outcome))
            again << g;
    });
    if (!finished)
        return; // out of time: the connection is gone
    if (!again.isEmpty()) {
        // One failure aborts the transaction and every statement after it.
        restart();
        for (const qsizetype g : std::as_const(again)) {
            if (broken)
                return;
            const Group &group = *plan[g].group;
            const Subscriber &first = *group.members.first().subscriber;
            const bool askColumns = !columnsByRole.contains(first.role);
            const Shape *shape = shapeFor(group, askColumns);
            if (!shape)
                continue;
            const PgOutcome setup = db.execPrepared("feed_setup", {first.role.toUtf8(), first.claimsJson});
            const PgOutcome check = setup.ok ? db.execPrepared(shape->name, shape->params) : setup;
            if (!check.ok) {
                failed(check);
                restart();
                continue;
            }
            decide(group, askColumns, check);
        }
        if (broken)
            return;
    }
    db.exec("commit");
}

// Deletes follow the hosted feed's rules for tables under row security: row security is not
// applied to deletes (the row is gone, there is nothing to ask it about), so the old record
// carries only the primary key, and filters cannot look at the rest of the row. Here the old
// record carries what the table's replica identity gives (the key; the whole row only with full
// replica identity and no row security), limited to the columns the subscriber's role may read,
// and a filter decides only on those columns: a filter on any other column lets the delete
// through, as the hosted feed does, so which filters matched tells nothing about the values that
// were not sent. Nothing here depends on the claims, so a run of deletes is decided in a few
// statements whatever the number of rows and subscribers.
void RealtimeService::deliverDeletes(PgConnection &db, const QList<Change> &changes, const Subscribers &subscribers)
{
    const Change &first = changes.first();
    const qint64 now = m_context.now();
    struct Member {
        const Subscriber *subscriber;
        QList<const Binding *> matching;
    };
    QList<Member> members;
    QList<Outgoing> expired;
    QSet<QString> roles;
    for (const Subscriber &subscriber : subscribers) {
        Member member{&subscriber, {}};
        for (const Binding &binding : subscriber.bindings) {
            if (binding.live && binding.schema == first.schema
                && (binding.table.isEmpty() || binding.table == QLatin1String("*") || binding.table == first.table)
                && (binding.event == QLatin1String("*") || binding.event == QLatin1String("DELETE")))
                member.matching << &binding;
        }
        if (member.matching.isEmpty())
            continue;
        if (subscriber.expiresAt <= now) {
            expired.append({subscriber.clientId, subscriber.topic, QString(), true});
            continue;
        }
        roles.insert(subscriber.role);
        members << member;
    }
    struct HandOver {
        RealtimeService *service;
        ~HandOver() { service->queueOut({}, true); }
    } handOver{this};
    queueOut(std::move(expired), false);
    if (members.isEmpty() || !db.isOpen())
        return;

    const QString table = quoteIdent(first.schema) + QLatin1Char('.') + quoteIdent(first.table);
    // What the old record may show: the key, or the whole row with full replica identity where
    // no row security applies. A table without a key under the default identity shows nothing.
    const bool wholeRow = first.fullReplicaIdentity && !first.rowSecurity;
    const QStringList &key = first.primaryKey;
    const auto isCarried = [wholeRow, &key](const QString &column) { return wholeRow || key.contains(column); };

    // The columns each role may read, in the table's order (the frame's `columns`).
    QHash<QString, QJsonArray> readableByRole;
    {
        QJsonArray roleList;
        for (const QString &role : std::as_const(roles))
            roleList.append(role);
        const PgOutcome r = db.exec(
            "select r.name, coalesce(jsonb_agg(c.e order by c.n) filter (where has_column_privilege(r.name, $2::regclass, c.e ->> 'name', 'SELECT')), "
            "  '[]')::text "
            "from jsonb_array_elements_text($1::jsonb) r(name) cross join jsonb_array_elements($3::jsonb) with ordinality c(e, n) group by r.name",
            {QJsonDocument(roleList).toJson(QJsonDocument::Compact), table.toUtf8(), QJsonDocument(first.columns).toJson(QJsonDocument::Compact)});
        if (!r.ok) {
            logLine(QStringLiteral("cannot read column rights for %1: %2").arg(first.table, r.error.message));
            return;
        }
        for (int row = 0; row < r.result.rows(); ++row)
            readableByRole.insert(QString::fromUtf8(r.result.value(row, 0)), QJsonDocument::fromJson(r.result.value(row, 1)).array());
    }
    QHash<QString, QStringList> readableNames;
    for (auto it = readableByRole.cbegin(); it != readableByRole.cend(); ++it) {
        QStringList names;
        for (const QJsonValue &column : it.value())
            names << column.toObject().value(QStringLiteral("name")).toString();
        readableNames.insert(it.key(), names);
    }

    // The filters that decide: on a column the old record carries. Asked once per column and
    // operator for every row of the run; a value the column's type cannot take matches nothing.
    struct Asked {
        QString column, op;
        QStringList values;
    };
    std::map<QString, Asked> asked; // column \x1f op -> the values asked
    QSet<QString> seen;
    for (const Member &member : std::as_const(members)) {
        const QStringList &readable = readableNames[member.subscriber->role];
        for (const Binding *binding : member.matching) {
            if (!binding->filter || !isCarried(binding->filter->column) || !readable.contains(binding->filter->column))
                continue;
            const QString key = filterKeyOf(binding->filter);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            Asked &a = asked[binding->filter->column + u'\x1f' + binding->filter->op];
            a.column = binding->filter->column;
            a.op = binding->filter->op;
            a.values << binding->filter->value;
        }
    }
    QHash<QString, QSet<int>> passing; // filter key -> the rows (indexes into `changes`) it passes
    if (!asked.empty()) {
        QJsonArray rows;
        for (const Change &change : changes) {
            const QJsonObject raw = QJsonDocument::fromJson(change.rawOldRecord).object();
            QJsonObject kept;
            for (auto it = raw.begin(); it != raw.end(); ++it) {
                if (isCarried(it.key()))
                    kept.insert(it.key(), it.value());
            }
            rows.append(kept);
        }
        const QByteArray rowsJson = QJsonDocument(rows).toJson(QJsonDocument::Compact);
        for (const auto &[pair, a] : asked) {
            const FeedFilter probe{a.column, a.op, QString()};
            const QString col = quoteIdent(a.column);
            // Each row's value and each asked value are made the column's type once, then compared.
            const QString values = a.op == QLatin1String("in")
                                       ? QStringLiteral("select u.i, (jsonb_populate_record(null::%1, jsonb_build_object($2::text, el))).%2 as x "
                                                        "from jsonb_array_elements_text($3::jsonb) with ordinality u(v, i) cross join lateral unnest(u.v::text[]) el")
                                             .arg(table, col)
                                       : QStringLiteral("select u.i, (jsonb_populate_record(null::%1, jsonb_build_object($2::text, u.v))).%2 as x "
                                                        "from jsonb_array_elements_text($3::jsonb) with ordinality u(v, i)")
                                             .arg(table, col);
            const QString statement = QStringLiteral("select distinct e.n::int, v.i::int "
                                                     "from (select n, (jsonb_populate_record(null::%2, j)).%3 as c "
                                                     "      from jsonb_array_elements($1::jsonb) with ordinality r(j, n)) e "
                                                     "join (%1) v on e.c %4 v.x")
                                          .arg(values, table, col, a.op == QLatin1String("in") ? QStringLiteral("=") : QLatin1String(probe.sqlOperator()));
            const auto ask = [&](const QStringList &valueList) -> bool {
                const PgOutcome r = db.exec(statement.toUtf8(), {rowsJson, a.column.toUtf8(),
                                                                 QJsonDocument(QJsonArray::fromStringList(valueList)).toJson(QJsonDocument::Compact)});
                if (!r.ok)
                    return false;
                for (int row = 0; row < r.result.rows(); ++row) {
                    const int n = r.result.value(row, 0).toInt() - 1;
                    const int i = r.result.value(row, 1).toInt() - 1;
                    passing[filterKeyOf(FeedFilter{a.column, a.op, valueList.value(i)})].insert(n);
                }
                return true;
            };
            if (!ask(a.values) && db.isOpen()) {
                // One value the column cannot take spoils the statement: the others are asked one by one.
                for (const QString &value : a.values)
                    (void)ask({value});
            }
            if (!db.isOpen())
                return;
        }
    }

    // Each role's view of a row is written out once and wrapped per channel.
    QHash<QString, QByteArray> written;
    for (int index = 0; index < changes.size(); ++index) {
        const Change &change = changes[index];
        written.clear();
        QList<Outgoing> frames;
        for (const Member &member : std::as_const(members)) {
            const Subscriber &to = *member.subscriber;
            const QStringList &readable = readableNames[to.role];
            QJsonObject old;
            for (auto it = change.oldRecord.begin(); it != change.oldRecord.end(); ++it) {
                if (isCarried(it.key()) && readable.contains(it.key()))
                    old.insert(it.key(), it.value());
            }
            if (old.isEmpty())
                continue; // a role that may read none of what a delete carries gets nothing
            QJsonArray ids;
            for (const Binding *binding : member.matching) {
                const bool decides = binding->filter && isCarried(binding->filter->column) && readable.contains(binding->filter->column);
                if (decides && !passing.value(filterKeyOf(binding->filter)).contains(index))
                    continue;
                if (!ids.contains(binding->id))
                    ids.append(binding->id);
            }
            if (ids.isEmpty())
                continue;
            auto data = written.find(to.role);
            if (data == written.end()) {
                const QJsonObject body{{QStringLiteral("type"), change.type},
                                       {QStringLiteral("schema"), change.schema},
                                       {QStringLiteral("table"), change.table},
                                       {QStringLiteral("commit_timestamp"), change.commitTimestamp},
                                       {QStringLiteral("columns"), readableByRole.value(to.role)},
                                       {QStringLiteral("old_record"), old},
                                       {QStringLiteral("errors"), QJsonValue()}};
                data = written.insert(to.role, compact(body));
            }
            frames.append({to.clientId, to.topic, changeFrame(to.arrayFrames, to.topic, to.joinRef, *data, ids), false});
        }
        queueOut(std::move(frames), false);
    }
}

} // namespace gateway
