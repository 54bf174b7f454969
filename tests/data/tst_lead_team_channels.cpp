// LeadRepository's two change-feed channels against a scripted feed server: what each channel
// asks for, and which changes reach the caller.
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "backend/realtime_client.h"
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

class LeadTeamChannelsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    void init();
    void cleanup();
    void teamStatusRowsOnly();
    void notificationsCallWithoutData();

private:
    std::unique_ptr<ScriptedPhoenixServer> m_server;
    MemorySessionStorage m_storage;
    std::unique_ptr<BackendClient> m_client;
};

void LeadTeamChannelsTest::init()
{
    m_server = std::make_unique<ScriptedPhoenixServer>();
    BackendClient::Config config;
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

    repository.unwatch(channel);
    QTRY_COMPARE(m_server->framesWithEvent(QStringLiteral("phx_leave")).size(), 1);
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
    repository.unwatch(channel);
    QVERIFY(m_client->realtime().channels().isEmpty());
}

QTEST_GUILESS_MAIN(LeadTeamChannelsTest)
#include "tst_lead_team_channels.moc"
