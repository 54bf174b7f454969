// LeadRepository's two change-feed channels against a scripted feed server: what each channel
// asks for, which changes reach the caller, and how a removal ends.
#include "await_task.h"
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "backend/realtime_client.h"
#include "fake_clock.h"
#include "lead_repository.h"
#include "scripted_phoenix_server.h"

#include <QNetworkProxy>
#include <QtTest>

namespace {

QJsonObject change(const QString &type, const QJsonObject &record)
{
    const QJsonArray columns{QJsonObject{{"name", "business_id"}, {"type", "uuid"}}, QJsonObject{{"name", "team_id"}, {"type", "uuid"}},
                             QJsonObject{{"name", "status"}, {"type", "text"}}, QJsonObject{{"name", "hidden"}, {"type", "bool"}}};
    return {{"type", type}, {"schema", "public"}, {"table", "business_status"}, {"columns", columns}, {"record", record},
            {"old_record", QJsonObject{{"business_id", "b1"}}}};
}

} // namespace

Q_DECLARE_METATYPE(LeaveStatus)

using namespace std::chrono_literals;

class LeadTeamChannelsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    void init();
    void cleanup();
    void teamStatusRowsOnly();
    void notificationsCallWithoutData();
    void unwatchEndsWithTheLeave_data();
    void unwatchEndsWithTheLeave();

private:
    FakeClock m_clock;
    std::unique_ptr<FakeScheduler> m_scheduler;
    std::unique_ptr<ScriptedPhoenixServer> m_server;
    MemorySessionStorage m_storage;
    std::unique_ptr<BackendClient> m_client;
};

void LeadTeamChannelsTest::init()
{
    m_server = std::make_unique<ScriptedPhoenixServer>();
    m_scheduler = std::make_unique<FakeScheduler>(&m_clock);
    BackendClient::Config config;
    config.scheduler = m_scheduler.get();
    config.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    config.anonKey = QStringLiteral("anon-key-value");
    config.sessionStorage = &m_storage;
    config.autoRefresh = false;
    config.realtimeUrl = m_server->url();
    m_client = std::make_unique<BackendClient>(config);
}

void LeadTeamChannelsTest::cleanup()
{
    m_client.reset();
    m_server.reset();
    m_scheduler.reset();
}

void LeadTeamChannelsTest::teamStatusRowsOnly()
{
    const LeadRepository repository(m_client.get());
    QList<QJsonObject> rows;
    RealtimeChannel *channel = repository.watchTeamStatus(QStringLiteral("t1"), [&rows](const QJsonObject &row) { rows << row; });
    QCOMPARE(channel->topic(), QStringLiteral("realtime:business_status:t1"));
    QTRY_COMPARE(m_server->framesWithEvent(QStringLiteral("phx_join")).size(), 1);
    const ScriptedPhoenixServer::Frame join = m_server->framesWithEvent(QStringLiteral("phx_join")).first();
    QCOMPARE(join.topic(), QStringLiteral("realtime:business_status:t1"));
    const QJsonArray bindings = join.payload().value("config").toObject().value("postgres_changes").toArray();
    QCOMPARE(bindings.size(), 1);
    const QJsonObject binding = bindings.first().toObject();
    QCOMPARE(binding.value("event").toString(), QStringLiteral("*"));
    QCOMPARE(binding.value("schema").toString(), QStringLiteral("public"));
    QCOMPARE(binding.value("table").toString(), QStringLiteral("business_status"));
    QCOMPARE(binding.value("filter").toString(), QStringLiteral("team_id=eq.t1"));
    QTRY_COMPARE(channel->state(), ChannelState::Joined);

    // A deletion carries no new row and reaches nobody; the update after it shows that the feed
    // delivered it before.
    m_server->sendChange(join.topic(), {101}, change(QStringLiteral("DELETE"), {}));
    m_server->sendChange(join.topic(), {101},
                         change(QStringLiteral("UPDATE"), {{"business_id", "b1"}, {"team_id", "t1"}, {"status", "client"}, {"hidden", "t"}}));
    QTRY_COMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("status").toString(), QStringLiteral("client"));
    QCOMPARE(rows.first().value("hidden"), QJsonValue(true));

    QCOMPARE(awaitTask(repository.unwatch(channel)), LeaveStatus::Ok);
    QCOMPARE(m_server->framesWithEvent(QStringLiteral("phx_leave")).size(), 1);
    QCOMPARE(m_server->framesWithEvent(QStringLiteral("phx_leave")).first().topic(), QStringLiteral("realtime:business_status:t1"));
    QVERIFY(m_client->realtime().channels().isEmpty());
}

void LeadTeamChannelsTest::notificationsCallWithoutData()
{
    const LeadRepository repository(m_client.get());
    int calls = 0;
    RealtimeChannel *channel = repository.watchNotifications(QStringLiteral("u1"), [&calls] { ++calls; });
    QTRY_COMPARE(m_server->framesWithEvent(QStringLiteral("phx_join")).size(), 1);
    const ScriptedPhoenixServer::Frame join = m_server->framesWithEvent(QStringLiteral("phx_join")).first();
    QCOMPARE(join.topic(), QStringLiteral("realtime:notifications:u1"));
    const QJsonObject binding = join.payload().value("config").toObject().value("postgres_changes").toArray().first().toObject();
    QCOMPARE(binding.value("table").toString(), QStringLiteral("notifications"));
    QCOMPARE(binding.value("filter").toString(), QStringLiteral("user_id=eq.u1"));
    QCOMPARE(binding.value("event").toString(), QStringLiteral("*"));
    QTRY_COMPARE(channel->state(), ChannelState::Joined);

    // Every change counts, a deletion too: the caller reloads the list each time.
    m_server->sendChange(join.topic(), {101}, {{"type", "INSERT"}, {"record", QJsonObject{{"id", "n1"}}}});
    m_server->sendChange(join.topic(), {101}, {{"type", "DELETE"}, {"record", QJsonObject()}});
    QTRY_COMPARE(calls, 2);
    QCOMPARE(awaitTask(repository.unwatch(channel)), LeaveStatus::Ok);
    QVERIFY(m_client->realtime().channels().isEmpty());
}

void LeadTeamChannelsTest::unwatchEndsWithTheLeave_data()
{
    QTest::addColumn<bool>("joined");   // the server answered the join
    QTest::addColumn<QString>("reply"); // the status the server answers the leave with; empty: silence
    QTest::addColumn<LeaveStatus>("expected");

    QTest::newRow("leave confirmed") << true << "ok" << LeaveStatus::Ok;
    QTest::newRow("leave refused") << true << "error" << LeaveStatus::Error;
    QTest::newRow("leave unanswered: the push time-out") << true << "" << LeaveStatus::TimedOut;
    QTest::newRow("never joined: nothing to leave") << false << "" << LeaveStatus::Ok;
}

void LeadTeamChannelsTest::unwatchEndsWithTheLeave()
{
    QFETCH(bool, joined);
    QFETCH(QString, reply);
    QFETCH(LeaveStatus, expected);

    m_server->answerLeaves = false;
    const LeadRepository repository(m_client.get());
    // A second channel on the same socket: once its change is in, every frame sent before it is too.
    int marks = 0;
    RealtimeChannel *marker = repository.watchNotifications(QStringLiteral("u1"), [&marks] { ++marks; });
    QTRY_COMPARE(marker->state(), ChannelState::Joined);
    m_server->acceptJoins = joined;
    int rows = 0;
    RealtimeChannel *channel = repository.watchTeamStatus(QStringLiteral("t1"), [&rows](const QJsonObject &) { ++rows; });
    QTRY_COMPARE(m_server->framesWithEvent(QStringLiteral("phx_join")).size(), 2);
    if (joined)
        QTRY_COMPARE(channel->state(), ChannelState::Joined);

    std::optional<LeaveStatus> ended;
    auto waiting = [](QCoro::Task<LeaveStatus> removal, std::optional<LeaveStatus> &out) -> QCoro::Task<void> {
        out = co_await std::move(removal);
    }(repository.unwatch(channel), ended);

    if (!joined) {
        QCOMPARE(ended, std::optional<LeaveStatus>(expected));
        QVERIFY(m_server->framesWithEvent(QStringLiteral("phx_leave")).isEmpty());
    } else {
        QTRY_COMPARE(m_server->framesWithEvent(QStringLiteral("phx_leave")).size(), 1);
        const ScriptedPhoenixServer::Frame leave = m_server->framesWithEvent(QStringLiteral("phx_leave")).first();
        QCOMPARE(leave.topic(), QStringLiteral("realtime:business_status:t1"));
        // Until the leave ends the channel stays the client's, yet a change sent meanwhile reaches
        // nobody.
        m_server->sendChange(leave.topic(), {101}, change(QStringLiteral("UPDATE"), {{"business_id", "b1"}, {"team_id", "t1"}}));
        m_server->sendChange(marker->topic(), {101}, {{"type", "INSERT"}, {"record", QJsonObject{{"id", "n1"}}}});
        QTRY_COMPARE(marks, 1);
        QCOMPARE(rows, 0);
        QVERIFY(!ended);
        QCOMPARE(m_client->realtime().channels().size(), 2);
        if (!reply.isEmpty()) {
            m_server->reply(leave, QJsonObject{{"status", reply}, {"response", QJsonObject()}});
            QTRY_VERIFY(ended.has_value());
        } else {
            m_scheduler->advance(9s);
            QCoreApplication::processEvents();
            QVERIFY(!ended);
            m_scheduler->advance(1s);
            QTRY_VERIFY(ended.has_value());
        }
        QCOMPARE(ended, std::optional<LeaveStatus>(expected));
    }
    QCOMPARE(rows, 0);
    QCOMPARE(m_client->realtime().channels(), QList<RealtimeChannel *>{marker});

    // A second removal of a channel already gone ends at once; the last one closes the socket.
    QCOMPARE(awaitTask(m_client->realtime().removeChannel(channel)), LeaveStatus::Ok);
    m_server->answerLeaves = true;
    QCOMPARE(awaitTask(repository.unwatch(marker)), LeaveStatus::Ok);
    QVERIFY(m_client->realtime().channels().isEmpty());
    QVERIFY(!m_client->realtime().isConnected());
}

QTEST_GUILESS_MAIN(LeadTeamChannelsTest)
#include "tst_lead_team_channels.moc"
