/*
 * Runs RealtimeClient against a scripted server that speaks the Phoenix channel protocol over a
 * WebSocket, with timers driven by a fake clock and scheduler. init() builds a fresh set of these
 * objects for each test, and subscribeTeamChannel() joins a channel whose callbacks append to the
 * shared lists. The tests then send frames or advance the time and compare the lists, the channel
 * state and the frames the server recorded. Network traffic still needs the real event loop, so
 * its effects are awaited with the QTRY macros, while timers fire inside scheduler->advance(). The
 * last test goes through BackendClient to tie the realtime token to the session.
 */
#include "await_task.h"
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "backend/realtime_client.h"
#include "fake_clock.h"
#include "scripted_http_server.h"
#include "scripted_phoenix_server.h"
#include "test_tokens.h"

#include <QNetworkProxy>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;

// Makes the enum known to Qt's meta-type system, so that it can be held in a QVariant.
Q_DECLARE_METATYPE(SubscribeStatus)

class TestRealtime : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedPhoenixServer> server;
    // Declared ahead of the scheduler, which holds a pointer to it: members are destroyed in
    // reverse order, so the clock outlives its user.
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<FakeScheduler> scheduler;
    std::unique_ptr<RealtimeClient> realtime;
    // Statuses in the order in which the subscribe callback reported them; the tests compare the
    // whole list to show that nothing else was reported.
    QList<SubscribeStatus> statuses;
    // Rows are kept apart by binding, so a test can tell which of the two callbacks received a
    // change.
    QList<PostgresChangePayload> statusRows;
    QList<PostgresChangePayload> notificationRows;

    /** Joins the team's status channel (all events, filtered) and the user's notifications (inserts). */
    RealtimeChannel *subscribeTeamChannel()
    {
        // The bindings are added before subscribe() because the join frame lists them. Their order
        // matters too: the tests address the first one as id 101 and the second as id 102.
        RealtimeChannel *channel = realtime->channel(QStringLiteral("business_status:t1"));
        channel->onPostgresChanges(PostgresChangeEvent::All, QStringLiteral("public"), QStringLiteral("business_status"),
                                   QStringLiteral("team_id=eq.t1"), [this](const PostgresChangePayload &p) { statusRows << p; })
            .onPostgresChanges(PostgresChangeEvent::Insert, QStringLiteral("public"), QStringLiteral("notifications"),
                               QStringLiteral("user_id=eq.u1"), [this](const PostgresChangePayload &p) { notificationRows << p; })
            .subscribe([this](SubscribeStatus s, const QString &) { statuses << s; });
        return channel;
    }

private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    void init()
    {
        // The order follows the dependencies: the scheduler needs the clock, and the client's
        // config needs the server's URL and the scheduler.
        server = std::make_unique<ScriptedPhoenixServer>();
        clock = std::make_unique<FakeClock>();
        scheduler = std::make_unique<FakeScheduler>(clock.get());
        RealtimeClient::Config config;
        config.endpoint = server->url();
        config.accessToken = QStringLiteral("user-token-1");
        config.scheduler = scheduler.get();
        realtime = std::make_unique<RealtimeClient>(config);
        statuses.clear();
        statusRows.clear();
        notificationRows.clear();
    }
    void cleanup()
    {
        // The client goes first, while the server it is connected to and the scheduler it points
        // to still exist.
        realtime.reset();
        server.reset();
    }

    void endpointFollowsTheBaseUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        // https becomes wss and http becomes ws. The trailing slash of the local base must not
        // produce a double slash, and the + of the key k+y has to be sent as %2B.
        QTest::newRow("hosted") << "https://abcd.example.co" << "wss://abcd.example.co/realtime/v1/websocket?apikey=k%2By&vsn=1.0.0";
        QTest::newRow("local") << "http://127.0.0.1:54380/" << "ws://127.0.0.1:54380/realtime/v1/websocket?apikey=k%2By&vsn=1.0.0";
    }
    void endpointFollowsTheBaseUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromLatin1(BackendClient::realtimeUrlFor(QUrl(base), QStringLiteral("k+y")).toEncoded()), expected);
    }

    void joinsWithTheProtocolPayload()
    {
        subscribeTeamChannel();
        QTRY_COMPARE(statuses, QList<SubscribeStatus>{SubscribeStatus::Subscribed});
        QCOMPARE(server->requestUrl(0).path(), QStringLiteral("/realtime/v1/websocket"));
        QCOMPARE(QUrlQuery(server->requestUrl(0)).queryItemValue(QStringLiteral("vsn")), QStringLiteral("1.0.0"));
        const auto joins = server->framesWithEvent(QStringLiteral("phx_join"));
        QCOMPARE(joins.size(), 1);
        const QJsonObject frame = joins.first().json;
        QCOMPARE(frame.value(u"topic").toString(), QStringLiteral("realtime:business_status:t1"));
        // A join uses its own ref as join_ref. Later pushes repeat that value, which ties them to
        // this join and not to an earlier one.
        QCOMPARE(frame.value(u"join_ref").toString(), frame.value(u"ref").toString());
        const QJsonObject payload = frame.value(u"payload").toObject();
        QCOMPARE(payload.value(u"access_token").toString(), QStringLiteral("user-token-1"));
        const QJsonObject config = payload.value(u"config").toObject();
        // The default of true makes a missing key fail the comparison, so the field has to be sent
        // explicitly as false.
        QCOMPARE(config.value(u"private").toBool(true), false);
        QCOMPARE(config.value(u"broadcast").toObject(), (QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}));
        QCOMPARE(config.value(u"presence").toObject(), (QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}));
        const QJsonArray changes = config.value(u"postgres_changes").toArray();
        QCOMPARE(changes.size(), 2);
        // The bindings appear in the order of registration, and PostgresChangeEvent::All is
        // written as an asterisk.
        QCOMPARE(changes.at(0).toObject(), (QJsonObject{{QStringLiteral("event"), QStringLiteral("*")}, {QStringLiteral("schema"), QStringLiteral("public")},
                                                        {QStringLiteral("table"), QStringLiteral("business_status")}, {QStringLiteral("filter"), QStringLiteral("team_id=eq.t1")}}));
        QCOMPARE(changes.at(1).toObject().value(u"event").toString(), QStringLiteral("INSERT"));
    }

    void routesChangesByBindingIdAndEvent_data()
    {
        QTest::addColumn<QJsonArray>("ids");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("statusCalls");
        QTest::addColumn<int>("notificationCalls");
        // Id 101 stands for the status binding and 102 for the notifications. A callback runs when
        // its id is listed and the event fits: 102 with UPDATE gives no call, since that binding
        // takes inserts. The change names the table business_status in each row, yet 102 with
        // INSERT reaches the notification callback, so the id decides and not the table.
        QTest::newRow("status update") << QJsonArray{101} << "UPDATE" << 1 << 0;
        QTest::newRow("status delete") << QJsonArray{101} << "DELETE" << 1 << 0;
        QTest::newRow("notification update not bound") << QJsonArray{102} << "UPDATE" << 0 << 0;
        QTest::newRow("notification insert") << QJsonArray{102} << "INSERT" << 0 << 1;
        QTest::newRow("both") << QJsonArray{101, 102} << "INSERT" << 1 << 1;
        QTest::newRow("other binding") << QJsonArray{999} << "INSERT" << 0 << 0;
    }
    void routesChangesByBindingIdAndEvent()
    {
        QFETCH(QJsonArray, ids);
        QFETCH(QString, type);
        QFETCH(int, statusCalls);
        QFETCH(int, notificationCalls);
        subscribeTeamChannel();
        // A change sent before the join is answered could arrive at a channel that isn't joined
        // yet.
        QTRY_COMPARE(statuses.size(), 1);
        server->sendChange(QStringLiteral("realtime:business_status:t1"), ids,
                           {{QStringLiteral("type"), type}, {QStringLiteral("schema"), QStringLiteral("public")},
                            {QStringLiteral("table"), QStringLiteral("business_status")},
                            {QStringLiteral("columns"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("hidden")}, {QStringLiteral("type"), QStringLiteral("bool")}}}},
                            {QStringLiteral("record"), QJsonObject{{QStringLiteral("business_id"), QStringLiteral("b1")}, {QStringLiteral("hidden"), QStringLiteral("f")}}},
                            {QStringLiteral("old_record"), QJsonObject{{QStringLiteral("business_id"), QStringLiteral("b1")}}}});
        // A marker change on the status binding shows that everything before it was delivered.
        server->sendChange(QStringLiteral("realtime:business_status:t1"), {101},
                           {{QStringLiteral("type"), QStringLiteral("INSERT")}, {QStringLiteral("record"), QJsonObject{{QStringLiteral("business_id"), QStringLiteral("marker")}}}});
        // The extra row is the marker. With statusCalls at 0 it is the only one, which is why the
        // first row is examined only when a call was expected.
        QTRY_COMPARE(statusRows.size(), statusCalls + 1);
        QCOMPARE(notificationRows.size(), notificationCalls);
        if (statusCalls) {
            QCOMPARE(statusRows.first().eventType, type);
            // The record carried the text "f"; the columns list declares hidden as bool, so the
            // callback receives a JSON false.
            QCOMPARE(statusRows.first().newRecord.value(u"hidden"), QJsonValue(false));
            QCOMPARE(statusRows.first().oldRecord.value(u"business_id").toString(), QStringLiteral("b1"));
        }
    }

    void recordsTakeTheirColumnTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonValue>("raw");
        QTest::addColumn<QJsonValue>("converted");
        QTest::newRow("bool t") << "bool" << QJsonValue(QStringLiteral("t")) << QJsonValue(true);
        QTest::newRow("bool already") << "bool" << QJsonValue(false) << QJsonValue(false);
        // 9007199254740993 is 2^53 + 1, the first whole number a double can't hold. A conversion
        // by way of double would give 9007199254740992 and fail here.
        QTest::newRow("int8 text") << "int8" << QJsonValue(QStringLiteral("9007199254740993")) << QJsonValue(qint64(9007199254740993));
        QTest::newRow("numeric text") << "numeric" << QJsonValue(QStringLiteral("1250.50")) << QJsonValue(1250.5);
        QTest::newRow("jsonb text") << "jsonb" << QJsonValue(QStringLiteral("{\"fb\":\"x\"}")) << QJsonValue(QJsonObject{{QStringLiteral("fb"), QStringLiteral("x")}});
        // The blank between date and time becomes a T; the six fraction digits and the short
        // offset stay as they are.
        QTest::newRow("timestamptz") << "timestamptz" << QJsonValue(QStringLiteral("2026-08-21 10:11:12.345678+00")) << QJsonValue(QStringLiteral("2026-08-21T10:11:12.345678+00"));
        QTest::newRow("date untouched") << "date" << QJsonValue(QStringLiteral("2026-08-21")) << QJsonValue(QStringLiteral("2026-08-21"));
        // A leading underscore in the type marks an array of that element type. The quotes protect
        // the comma, so the literal has three elements, and the unquoted NULL becomes a JSON null.
        QTest::newRow("text array") << "_text" << QJsonValue(QStringLiteral("{a,\"b,c\",NULL}")) << QJsonValue(QJsonArray{QStringLiteral("a"), QStringLiteral("b,c"), QJsonValue::Null});
        QTest::newRow("int array") << "_int4" << QJsonValue(QStringLiteral("{1,2}")) << QJsonValue(QJsonArray{1, 2});
        QTest::newRow("empty array") << "_uuid" << QJsonValue(QStringLiteral("{}")) << QJsonValue(QJsonArray());
        QTest::newRow("null stays") << "int4" << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Null);
        // Text that doesn't parse as a number is passed on unchanged, not turned into 0 or null.
        QTest::newRow("bad number kept") << "int4" << QJsonValue(QStringLiteral("x1")) << QJsonValue(QStringLiteral("x1"));
    }
    void recordsTakeTheirColumnTypes()
    {
        QFETCH(QString, type);
        QFETCH(QJsonValue, raw);
        QFETCH(QJsonValue, converted);
        const QJsonArray columns{QJsonObject{{QStringLiteral("name"), QStringLiteral("v")}, {QStringLiteral("type"), type}}};
        // The second field has no entry in columns, so its "t" has to stay text, although the same
        // text in a bool column would become true.
        const QJsonObject out = PostgresChangePayload::convertRecord(columns, {{QStringLiteral("v"), raw}, {QStringLiteral("other"), QStringLiteral("t")}});
        QCOMPARE(out.value(u"v"), converted);
        QCOMPARE(out.value(u"other").toString(), QStringLiteral("t"));
    }

    void closeAndErrorOfAnOlderJoinAreIgnored()
    {
        RealtimeChannel *channel = subscribeTeamChannel();
        QTRY_COMPARE(channel->state(), ChannelState::Joined);
        const QString joinRef = server->framesWithEvent(QStringLiteral("phx_join")).first().ref();
        const auto frame = [](const QString &event, const QString &ref) {
            return QJsonObject{{QStringLiteral("topic"), QStringLiteral("realtime:business_status:t1")}, {QStringLiteral("event"), event},
                               {QStringLiteral("payload"), QJsonObject()}, {QStringLiteral("ref"), ref}};
        };
        // Neither ref belongs to the current join, so both frames have to leave the state alone.
        // The change sent after them works as a marker: frames arrive in order, so once its row is
        // there, both have been handled.
        server->send(frame(QStringLiteral("phx_close"), QStringLiteral("9999")));
        server->send(frame(QStringLiteral("phx_error"), QStringLiteral("9998")));
        server->sendChange(QStringLiteral("realtime:business_status:t1"), {101}, {{QStringLiteral("type"), QStringLiteral("INSERT")}});
        QTRY_COMPARE(statusRows.size(), 1);
        QCOMPARE(channel->state(), ChannelState::Joined);
        // The same event with the ref of the current join does count and moves the channel to
        // Errored.
        server->send(frame(QStringLiteral("phx_error"), joinRef));
        QTRY_COMPARE(channel->state(), ChannelState::Errored);
        QCOMPARE(scheduler->nextDue(), 1000); // rejoin on the ladder
        scheduler->advance(1s);
        QTRY_COMPARE(channel->state(), ChannelState::Joined);
        QCOMPARE(server->framesWithEvent(QStringLiteral("phx_join")).size(), 2);
        const QString secondRef = server->framesWithEvent(QStringLiteral("phx_join")).last().ref();
        // The rejoin needs a ref of its own; otherwise a late frame for the first join would look
        // like one for the second.
        QVERIFY(secondRef != joinRef);
        // A close for the current join ends in Closed and is reported to the subscriber, unlike
        // the error above, which led to a retry.
        server->send(frame(QStringLiteral("phx_close"), secondRef));
        QTRY_COMPARE(channel->state(), ChannelState::Closed);
        QCOMPARE(statuses.last(), SubscribeStatus::Closed);
    }

    void deadHeartbeatReconnectsOnTheLadderAndRejoins()
    {
        RealtimeChannel *channel = subscribeTeamChannel();
        QTRY_COMPARE(channel->state(), ChannelState::Joined);
        server->answerHeartbeats = false;
        // The first heartbeat is due after 25 s. Leaving it unanswered isn't enough to drop the
        // connection, as the isConnected() check below shows.
        scheduler->advance(25s);
        QTRY_COMPARE(server->framesWithEvent(QStringLiteral("heartbeat")).size(), 1);
        QCOMPARE(server->framesWithEvent(QStringLiteral("heartbeat")).first().topic(), QStringLiteral("phoenix"));
        QVERIFY(realtime->isConnected());

        // The next beat finds the last one unanswered: the socket is given up.
        const quint16 port = server->port();
        // Listening has to stop before the client gives up its socket, so that the reconnect
        // attempts below fail. The port was saved because the client's endpoint is fixed and the
        // server must come back on the same one.
        server->stopListening();
        scheduler->advance(25s);
        // No waiting here: the heartbeat timer fires inside advance(), and the client drops the
        // connection and marks the channel within that call.
        QVERIFY(!realtime->isConnected());
        QCOMPARE(channel->state(), ChannelState::Errored);
        QTRY_COMPARE(server->openConnections(), 0);

        QList<qint64> ladder;
        // Each round notes the delay until the next attempt, jumps exactly that far, and waits
        // until the attempt has failed and the next one is scheduled. Without that wait the
        // following round could read the delay before it is set.
        for (int i = 0; i < 5; ++i) {
            QTRY_COMPARE(scheduler->pending() > 0, true);
            ladder << scheduler->nextDue();
            scheduler->advance(std::chrono::milliseconds(scheduler->nextDue()));
            QTRY_VERIFY(scheduler->nextDue() > 0 && !realtime->isConnected());
        }
        // The fifth value repeats the fourth: after its last step the ladder stays at 10 s.
        QCOMPARE(ladder, (QList<qint64>{1000, 2000, 5000, 10000, 10000}));

        QVERIFY(server->listen(port));
        server->answerHeartbeats = true;
        // Set while the client is offline, so there is no joined channel to push it to; the rejoin
        // itself has to carry the new token.
        realtime->setAuth(QStringLiteral("user-token-2"));
        scheduler->advance(std::chrono::milliseconds(scheduler->nextDue()));
        QTRY_COMPARE(channel->state(), ChannelState::Joined);
        // Failed attempts never reached the server, so it has counted just the first connection
        // and this one.
        QCOMPARE(server->connectionCount(), 2);
        const auto joins = server->framesWithEvent(QStringLiteral("phx_join"));
        QCOMPARE(joins.size(), 2);
        // Connections are numbered from 0, so 1 means that the second join came over the new
        // socket.
        QCOMPARE(joins.last().connection, 1);
        QVERIFY(joins.last().ref() != joins.first().ref());
        QCOMPARE(joins.last().payload().value(u"access_token").toString(), QStringLiteral("user-token-2"));

        // Back on the ladder's first step after a good connection.
        scheduler->advance(25s);
        // The second heartbeat overall: the beat that found its predecessor unanswered closed the
        // socket without sending a frame.
        QTRY_COMPARE(server->framesWithEvent(QStringLiteral("heartbeat")).size(), 2);
        server->dropConnections();
        QTRY_VERIFY(!realtime->isConnected());
        // Had the good connection not reset the ladder, the delay would still be 10000.
        QCOMPARE(scheduler->nextDue(), 1000);
    }

    void newTokensReachJoinedChannels()
    {
        RealtimeChannel *channel = subscribeTeamChannel();
        QTRY_COMPARE(channel->state(), ChannelState::Joined);
        realtime->setAuth(QStringLiteral("user-token-2"));
        QTRY_COMPARE(server->framesWithEvent(QStringLiteral("access_token")).size(), 1);
        const auto push = server->framesWithEvent(QStringLiteral("access_token")).first();
        QCOMPARE(push.topic(), QStringLiteral("realtime:business_status:t1"));
        QCOMPARE(push.payload().value(u"access_token").toString(), QStringLiteral("user-token-2"));
        // The push names the join it belongs to through the ref of the channel's phx_join.
        QCOMPARE(push.json.value(u"join_ref").toString(), server->framesWithEvent(QStringLiteral("phx_join")).first().ref());
        // Setting the same token again must not cause another push, so the count stays at 1 after
        // the event loop has run.
        realtime->setAuth(QStringLiteral("user-token-2"));
        QCoreApplication::processEvents();
        QCOMPARE(server->framesWithEvent(QStringLiteral("access_token")).size(), 1);
    }

    void refusedJoinIsReportedAndRetried()
    {
        server->joinError = QStringLiteral("InvalidJWTToken: Token has expired 12 seconds ago");
        RealtimeChannel *channel = subscribeTeamChannel();
        QTRY_COMPARE(channel->state(), ChannelState::Errored);
        // One refusal gives one ChannelError, and the retry is scheduled with the ladder's first
        // delay of 1000 ms.
        QCOMPARE(statuses, QList<SubscribeStatus>{SubscribeStatus::ChannelError});
        QCOMPARE(scheduler->nextDue(), 1000);
        // Cleared before the time moves on, so the retry meets a server that accepts the join.
        server->joinError.clear();
        scheduler->advance(1s);
        QTRY_COMPARE(channel->state(), ChannelState::Joined);
    }

    void unansweredJoinTimesOut()
    {
        server->acceptJoins = false;
        RealtimeChannel *channel = subscribeTeamChannel();
        // The join has to be on its way before the clock moves, otherwise the 10 s below could
        // pass before there is anything to time out.
        QTRY_COMPARE(server->framesWithEvent(QStringLiteral("phx_join")).size(), 1);
        // A join may stay unanswered for 10 s. That is less than the 25 s heartbeat interval, so
        // no heartbeat plays a part here.
        scheduler->advance(10s);
        QCOMPARE(channel->state(), ChannelState::Errored);
        QCOMPARE(statuses, QList<SubscribeStatus>{SubscribeStatus::TimedOut});
        server->acceptJoins = true;
        scheduler->advance(1s);
        QTRY_COMPARE(channel->state(), ChannelState::Joined);
        // The timed-out join isn't revived; the retry one second later sends a second phx_join.
        QCOMPARE(server->framesWithEvent(QStringLiteral("phx_join")).size(), 2);
    }

    void removingTheLastChannelLeavesAndCloses()
    {
        RealtimeChannel *channel = subscribeTeamChannel();
        QTRY_COMPARE(channel->state(), ChannelState::Joined);
        // The pointer isn't used after this call, as the client gives up the channel here.
        realtime->removeChannel(channel);
        QTRY_COMPARE(server->framesWithEvent(QStringLiteral("phx_leave")).size(), 1);
        QTRY_COMPARE(server->openConnections(), 0);
        QVERIFY(!realtime->isConnected());
        QVERIFY(realtime->channels().isEmpty());
        // 60 s covers two heartbeat intervals and the ladder's longest delay of 10 s, so a
        // reconnect timer left behind would show up as a second connection.
        scheduler->advance(60s);
        QCoreApplication::processEvents();
        QCOMPARE(server->connectionCount(), 1);
    }

    void plainSocketToARemoteHostIsRefused()
    {
        RealtimeClient::Config config;
        config.endpoint = QUrl(QStringLiteral("ws://feed.example.gr/realtime/v1/websocket?apikey=k&vsn=1.0.0"));
        config.accessToken = QStringLiteral("user-token-1");
        config.scheduler = scheduler.get();
        // Replaces the client from init(), since the endpoint is given at construction.
        // subscribeTeamChannel() then works on the new one.
        realtime = std::make_unique<RealtimeClient>(config);
        RealtimeChannel *channel = subscribeTeamChannel();
        // Compared without waiting: the refusal is decided within subscribe(), before any network
        // traffic.
        QCOMPARE(channel->state(), ChannelState::Errored);
        QCOMPARE(statuses, QList<SubscribeStatus>{SubscribeStatus::ChannelError});
        // Nothing is scheduled, so unlike a join refused by the server this failure isn't retried.
        QCOMPARE(scheduler->pending(), 0);
        QVERIFY(!realtime->isConnected());
    }

    void channelsFollowTheSession()
    {
        ScriptedHttpServer http;
        // Declared before the client, whose config points to it, so that it is destroyed after the
        // client.
        MemorySessionStorage storage;
        BackendClient::Config config;
        config.baseUrl = http.baseUrl();
        config.anonKey = QStringLiteral("anon-key-value");
        config.sessionStorage = &storage;
        config.clock = clock.get();
        config.scheduler = scheduler.get();
        // Without automatic refresh, the token changes checked below come from signing in and
        // signing out.
        config.autoRefresh = false;
        config.realtimeUrl = server->url();
        BackendClient client(config);
        // The session expires one hour after the fake clock's present time, so it stays valid for
        // the whole test.
        const QJsonObject session = sessionAnswer(QStringLiteral("s"), clock->now().toSecsSinceEpoch() + 3600);
        http.setHandler([&](const RecordedRequest &r) {
            if (r.path == u"/auth/v1/logout")
                return ScriptedReply::json(204, "");
            return ScriptedReply::json(200, compact(session));
        });
        awaitTask(client.initialize());
        // With no session stored, the anon key takes the place of the access token.
        QCOMPARE(client.realtime().accessToken(), QStringLiteral("anon-key-value"));
        awaitTask(client.auth().signInWithPassword(QStringLiteral("a@b.gr"), QStringLiteral("pw")));
        QCOMPARE(client.realtime().accessToken(), session.value(u"access_token").toString());
        awaitTask(client.auth().signOut());
        // Signing out falls back to the anon key, so the realtime client doesn't keep the token of
        // the ended session.
        QCOMPARE(client.realtime().accessToken(), QStringLiteral("anon-key-value"));
    }
};

QTEST_GUILESS_MAIN(TestRealtime)
#include "tst_realtime.moc"
