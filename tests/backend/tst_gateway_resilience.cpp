// The local backend when its database hangs and when one client misbehaves: the gateway keeps
// answering what needs no database, gives up on the database after its own deadline, and one
// address (guessing, holding sockets) cannot shut the other clients out.
#include "auth_test_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

using namespace authtest;

namespace {

const QString kPassword = QStringLiteral("Long-enough-password-1");
const QString kSellerA = QStringLiteral("a0000000-0000-0000-0000-000000000002");

// The gateway's limits for these tests: small, so each is reached quickly.
constexpr int kWorkers = 4;
constexpr int kMaxConnections = 40;
constexpr int kMaxPerClient = 24;

QString readFixture(const QString &name)
{
    QFile file(QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One raw HTTP exchange from a chosen loopback address (every address of 127/8 reaches the
// gateway's 127.0.0.1): sends `request`, starts reading, and hands the socket back.
std::unique_ptr<QTcpSocket> connectFrom(const QString &from, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(from)))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

QByteArray getRequest(const QByteArray &target, const QByteArray &key, const QByteArray &token)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + key + "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
}

QByteArray header(const RawHttpAnswer &answer, const QByteArray &name)
{
    for (const QByteArray &line : answer.head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

class GatewayResilienceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void hungDatabase();
    void guessingAtOneAccountLeavesTheOthers();
    void oneAddressCannotTakeEveryConnection();
    void feedSocketsHaveTheirOwnBudget();

private:
    RawHttpAnswer get(const QByteArray &target, int waitMs = 3000, const QString &from = QStringLiteral("127.0.0.1")) const;
    quint16 port() const { return quint16(m_backend.baseUrl().port()); }
    QUrl feedUrl() const;

    TestBackend m_backend;
    std::unique_ptr<AuthClient> m_auth;
};

void GatewayResilienceTest::initTestCase()
{
    const QString fixture = readFixture(QStringLiteral("tst_team_fixture.sql"));
    QVERIFY(!fixture.isEmpty());
    // Short deadlines: a hung database costs these tests about a second per request, not 10 s.
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_WORKERS"), QString::number(kWorkers));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_DB_DEADLINE_MS"), QStringLiteral("1000"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_POOL_WAIT_MS"), QStringLiteral("400"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_MAX_CONNECTIONS"), QString::number(kMaxConnections));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_MAX_CONNECTIONS_PER_CLIENT"), QString::number(kMaxPerClient));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_REQUEST_TIMEOUT"), QStringLiteral("5"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_EMAIL_FREQUENCY"), QStringLiteral("0"));
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
    m_auth = std::make_unique<AuthClient>(m_backend);
}

void GatewayResilienceTest::cleanupTestCase()
{
    m_backend.pauseDatabase(false);
    m_backend.stop();
}

RawHttpAnswer GatewayResilienceTest::get(const QByteArray &target, int waitMs, const QString &from) const
{
    auto socket = connectFrom(from, port());
    if (!socket)
        return {};
    socket->write(getRequest(target, m_backend.anonKey(), m_backend.userToken(kSellerA)));
    return readRawHttpAnswer(*socket, waitMs);
}

QUrl GatewayResilienceTest::feedUrl() const
{
    QUrl url(m_backend.baseUrl());
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=%1&vsn=1.0.0").arg(QString::fromLatin1(m_backend.anonKey())));
    return url;
}

// The database stops (every process of it) under concurrent readers: health and static files
// are answered at once, the feed still answers heartbeats (even after a join that needs the
// database), and every reader gets a 503 with Retry-After instead of waiting for the database.
void GatewayResilienceTest::hungDatabase()
{
    QWebSocket feed;
    QStringList frames;
    connect(&feed, &QWebSocket::textMessageReceived, this, [&frames](const QString &text) { frames << text; });
    feed.open(feedUrl());
    QTRY_COMPARE_WITH_TIMEOUT(feed.state(), QAbstractSocket::ConnectedState, 5000);
    QCOMPARE(get("/rest/v1/areas?select=id&limit=1").status, 200);

    QVERIFY(m_backend.pauseDatabase(true));
    std::vector<std::unique_ptr<QTcpSocket>> readers;
    for (int i = 0; i < 16; ++i) {
        auto reader = connectFrom(QStringLiteral("127.0.0.1"), port());
        QVERIFY(reader);
        reader->write(getRequest("/rest/v1/areas?select=id&limit=1", m_backend.anonKey(), m_backend.userToken(kSellerA)));
        reader->flush();
        readers.push_back(std::move(reader));
    }
    // The feed's join asks the database; the heartbeat after it must not wait for that.
    const QJsonObject join{{QStringLiteral("topic"), QStringLiteral("realtime:areas")},
                           {QStringLiteral("event"), QStringLiteral("phx_join")},
                           {QStringLiteral("ref"), QStringLiteral("1")},
                           {QStringLiteral("payload"),
                            QJsonObject{{QStringLiteral("config"),
                                         QJsonObject{{QStringLiteral("postgres_changes"),
                                                      QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("*")},
                                                                             {QStringLiteral("schema"), QStringLiteral("public")},
                                                                             {QStringLiteral("table"), QStringLiteral("areas")}}}}}}}}};
    feed.sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
    feed.sendTextMessage(QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"2"})"));

    const RawHttpAnswer health = get("/auth/v1/health");
    QCOMPARE(health.status, 200);
    QCOMPARE(get("/updates/brontavela/stable.json").status, 404); // no release folder here, but answered
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(frames.begin(), frames.end(),
                                         [](const QString &f) { return f.contains(QLatin1String("\"phoenix\"")) && f.contains(QLatin1String("\"2\"")); }),
                             3000);

    for (auto &reader : readers) {
        const RawHttpAnswer answer = readRawHttpAnswer(*reader, 10000);
        QCOMPARE(answer.status, 503);
        QCOMPARE(header(answer, "Retry-After"), QByteArray("1"));
        const QString code = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("code")).toString();
        QVERIFY2(code == QLatin1String("PGRST001") || code == QLatin1String("PGRST003"), qPrintable(code));
    }
    QVERIFY(m_backend.pauseDatabase(false));
    // The join was answered too (the database could not say whether the table is in the feed).
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(frames.begin(), frames.end(),
                                         [](const QString &f) { return f.contains(QLatin1String("phx_reply")) && f.contains(QLatin1String("\"ref\":\"1\"")); }),
                             5000);
    // Once the database is back, so is everything.
    QTRY_COMPARE_WITH_TIMEOUT(get("/rest/v1/areas?select=id&limit=1").status, 200, 10000);
}

// A client behind the shared loopback address guessing passwords (past the address's 60
// failures) stops only at the accounts it guessed at; another user there signs in.
void GatewayResilienceTest::guessingAtOneAccountLeavesTheOthers()
{
    const QString owner = QStringLiteral("busy.owner@example.gr");
    QVERIFY(!m_auth->confirmedSession(owner, kPassword).value(QStringLiteral("access_token")).toString().isEmpty());
    auto signIn = [&](const QString &email, const QString &password) {
        return m_auth->call("POST", QStringLiteral("/token?grant_type=password"),
                            {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    };
    for (int account = 0; account < 6; ++account) {
        for (int i = 0; i < 10; ++i)
            QCOMPARE(signIn(QStringLiteral("guessed%1@example.gr").arg(account), QStringLiteral("wrong-guess-%1-xxxx").arg(i)).status, 400);
    }
    QCOMPARE(signIn(QStringLiteral("guessed6@example.gr"), QStringLiteral("wrong-guess-x-xxxx")).status, 400);
    // Guessing stays stopped where it happened ...
    const HttpAnswer stopped = signIn(QStringLiteral("guessed0@example.gr"), QStringLiteral("wrong-guess-y-xxxx"));
    QCOMPARE(stopped.status, 429);
    QCOMPARE(stopped.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("over_request_rate_limit"));
    QCOMPARE(signIn(QStringLiteral("guessed6@example.gr"), QStringLiteral("wrong-guess-z-xxxx")).status, 429);
    // ... while the owner, from the same address, signs in.
    const HttpAnswer signedIn = signIn(owner, kPassword);
    QCOMPARE(signedIn.status, 200);
    QVERIFY(!signedIn.json().object().value(QStringLiteral("access_token")).toString().isEmpty());
}

// Half-open requests from one address fill only that address's share: another client is served.
void GatewayResilienceTest::oneAddressCannotTakeEveryConnection()
{
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < kMaxConnections; ++i) {
        auto socket = connectFrom(QStringLiteral("127.0.0.2"), port());
        QVERIFY(socket);
        socket->write("GET /rest/v1/areas HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        socket->flush();
        held.push_back(std::move(socket));
    }
    QTest::qWait(200);
    // Beyond its share, a newcomer from the address (another client behind it, as every local
    // client is behind 127.0.0.1) takes the place of its half-open socket that waited longest,
    // so the address still holds no more than its share ...
    const RawHttpAnswer newcomer = get("/auth/v1/health", 2000, QStringLiteral("127.0.0.2"));
    QCOMPARE(newcomer.status, 200);
    // ... and everybody else is served.
    QCOMPARE(get("/auth/v1/health").status, 200);
    QCOMPARE(get("/rest/v1/areas?select=id&limit=1", 3000, QStringLiteral("127.0.0.3")).status, 200);
}

// Listening to the change feed does not use up the connections requests need.
void GatewayResilienceTest::feedSocketsHaveTheirOwnBudget()
{
    std::vector<std::unique_ptr<QWebSocket>> listeners;
    for (int i = 0; i < kMaxConnections + 5; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        socket->open(feedUrl());
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::ConnectedState, 5000);
        listeners.push_back(std::move(socket));
    }
    QCOMPARE(get("/auth/v1/health").status, 200);
    QCOMPARE(get("/rest/v1/areas?select=id&limit=1").status, 200);
}

QTEST_GUILESS_MAIN(GatewayResilienceTest)
#include "tst_gateway_resilience.moc"
