#include "realtime_service.h"

#include "gateway.h"
#include "jwt.h"

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTextStream>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace gateway {

namespace {

constexpr qint64 kIdleTimeoutSecs = 60;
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
    openListener();
}

RealtimeService::~RealtimeService()
{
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
            drainChanges();
    });
    // Changes queued while the listener was away go out now (at start-up nobody is subscribed yet).
    drainChanges();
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
        auto *client = new Client;
        client->socket = std::move(socket);
        client->connectToken = key;
        client->arrayFrames = query.queryItemValue(QStringLiteral("vsn")) == QLatin1String("2.0.0");
        client->lastSeen = m_context.now();
        m_clients.insert(raw, client);
        connect(raw, &QWebSocket::textMessageReceived, this, [this, raw](const QString &text) {
            if (Client *c = m_clients.value(raw))
                onMessage(c, text);
        });
        connect(raw, &QWebSocket::disconnected, this, [this, raw] {
            if (Client *c = m_clients.take(raw)) {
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

void RealtimeService::send(Client *client, const QString &topic, const QString &event, const QJsonObject &payload, const QJsonValue &ref,
                           const QJsonValue &joinRef)
{
    if (client->arrayFrames) {
        const QJsonArray frame{joinRef, ref, topic, event, payload};
        client->socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        return;
    }
    // Version 1 frames carry no join_ref.
    const QJsonObject frame{{QStringLiteral("topic"), topic}, {QStringLiteral("event"), event},
                            {QStringLiteral("payload"), payload}, {QStringLiteral("ref"), ref}};
    client->socket->sendTextMessage(QString::fromUtf8(compact(frame)));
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
    Channel channel;
    channel.topic = topic;
    channel.joinRef = joinRef;
    channel.token = token;
    channel.claims = *claims;
    QJsonArray echoed;
    QStringList problems;
    const QJsonArray requested = payload.value(QStringLiteral("config")).toObject().value(QStringLiteral("postgres_changes")).toArray();
    for (const QJsonValue &value : requested) {
        QJsonObject asked = value.toObject();
        Binding binding;
        binding.event = asked.value(QStringLiteral("event")).toString(QStringLiteral("*")).toUpper();
        binding.table = asked.value(QStringLiteral("table")).toString();
        binding.schema = asked.value(QStringLiteral("schema")).toString(QStringLiteral("public"));
        const QString filterText = asked.value(QStringLiteral("filter")).toString();
        binding.id = bindingId(binding.event, binding.schema, binding.table, filterText);
        asked.insert(QStringLiteral("id"), binding.id);
        echoed.append(asked);

        QString filterError;
        if (!filterText.isEmpty()) {
            binding.filter = parseFeedFilter(filterText, &filterError);
            if (!binding.filter)
                problems << filterError;
        }
        static const QStringList events{QStringLiteral("*"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")};
        bool known = events.contains(binding.event) && !binding.schema.isEmpty();
        if (known && filterError.isEmpty()) {
            // The names only ever travel as parameters here.
            const PgOutcome r = m_context.db().exec(
                "select exists(select 1 from pg_publication_tables p where p.pubname = 'supabase_realtime' "
                "  and p.schemaname = $1 and ($2 in ('', '*') or p.tablename = $2)), "
                "  $3 = '' or exists(select 1 from pg_publication_tables p join pg_attribute a "
                "    on a.attrelid = format('%I.%I', p.schemaname, p.tablename)::regclass "
                "   and a.attname = $3 and a.attnum > 0 and not a.attisdropped "
                "  where p.pubname = 'supabase_realtime' and p.schemaname = $1 and ($2 in ('', '*') or p.tablename = $2))",
                {binding.schema.toUtf8(), binding.table.toUtf8(), binding.filter ? binding.filter->column.toUtf8() : QByteArray("")});
            known = r.ok && r.result.value(0, 0) == "t" && r.result.value(0, 1) == "t";
        }
        if (!known && filterError.isEmpty()) {
            problems << QStringLiteral("Unable to subscribe to changes with given parameters. Please check Realtime is enabled for the given "
                                       "connect parameters: [event: %1, schema: %2, table: %3, filters: [%4]]")
                            .arg(binding.event, binding.schema, binding.table.isEmpty() ? QStringLiteral("*") : binding.table, filterText);
        }
        binding.live = known && filterError.isEmpty();
        channel.bindings.append(binding);
    }
    // A second join on the same topic replaces the first.
    client->channels[topic] = channel;
    reply(client, topic, ref, joinRef, QStringLiteral("ok"), {{QStringLiteral("postgres_changes"), echoed}});
    if (!requested.isEmpty()) {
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
}

void RealtimeService::stopChannel(Client *client, const QString &topic, const QString &message)
{
    auto it = client->channels.find(topic);
    if (it == client->channels.end())
        return;
    const QString joinRef = it->second.joinRef;
    client->channels.erase(it);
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

void RealtimeService::drainChanges()
{
    PgConnection &db = m_context.db();
    if (!db.ensureOpen())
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
        deliver(change);
    }
}

void RealtimeService::deliver(const Change &change)
{
    QStringList columnNames;
    for (const QJsonValue &column : change.columns)
        columnNames << column.toObject().value(QStringLiteral("name")).toString();
    const QString table = quoteIdent(change.schema) + QLatin1Char('.') + quoteIdent(change.table);
    const bool isDelete = change.type == QLatin1String("DELETE");
    const qint64 now = m_context.now();

    const QList<Client *> clients = m_clients.values();
    for (Client *client : clients) {
        QStringList expired;
        for (auto &[topic, channel] : client->channels) {
            QList<const Binding *> matching;
            for (const Binding &binding : channel.bindings) {
                if (binding.live && binding.schema == change.schema
                    && (binding.table.isEmpty() || binding.table == QLatin1String("*") || binding.table == change.table)
                    && (binding.event == QLatin1String("*") || binding.event == change.type))
                    matching << &binding;
            }
            if (matching.isEmpty())
                continue;
            if (channel.claims.value(QStringLiteral("exp")).toInteger() <= now) {
                expired << topic;
                continue;
            }
            // One statement per channel: is the row visible to this subscriber, which columns may
            // it read, and which bindings' filters does the row pass?
            PgParams params{isDelete ? change.rawOldRecord : change.rawRecord,
                            QJsonDocument(change.columns).toJson(QJsonDocument::Compact), table.toUtf8()};
            QString visible;
            if (isDelete) {
                visible = QStringLiteral("true");
            } else if (change.primaryKey.isEmpty()) {
                visible = QStringLiteral("false");
            } else {
                QStringList keys;
                for (const QString &key : change.primaryKey)
                    keys << QStringLiteral("x.%1 = r.%1").arg(quoteIdent(key));
                visible = QStringLiteral("exists(select 1 from %1 x where %2)").arg(table, keys.join(QLatin1String(" and ")));
            }
            QStringList filters;
            for (const Binding *binding : matching) {
                if (!binding->filter) {
                    filters << QStringLiteral("true");
                    continue;
                }
                const FeedFilter &f = *binding->filter;
                if (!columnNames.contains(f.column)) {
                    filters << QStringLiteral("false");
                    continue;
                }
                params << f.column.toUtf8() << f.value.toUtf8();
                const QString name = QStringLiteral("$%1").arg(params.size() - 1);
                const QString value = QStringLiteral("$%1").arg(params.size());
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
            const QString statement =
                QStringLiteral("select %1, (select coalesce(jsonb_agg(c), '[]') from jsonb_array_elements($2::jsonb) c "
                               "where has_column_privilege($3, c ->> 'name', 'SELECT'))::text, %2 "
                               "from jsonb_populate_record(null::%3, $1::jsonb) r")
                    .arg(visible, filters.join(QLatin1String(", ")), table);
            RequestIdentity identity;
            identity.role = channel.claims.value(QStringLiteral("role")).toString();
            identity.claims = channel.claims;
            HttpRequest context;
            context.method = "GET";
            context.path = QStringLiteral("/realtime/v1/websocket");
            const GatewayContext::TxResult tx = m_context.run(identity, true, context, {statement.toUtf8(), params});
            if (!tx.ok) {
                // No read right on the table (or a value that cannot be compared): nothing to show.
                if (tx.error.sqlstate != QLatin1String("42501"))
                    logLine(QStringLiteral("visibility check failed for %1: %2").arg(change.table, tx.error.message));
                continue;
            }
            if (tx.result.rows() == 0 || tx.result.value(0, 0) != "t")
                continue;
            QJsonArray ids;
            for (int i = 0; i < matching.size(); ++i) {
                if (tx.result.value(0, 2 + i) == "t" && !ids.contains(matching[i]->id))
                    ids.append(matching[i]->id);
            }
            if (ids.isEmpty())
                continue;
            const QJsonArray columns = QJsonDocument::fromJson(tx.result.value(0, 1)).array();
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
            if (!isDelete)
                data.insert(QStringLiteral("record"), onlyReadable(change.record, {}));
            if (change.type != QLatin1String("INSERT")) {
                // Old values beyond the key exist only with full replica identity, and deletes
                // under row security never carry more than the key.
                const bool full = change.fullReplicaIdentity && !(isDelete && change.rowSecurity);
                data.insert(QStringLiteral("old_record"), onlyReadable(change.oldRecord, full ? QStringList() : change.primaryKey));
            }
            send(client, topic, QStringLiteral("postgres_changes"), {{QStringLiteral("ids"), ids}, {QStringLiteral("data"), data}},
                 QJsonValue(), channel.joinRef);
        }
        for (const QString &topic : expired)
            stopChannel(client, topic, QStringLiteral("Token has expired"));
    }
}

} // namespace gateway
