// The local backend under attack and load, through the real gateway: hostile requests are refused
// with their status while the gateway keeps answering, guessing stops at the limits, a slow
// statement or a held lock holds only its own request, and the schema's rights hold per role.
#include "auth_test_client.h"
#include "jwt.h"
#include "totp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace authtest;

namespace {

const QString kPassword = QStringLiteral("Long-enough-password-1");
const QString kSellerA = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kSeller2A = QStringLiteral("a0000000-0000-0000-0000-000000000003");
const QString kSellerB = QStringLiteral("b0000000-0000-0000-0000-000000000002");
const QString kAdmin = QStringLiteral("c0000000-0000-0000-0000-000000000001");
const QString kTeamA = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kCafe = QStringLiteral("e2000000-0000-0000-0000-000000000001");
const QString kBakery = QStringLiteral("e2000000-0000-0000-0000-000000000002");

// What the tests need beyond the team fixture: a statement that takes its time.
const char kSlowProbe[] = R"SQL(
create function public.slow_probe(p_secs double precision) returns integer
language sql volatile as $$ select 1 from pg_sleep(p_secs) $$;
grant execute on function public.slow_probe(double precision) to anon, authenticated;
)SQL";

QString readFixture(const QString &name)
{
    QFile file(QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What a raw connection got back: the status of the first answer (0: none) and whether the
// gateway closed the connection afterwards.
struct RawAnswer {
    int status = 0;
    bool closed = false;
    QByteArray text;
};

// Whether `text` holds a whole answer (headers and as much body as announced).
bool complete(const QByteArray &text)
{
    const qsizetype end = text.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    qint64 length = 0;
    for (const QByteArray &line : text.left(end).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    return text.size() - (end + 4) >= length;
}

// Sends `bytes` as they are, reads the first answer (waiting up to `waitMs` for it), then looks
// briefly whether the gateway closes the connection. `from`: the client address to send from
// (another loopback address is another client to the gateway).
RawAnswer rawExchange(quint16 port, const QByteArray &bytes, int waitMs = 6000, const QString &from = {})
{
    QTcpSocket socket;
    if (!from.isEmpty())
        socket.bind(QHostAddress(from));
    socket.connectToHost(QHostAddress::LocalHost, port);
    RawAnswer answer;
    if (!socket.waitForConnected(5000))
        return answer;
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    QElapsedTimer timer;
    timer.start();
    while (!complete(answer.text) && timer.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.waitForReadyRead(100))
            answer.text += socket.readAll();
    }
    answer.text += socket.readAll();
    // A closing gateway closes right after its answer; a kept connection stays open longer.
    timer.restart();
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 500)
        socket.waitForReadyRead(50);
    answer.closed = socket.state() != QAbstractSocket::ConnectedState;
    const QList<QByteArray> statusLine = answer.text.left(answer.text.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/"))
        answer.status = statusLine[1].toInt();
    return answer;
}

// A connection from `from` that the test holds open.
std::unique_ptr<QTcpSocket> heldSocket(quint16 port, const QString &from)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(from));
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
}

bool closedByPeer(QTcpSocket &socket)
{
    socket.waitForReadyRead(10);
    socket.readAll();
    return socket.state() != QAbstractSocket::ConnectedState;
}

const QString kFirstClient = QStringLiteral("127.0.0.1");
const QString kSecondClient = QStringLiteral("127.0.0.2");
const QString kThirdClient = QStringLiteral("127.0.0.3");

} // namespace

class GatewayHardeningTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void hostileRequests_data();
    void hostileRequests();
    void connectionCap_data();
    void connectionCap();
    void feedConnectionCap();
    void slowStatementHoldsOnlyItsRequest();
    void heldLockTimesOut();
    void workersSurviveLostConnections();
    void unknownNamesDoNotReloadTheCatalogue();
    void emailCodeGuessingStops();
    void passwordGuessingStops();
    void guessingStopsOnlyTheGuesser_data();
    void guessingStopsOnlyTheGuesser();
    void competingSignUps_data();
    void competingSignUps();
    void googleSignInTakesOnlyAConfirmedAccount();
    void newPasswordEndsOtherSessions_data();
    void newPasswordEndsOtherSessions();
    void factorGuessingStops();
    void schemaRights_data();
    void schemaRights();
    void callMarksComeFromTheCaller();
    void greekTestIdentitiesReachFullName();

private:
    HttpAnswer rest(const QByteArray &method, const QString &pathAndQuery, const QByteArray &token, const QByteArray &body = {},
                    const HeaderPairs &extra = {}) const;
    QByteArray tokenOf(const QString &who) const;
    HttpAnswer authFrom(const QString &from, const QString &pathAndQuery, const QJsonObject &body) const;
    bool healthy() const;
    quint16 port() const { return quint16(m_backend.baseUrl().port()); }

    TestBackend m_backend;
    std::unique_ptr<AuthClient> m_auth;
};

void GatewayHardeningTest::initTestCase()
{
    const QString fixture = readFixture(QStringLiteral("tst_team_fixture.sql"));
    QVERIFY(!fixture.isEmpty());
    // Short time-outs and small caps, so each limit is reached quickly; the rest keeps its default.
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_IDLE_TIMEOUT"), QStringLiteral("2"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_REQUEST_TIMEOUT"), QStringLiteral("2"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_STATEMENT_TIMEOUT_MS"), QStringLiteral("3000"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_LOCK_TIMEOUT_MS"), QStringLiteral("500"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_MAX_CONNECTIONS"), QStringLiteral("40"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_MAX_CONNECTIONS_PER_CLIENT"), QStringLiteral("30"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_MAX_FEED_CONNECTIONS_PER_CLIENT"), QStringLiteral("4"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_EMAIL_FREQUENCY"), QStringLiteral("0"));
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_GOOGLE_TEST_IDENTITIES"),
                                QStringLiteral("maria.google@example.com|Μαρία Οικονόμου;nikos.google@example.com|Νίκος Παππάς"));
    QVERIFY2(m_backend.start(fixture + QLatin1String(kSlowProbe)), qPrintable(m_backend.errorString()));
    m_auth = std::make_unique<AuthClient>(m_backend);
}

void GatewayHardeningTest::cleanupTestCase()
{
    m_backend.stop();
}

HttpAnswer GatewayHardeningTest::rest(const QByteArray &method, const QString &pathAndQuery, const QByteArray &token,
                                      const QByteArray &body, const HeaderPairs &extra) const
{
    HeaderPairs headers{{"apikey", m_backend.anonKey()}, {"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    headers += extra;
    return httpRequest(method, m_backend.restUrl(pathAndQuery), headers, body);
}

QByteArray GatewayHardeningTest::tokenOf(const QString &who) const
{
    if (who == QLatin1String("anon"))
        return m_backend.anonKey();
    if (who == QLatin1String("admin (password only)"))
        return m_backend.userToken(kAdmin);
    if (who == QLatin1String("admin (second factor)"))
        return m_backend.userToken(kAdmin, 3600, {{QStringLiteral("aal"), QStringLiteral("aal2")}});
    if (who == QLatin1String("sellerA"))
        return m_backend.userToken(kSellerA);
    return m_backend.userToken(kSellerB);
}

HttpAnswer GatewayHardeningTest::authFrom(const QString &from, const QString &pathAndQuery, const QJsonObject &body) const
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QByteArray bytes = "POST /auth/v1" + pathAndQuery.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + m_backend.anonKey()
                             + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                             + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    const RawAnswer raw = rawExchange(port(), bytes, 20000, from);
    HttpAnswer answer;
    answer.status = raw.status;
    answer.body = raw.text.mid(raw.text.indexOf("\r\n\r\n") + 4);
    return answer;
}

bool GatewayHardeningTest::healthy() const
{
    const HttpAnswer health = httpRequest("GET", QUrl(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1/health")),
                                          {{"apikey", m_backend.anonKey()}});
    return health.status == 200;
}

// Each hostile request gets its refusal (or, for the protocol cases, its answer and a closed
// connection), and the gateway answers a health check right after.
void GatewayHardeningTest::hostileRequests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closed");

    const QByteArray key = m_backend.anonKey();
    const QByteArray head = "Host: 127.0.0.1\r\napikey: " + key + "\r\n";
    auto get = [&](const QByteArray &target, const QByteArray &more = {}) {
        return "GET " + target + " HTTP/1.1\r\n" + head + more + "\r\n";
    };
    QByteArray deep = "a";
    for (int i = 0; i < 12000; ++i)
        deep = "a(" + deep + ')';
    QByteArray eleven = "id";
    for (int i = 0; i < 11; ++i)
        eleven = "areas(" + eleven + ')';
    QByteArray manyHeaders;
    for (int i = 0; i < 150; ++i)
        manyHeaders += "x-filler-" + QByteArray::number(i) + ": 1\r\n";
    QByteArray manyParams = "select=id";
    for (int i = 0; i < 150; ++i)
        manyParams += "&name=neq.x" + QByteArray::number(i);
    const QByteArray deepJson = QByteArray(100, '[') + QByteArray(100, ']');

    QTest::newRow("12,000 nested embeds (36 KB URL)") << get("/rest/v1/areas?select=" + deep) << 414 << true;
    QTest::newRow("embeds nested 11 deep") << get("/rest/v1/areas?select=" + eleven) << 400 << false;
    QTest::newRow("20 KB URL") << get("/rest/v1/areas?select=id&name=eq." + QByteArray(20000, 'x')) << 414 << true;
    QTest::newRow("150 headers") << get("/rest/v1/areas", manyHeaders) << 431 << true;
    QTest::newRow("one 40 KB header") << get("/rest/v1/areas", "x-big: " + QByteArray(40000, 'y') + "\r\n") << 431 << true;
    QTest::newRow("150 query parameters") << get("/rest/v1/areas?" + manyParams) << 400 << false;
    QTest::newRow("100 MB body announced") << QByteArray("POST /rest/v1/rpc/slow_probe HTTP/1.1\r\n" + head
                                                         + "Content-Type: application/json\r\nContent-Length: 104857600\r\n\r\n{")
                                           << 413 << true;
    QTest::newRow("JSON nested 100 deep") << QByteArray("POST /rest/v1/rpc/slow_probe HTTP/1.1\r\n" + head
                                                        + "Content-Type: application/json\r\nContent-Length: "
                                                        + QByteArray::number(deepJson.size()) + "\r\n\r\n" + deepJson)
                                          << 400 << false;
    QTest::newRow("HTTP/1.0") << QByteArray("GET /auth/v1/health HTTP/1.0\r\napikey: " + key + "\r\n\r\n") << 200 << true;
    QTest::newRow("Connection: close") << get("/auth/v1/health", "Connection: close\r\n") << 200 << true;
    QTest::newRow("half-open request") << QByteArray("GET /rest/v1/areas HTTP/1.1\r\nHost: 127.0.0.1\r\n") << 408 << true;
    QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01 hello there\r\n\r\n") << 400 << true;
}

void GatewayHardeningTest::hostileRequests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(bool, closed);
    const RawAnswer answer = rawExchange(port(), bytes);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.closed, closed);
    QVERIFY(healthy());
}

// Sockets left open, half-open or stalled in a body by one client cannot shut the others out:
// at the cap a newcomer takes the place of the socket that has waited longest for its request,
// of its own address or, with the gateway full, of anyone's; the others end at their time-outs
// and everybody is served again.
void GatewayHardeningTest::connectionCap_data()
{
    QTest::addColumn<int>("fromFirst"); // held from 127.0.0.1 (30 is that address's cap)
    QTest::addColumn<int>("fromThird"); // held from 127.0.0.3 (40 in all is the gateway's)
    QTest::addColumn<bool>("midRequest"); // the held sockets have begun a request body
    QTest::addColumn<QString>("newcomer");
    QTest::addColumn<int>("status");

    QTest::newRow("idle sockets of the newcomer's address") << 30 << 0 << false << kFirstClient << 200;
    QTest::newRow("idle sockets filling the gateway") << 30 << 10 << false << kSecondClient << 200;
    QTest::newRow("sockets stalled in a request body") << 30 << 0 << true << kFirstClient << 200;
}

void GatewayHardeningTest::connectionCap()
{
    QFETCH(int, fromFirst);
    QFETCH(int, fromThird);
    QFETCH(bool, midRequest);
    QFETCH(QString, newcomer);
    QFETCH(int, status);

    const QByteArray begunBody = "POST /rest/v1/rpc/slow_probe HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + m_backend.anonKey()
                                 + "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < fromFirst + fromThird; ++i) {
        held.push_back(heldSocket(port(), i < fromFirst ? kFirstClient : kThirdClient));
        QVERIFY(held.back());
        if (midRequest) {
            held.back()->write(begunBody);
            held.back()->waitForBytesWritten(1000);
        }
    }
    QTest::qWait(300); // the gateway has taken them all

    const RawAnswer answer = rawExchange(port(), "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + m_backend.anonKey() + "\r\n\r\n",
                                         3000, newcomer);
    QCOMPARE(answer.status, status);
    // The held ones end by the gateway's time-outs, and everybody is served again.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(held.begin(), held.end(), [](const auto &socket) { return closedByPeer(*socket); }), 10000);
    QVERIFY(healthy());
}

// Feed sockets up to one address's cap that never send a frame: a new feed connection from that
// address takes the place of the one silent longest instead of being refused.
void GatewayHardeningTest::feedConnectionCap()
{
    const QByteArray upgrade = "GET /realtime/v1/websocket?apikey=" + m_backend.anonKey()
                               + "&vsn=1.0.0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    auto open = [&](std::vector<std::unique_ptr<QTcpSocket>> &sockets) -> int {
        sockets.push_back(heldSocket(port(), kFirstClient));
        QTcpSocket *socket = sockets.back().get();
        if (!socket)
            return 0;
        socket->write(upgrade);
        QByteArray head;
        QElapsedTimer timer;
        timer.start();
        while (!head.contains("\r\n\r\n") && timer.elapsed() < 5000 && socket->state() == QAbstractSocket::ConnectedState) {
            if (socket->waitForReadyRead(100))
                head += socket->readAll();
        }
        const QList<QByteArray> statusLine = head.left(head.indexOf("\r\n")).split(' ');
        return statusLine.size() >= 2 ? statusLine[1].toInt() : 0;
    };
    std::vector<std::unique_ptr<QTcpSocket>> feeds;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(open(feeds), 101);
    QCOMPARE(open(feeds), 101);
    QTRY_VERIFY_WITH_TIMEOUT(closedByPeer(*feeds.front()), 5000);
    for (std::size_t i = 1; i < feeds.size(); ++i)
        QVERIFY(!closedByPeer(*feeds[i]));
}

// A statement running into the time-out answers as the hosted service does, and while it runs,
// other requests are served.
void GatewayHardeningTest::slowStatementHoldsOnlyItsRequest()
{
    QNetworkAccessManager manager;
    QNetworkRequest slowRequest(m_backend.restUrl(QStringLiteral("rpc/slow_probe")));
    slowRequest.setRawHeader("apikey", m_backend.anonKey());
    slowRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *slow = manager.post(slowRequest, QByteArrayLiteral(R"({"p_secs":20})"));
    // Give the slow call time to reach the database before the parallel read.
    QTest::qWait(300);
    const HttpAnswer read = rest("GET", QStringLiteral("areas?select=id"), tokenOf(QStringLiteral("sellerA")));
    QCOMPARE(read.status, 200);
    QVERIFY(healthy());
    QVERIFY2(!slow->isFinished(), "the parallel read waited for the slow statement");
    QTRY_VERIFY_WITH_TIMEOUT(slow->isFinished(), 15000);
    QCOMPARE(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
    const QJsonObject error = QJsonDocument::fromJson(slow->readAll()).object();
    QCOMPARE(error.value(QStringLiteral("code")).toString(), QStringLiteral("57014"));
    QCOMPARE(error.value(QStringLiteral("message")).toString(), QStringLiteral("canceling statement due to statement timeout"));
    slow->deleteLater();
}

void GatewayHardeningTest::heldLockTimesOut()
{
    QVERIFY(m_backend.exec(QStringLiteral("begin; lock table public.areas in access exclusive mode;")));
    const QByteArray seller = tokenOf(QStringLiteral("sellerA"));
    const HttpAnswer blocked = rest("GET", QStringLiteral("areas?select=id"), seller);
    QVERIFY(m_backend.exec(QStringLiteral("rollback;")));
    QCOMPARE(blocked.status, 500);
    QCOMPARE(blocked.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("55P03"));
    QCOMPARE(rest("GET", QStringLiteral("areas?select=id"), seller).status, 200);
}

// Every worker's connection can be lost; each reconnects on its next request. Requests one
// after another keep to one worker, so requests that overlap (as many as the gateway's default
// workers) reach them all.
void GatewayHardeningTest::workersSurviveLostConnections()
{
    constexpr int kWorkers = 8;
    // The workers open their connections as they start, which may be after the gateway listens.
    QTRY_VERIFY_WITH_TIMEOUT(m_backend.value(QStringLiteral("select count(*) from pg_stat_activity "
                                                            "where application_name = 'brontavela-gateway-worker'"))
                                     .toInt()
                                 >= kWorkers,
                             10000);
    QVERIFY(m_backend.value(QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity "
                                           "where application_name = 'brontavela-gateway-worker'"))
                .toInt()
            > 1);
    const QByteArray slow = R"({"p_secs":1})";
    const QByteArray bytes = "POST /rest/v1/rpc/slow_probe HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + m_backend.anonKey()
                             + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                             + QByteArray::number(slow.size()) + "\r\n\r\n" + slow;
    std::atomic<int> answered = 0;
    std::vector<std::thread> overlapping;
    for (int i = 0; i < kWorkers; ++i)
        overlapping.emplace_back([&] { answered += rawExchange(port(), bytes, 20000).status == 200 ? 1 : 0; });
    for (std::thread &request : overlapping)
        request.join();
    QCOMPARE(answered.load(), kWorkers);
    const QByteArray seller = tokenOf(QStringLiteral("sellerA"));
    for (int i = 0; i < 16; ++i)
        QCOMPARE(rest("GET", QStringLiteral("areas?select=id&limit=1"), seller).status, 200);
    // The auth endpoints as well: a statement outside a transaction runs again on a new connection.
    QVERIFY(m_backend.value(QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity "
                                           "where application_name = 'brontavela-gateway-worker'"))
                .toInt()
            >= kWorkers);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(m_auth->call("POST", QStringLiteral("/recover"), {{QStringLiteral("email"), QStringLiteral("nobody.here@example.gr")}}).status, 200);
}

// An unknown name is answered from the catalogue in hand; a table created later is found
// without a restart, because the schema change is noticed.
void GatewayHardeningTest::unknownNamesDoNotReloadTheCatalogue()
{
    QCOMPARE(rest("GET", QStringLiteral("no_such_table"), m_backend.anonKey()).status, 404);
    QCOMPARE(rest("POST", QStringLiteral("rpc/no_such_function"), m_backend.anonKey(), "{}").status, 404);
    QVERIFY(m_backend.exec(QStringLiteral("create table public.late_table (id int primary key); "
                                          "grant select on public.late_table to anon;")));
    QCOMPARE(rest("GET", QStringLiteral("late_table?select=id"), m_backend.anonKey()).status, 200);
}

// A mail code dies after five wrong tries, even for the right code after them; an address with
// too many failures is stopped altogether for the window.
void GatewayHardeningTest::emailCodeGuessingStops()
{
    const QString email = QStringLiteral("guessed@example.gr");
    QCOMPARE(m_auth->call("POST", QStringLiteral("/signup"), {{QStringLiteral("email"), email}, {QStringLiteral("password"), kPassword}}).status, 200);
    const QString code = m_auth->latestCode(email);
    QCOMPARE(code.size(), 6);
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    auto verify = [&](const QString &token) {
        return m_auth->call("POST", QStringLiteral("/verify"),
                            {{QStringLiteral("type"), QStringLiteral("signup")}, {QStringLiteral("email"), email}, {QStringLiteral("token"), token}});
    };
    for (int i = 0; i < 5; ++i)
        QCOMPARE(verify(wrong).status, 403);
    const HttpAnswer late = verify(code);
    QCOMPARE(late.status, 403);
    QCOMPARE(late.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("otp_expired"));
    // A fresh code is live again, but with ten failures in the window the address is stopped.
    QCOMPARE(m_auth->call("POST", QStringLiteral("/resend"), {{QStringLiteral("type"), QStringLiteral("signup")}, {QStringLiteral("email"), email}}).status, 200);
    const QString fresh = m_auth->latestCode(email);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(verify(fresh == wrong ? QStringLiteral("222222") : wrong).status, 403);
    const HttpAnswer stopped = verify(fresh);
    QCOMPARE(stopped.status, 429);
    QCOMPARE(stopped.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("over_request_rate_limit"));
}

void GatewayHardeningTest::passwordGuessingStops()
{
    const QString email = QStringLiteral("target@example.gr");
    QVERIFY(!m_auth->confirmedSession(email, kPassword).value(QStringLiteral("access_token")).toString().isEmpty());
    auto signIn = [&](const QString &password) {
        return m_auth->call("POST", QStringLiteral("/token?grant_type=password"),
                            {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    };
    for (int i = 0; i < 10; ++i)
        QCOMPARE(signIn(QStringLiteral("wrong-guess-%1-xxxx").arg(i)).status, 400);
    const HttpAnswer stopped = signIn(kPassword);
    QCOMPARE(stopped.status, 429);
    QCOMPARE(stopped.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("over_request_rate_limit"));
    // Unknown addresses are answered like wrong passwords.
    const HttpAnswer unknown = m_auth->call("POST", QStringLiteral("/token?grant_type=password"),
                                            {{QStringLiteral("email"), QStringLiteral("nobody@example.gr")}, {QStringLiteral("password"), kPassword}});
    QCOMPARE(unknown.status, 400);
    QCOMPARE(unknown.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("invalid_credentials"));
}

// Ten wrong passwords (or five wrong codes) from one address stop that address, and only it:
// right after them the owner's right password (or code) from another address gets in.
void GatewayHardeningTest::guessingStopsOnlyTheGuesser_data()
{
    QTest::addColumn<bool>("code"); // guessing the mailed code instead of the password
    QTest::addColumn<int>("wrong");
    QTest::addColumn<int>("guesserStatus"); // the guesser's address with the right answer after them

    QTest::newRow("password") << false << 10 << 429;
    QTest::newRow("mailed code") << true << 5 << 403;
}

void GatewayHardeningTest::guessingStopsOnlyTheGuesser()
{
    QFETCH(bool, code);
    QFETCH(int, wrong);
    QFETCH(int, guesserStatus);
    static int serial = 0;
    const QString email = QStringLiteral("guessed.%1@example.gr").arg(++serial);
    QString secret = kPassword;
    if (code) {
        QCOMPARE(m_auth->call("POST", QStringLiteral("/signup"), {{QStringLiteral("email"), email}, {QStringLiteral("password"), kPassword}}).status, 200);
        secret = m_auth->latestCode(email);
        QCOMPARE(secret.size(), 6);
    } else {
        QVERIFY(!m_auth->confirmedSession(email, kPassword).value(QStringLiteral("access_token")).toString().isEmpty());
    }
    auto attempt = [&](const QString &from, const QString &answer) {
        if (code)
            return authFrom(from, QStringLiteral("/verify"),
                            {{QStringLiteral("type"), QStringLiteral("signup")}, {QStringLiteral("email"), email}, {QStringLiteral("token"), answer}});
        return authFrom(from, QStringLiteral("/token?grant_type=password"), {{QStringLiteral("email"), email}, {QStringLiteral("password"), answer}});
    };
    for (int i = 0; i < wrong; ++i) {
        const QString guess = code ? QStringLiteral("%1").arg((secret.toInt() + 1 + i) % 1000000, 6, 10, QLatin1Char('0'))
                                   : QStringLiteral("wrong-guess-%1-xxxx").arg(i);
        QCOMPARE(attempt(kFirstClient, guess).status, code ? 403 : 400);
    }
    QCOMPARE(attempt(kFirstClient, secret).status, guesserStatus);
    const HttpAnswer owner = attempt(kSecondClient, secret);
    QCOMPARE(owner.status, 200);
    QVERIFY(!owner.json().object().value(QStringLiteral("access_token")).toString().isEmpty());
}

// Nobody proved the mailbox before the confirmation, so no sign-up of an unconfirmed address
// counts more than another: whether the stranger signed up first or second, his password and
// data never survive the owner's confirmation. When sign-ups compete, the confirmed owner is
// signed in without any of their passwords and sets his own.
void GatewayHardeningTest::competingSignUps_data()
{
    QTest::addColumn<QStringList>("signUps"); // in order: owner | stranger
    QTest::addColumn<bool>("byCode");         // the owner confirms by signing in with a mailed code
    QTest::addColumn<bool>("ownerPasswordHolds");

    QTest::newRow("stranger signs up second") << QStringList{QStringLiteral("owner"), QStringLiteral("stranger")} << false << false;
    QTest::newRow("stranger signs up first") << QStringList{QStringLiteral("stranger"), QStringLiteral("owner")} << false << false;
    QTest::newRow("stranger signs up, owner signs in by code") << QStringList{QStringLiteral("stranger")} << true << false;
    QTest::newRow("owner signs up twice") << QStringList{QStringLiteral("owner"), QStringLiteral("owner")} << false << true;
}

void GatewayHardeningTest::competingSignUps()
{
    QFETCH(QStringList, signUps);
    QFETCH(bool, byCode);
    QFETCH(bool, ownerPasswordHolds);
    static int serial = 0;
    const QString email = QStringLiteral("contested.%1@example.gr").arg(++serial);
    const QString strangers = QStringLiteral("Strangers-password-99");
    const QString strangersName = QStringLiteral("Ξένος");
    for (const QString &who : std::as_const(signUps)) {
        const bool owner = who == QLatin1String("owner");
        const HttpAnswer signUp = m_auth->call("POST", QStringLiteral("/signup"),
                                               {{QStringLiteral("email"), email}, {QStringLiteral("password"), owner ? kPassword : strangers},
                                                {QStringLiteral("data"), QJsonObject{{QStringLiteral("full_name"), owner ? QStringLiteral("Ιδιοκτήτης") : strangersName}}}});
        QCOMPARE(signUp.status, 200);
        // Each caller sees its own data, never another's.
        QCOMPARE(signUp.json().object().value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("full_name")).toString(),
                 owner ? QStringLiteral("Ιδιοκτήτης") : strangersName);
    }
    if (byCode)
        QCOMPARE(m_auth->call("POST", QStringLiteral("/otp"), {{QStringLiteral("email"), email}}).status, 200);
    const HttpAnswer confirmed = m_auth->call("POST", QStringLiteral("/verify"),
                                              {{QStringLiteral("type"), byCode ? QStringLiteral("email") : QStringLiteral("signup")},
                                               {QStringLiteral("email"), email}, {QStringLiteral("token"), m_auth->latestCode(email)}});
    QCOMPARE(confirmed.status, 200);
    const QByteArray token = confirmed.json().object().value(QStringLiteral("access_token")).toString().toUtf8();
    QVERIFY(!token.isEmpty());
    auto signIn = [&](const QString &password) {
        return m_auth->call("POST", QStringLiteral("/token?grant_type=password"),
                            {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    };
    const HttpAnswer stranger = signIn(strangers);
    QCOMPARE(stranger.status, 400);
    QCOMPARE(codeOf(stranger), QStringLiteral("invalid_credentials"));
    const HttpAnswer me = m_auth->call("GET", QStringLiteral("/user"), {}, token);
    QCOMPARE(me.status, 200);
    QVERIFY(me.json().object().value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("full_name")).toString() != strangersName);

    if (!ownerPasswordHolds) {
        QCOMPARE(signIn(kPassword).status, 400);
        QCOMPARE(m_auth->call("PUT", QStringLiteral("/user"), {{QStringLiteral("password"), kPassword}}, token).status, 200);
    }
    QCOMPARE(signIn(kPassword).status, 200);
    QCOMPARE(signIn(strangers).status, 400);
}

// Someone signs up the address of a Google account with his password and never confirms it; the
// Google account's owner then signs in with Google and gets an account of his own, which the
// stranger's password does not open and which holds nothing of the stranger's sign-up.
void GatewayHardeningTest::googleSignInTakesOnlyAConfirmedAccount()
{
    const QString email = QStringLiteral("nikos.google@example.com");
    const QString strangers = QStringLiteral("Strangers-password-99");
    const HttpAnswer signUp = m_auth->call("POST", QStringLiteral("/signup"),
                                           {{QStringLiteral("email"), email}, {QStringLiteral("password"), strangers},
                                            {QStringLiteral("data"), QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Ξένος")}}}});
    QCOMPARE(signUp.status, 200);
    const QString strangersId = signUp.json().object().value(QStringLiteral("id")).toString();

    const QString base = m_backend.baseUrl().toString();
    const HttpAnswer start = noRedirect("GET", QUrl(base + QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=")
                                                    + QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.1:9/cb"))));
    QCOMPARE(start.status, 302);
    const QString state = QUrlQuery(QUrl(base + QString::fromUtf8(start.headers.value("location")))).queryItemValue(QStringLiteral("state"));
    const HttpAnswer back = noRedirect("GET", QUrl(base + QStringLiteral("/auth/v1/callback?state=%1&login_hint=nikos.google%40example.com&code=consent").arg(state)));
    QCOMPARE(back.status, 302);
    const QUrlQuery fragment(QUrl(QString::fromUtf8(back.headers.value("location"))).fragment());
    const QByteArray token = fragment.queryItemValue(QStringLiteral("access_token")).toUtf8();
    QVERIFY2(!token.isEmpty(), back.headers.value("location").constData());

    const QJsonObject me = m_auth->call("GET", QStringLiteral("/user"), {}, token).json().object();
    QCOMPARE(me.value(QStringLiteral("email")).toString(), email);
    QVERIFY(me.value(QStringLiteral("id")).toString() != strangersId);
    QCOMPARE(me.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("full_name")).toString(), QStringLiteral("Νίκος Παππάς"));
    QStringList providers;
    for (const QJsonValue &identity : me.value(QStringLiteral("identities")).toArray())
        providers << identity.toObject().value(QStringLiteral("provider")).toString();
    QCOMPARE(providers, QStringList{QStringLiteral("google")});
    const HttpAnswer stranger = m_auth->call("POST", QStringLiteral("/token?grant_type=password"),
                                             {{QStringLiteral("email"), email}, {QStringLiteral("password"), strangers}});
    QCOMPARE(stranger.status, 400);
    QCOMPARE(codeOf(stranger), QStringLiteral("invalid_credentials"));
}

// A password changed, or reset with a mailed code, ends the user's other sessions: their refresh
// tokens yield nothing more, while the session that set the password goes on.
void GatewayHardeningTest::newPasswordEndsOtherSessions_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("change") << false;
    QTest::newRow("reset by mailed code") << true;
}

void GatewayHardeningTest::newPasswordEndsOtherSessions()
{
    QFETCH(bool, reset);
    const QString email = reset ? QStringLiteral("reset.owner@example.gr") : QStringLiteral("change.owner@example.gr");
    const QJsonObject other = m_auth->confirmedSession(email, kPassword);
    QVERIFY(!other.value(QStringLiteral("refresh_token")).toString().isEmpty());
    QJsonObject mine;
    if (reset) {
        QCOMPARE(m_auth->call("POST", QStringLiteral("/recover"), {{QStringLiteral("email"), email}}).status, 200);
        mine = m_auth->call("POST", QStringLiteral("/verify"),
                            {{QStringLiteral("type"), QStringLiteral("recovery")}, {QStringLiteral("email"), email},
                             {QStringLiteral("token"), m_auth->latestCode(email, QStringLiteral("recovery"))}})
                   .json()
                   .object();
    } else {
        mine = m_auth->signIn(email, kPassword);
    }
    const QByteArray token = authtest::tokenOf(mine);
    QVERIFY(!token.isEmpty());
    const QString fresh = QStringLiteral("Another-long-password-2");
    QCOMPARE(m_auth->call("PUT", QStringLiteral("/user"), {{QStringLiteral("password"), fresh}}, token).status, 200);

    auto refresh = [&](const QJsonObject &session) {
        return m_auth->call("POST", QStringLiteral("/token?grant_type=refresh_token"),
                            {{QStringLiteral("refresh_token"), session.value(QStringLiteral("refresh_token"))}});
    };
    const HttpAnswer ended = refresh(other);
    QCOMPARE(ended.status, 400);
    QCOMPARE(codeOf(ended), QStringLiteral("refresh_token_not_found"));
    QCOMPARE(refresh(mine).status, 200);
    QCOMPARE(m_auth->signIn(email, kPassword).value(QStringLiteral("access_token")).toString(), QString());
    QVERIFY(!m_auth->signIn(email, fresh).value(QStringLiteral("access_token")).toString().isEmpty());
}

// A challenge dies after five wrong codes; a code is good once, so the enrolment's code cannot
// pass a later challenge in the same time step, while the next step's code does.
void GatewayHardeningTest::factorGuessingStops()
{
    const QString email = QStringLiteral("factor.owner@example.gr");
    const QJsonObject session = m_auth->confirmedSession(email, kPassword);
    QByteArray token = session.value(QStringLiteral("access_token")).toString().toUtf8();
    QVERIFY(!token.isEmpty());
    const HttpAnswer enrolled = m_auth->call("POST", QStringLiteral("/factors"), {{QStringLiteral("factor_type"), QStringLiteral("totp")}}, token);
    QCOMPARE(enrolled.status, 200);
    const QString factorId = enrolled.json().object().value(QStringLiteral("id")).toString();
    const auto secret = gateway::base32Decode(enrolled.json().object().value(QStringLiteral("totp")).toObject().value(QStringLiteral("secret")).toString());
    QVERIFY(secret);
    auto challenge = [&] {
        return m_auth->call("POST", QStringLiteral("/factors/%1/challenge").arg(factorId), {}, token)
            .json().object().value(QStringLiteral("id")).toString();
    };
    auto verify = [&](const QString &challengeId, const QString &code) {
        return m_auth->call("POST", QStringLiteral("/factors/%1/verify").arg(factorId),
                            {{QStringLiteral("challenge_id"), challengeId}, {QStringLiteral("code"), code}}, token);
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString code = gateway::totpCode(*secret, now);
    const HttpAnswer first = verify(challenge(), code);
    QCOMPARE(first.status, 200);
    token = first.json().object().value(QStringLiteral("access_token")).toString().toUtf8();

    const QString replayChallenge = challenge();
    const HttpAnswer replay = verify(replayChallenge, code);
    QCOMPARE(replay.status, 422);
    QCOMPARE(replay.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("mfa_verification_failed"));

    const QString guessed = challenge();
    const QString wrong = QStringLiteral("%1").arg((code.toInt() + 1) % 1000000, 6, 10, QLatin1Char('0'));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(verify(guessed, wrong).status, 422);
    const HttpAnswer gone = verify(guessed, gateway::totpCode(*secret, now + 30));
    QCOMPARE(gone.status, 422);
    QCOMPARE(gone.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("mfa_factor_not_found"));
    // The next time step's code passes a fresh challenge.
    QCOMPARE(verify(challenge(), gateway::totpCode(*secret, now + 30)).status, 200);
}

// Rights that hold whoever calls: administrator procedures need the second factor, writes need
// a filter, client-written call marks and over-long texts are refused.
void GatewayHardeningTest::schemaRights_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("checkSql");
    QTest::addColumn<QByteArray>("checkValue");

    const QString cafeExists = "select count(*) from public.businesses where id = '" + kCafe + "'";
    const QByteArray erase = R"({"p_business_id":")" + kCafe.toUtf8() + R"(","p_reason":"test"})";
    const QString calledBy = "select coalesce(last_called_by::text, '-') from public.business_status where business_id = '"
                             + kBakery + "' and team_id = '" + kTeamA + "'";

    QTest::newRow("admin, password only: erase refused") << "admin (password only)" << QByteArray("POST") << "rpc/erase_business"
                                                         << erase << 403 << "42501" << cafeExists << QByteArray("1");
    QTest::newRow("admin, password only: review refused") << "admin (password only)" << QByteArray("POST") << "rpc/possible_catalogue_duplicates"
                                                          << QByteArray("{}") << 403 << "42501" << QString() << QByteArray();
    QTest::newRow("seller: erase refused") << "sellerA" << QByteArray("POST") << "rpc/erase_business" << erase << 403 << "42501"
                                           << cafeExists << QByteArray("1");
    QTest::newRow("admin, second factor: erase") << "admin (second factor)" << QByteArray("POST") << "rpc/erase_business"
                                                 << erase << 204 << QString() << cafeExists << QByteArray("0");
    QTest::newRow("seller: PATCH without a filter") << "sellerA" << QByteArray("PATCH") << "business_status"
                                                    << QByteArray(R"({"status":"rejected"})") << 400 << "21000" << QString() << QByteArray();
    QTest::newRow("seller: DELETE without a filter") << "sellerA" << QByteArray("DELETE") << "call_log" << QByteArray() << 400 << "21000"
                                                     << QString() << QByteArray();
    QTest::newRow("seller: last_called_by from the client")
        << "sellerA" << QByteArray("POST") << "business_status"
        << QByteArray(R"({"business_id":")" + kBakery.toUtf8() + R"(","team_id":")" + kTeamA.toUtf8() + R"(","last_called_by":")"
                      + kSellerB.toUtf8() + R"("})")
        << 403 << "42501" << calledBy << kSellerA.toUtf8();
    QTest::newRow("seller: a 5 MB note")
        << "sellerA" << QByteArray("POST") << "business_status"
        << QByteArray(R"({"business_id":")" + kBakery.toUtf8() + R"(","team_id":")" + kTeamA.toUtf8() + R"(","notes":")"
                      + QByteArray(5 * 1024 * 1024, 'n') + R"("})")
        << 400 << "23514" << QString() << QByteArray();
}

void GatewayHardeningTest::schemaRights()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, checkSql);
    QFETCH(QByteArray, checkValue);
    const HttpAnswer answer = rest(method, path, tokenOf(who), body);
    QCOMPARE(answer.status, status);
    if (!code.isEmpty())
        QCOMPARE(answer.json().object().value(QStringLiteral("code")).toString(), code);
    if (!checkSql.isEmpty())
        QCOMPARE(m_backend.value(checkSql), checkValue);
}

// Logging a call marks the team's status row with the caller, whoever the client claims.
void GatewayHardeningTest::callMarksComeFromTheCaller()
{
    const QByteArray body = R"({"business_id":")" + kBakery.toUtf8() + R"(","team_id":")" + kTeamA.toUtf8() + R"(","outcome":"dialed"})";
    QCOMPARE(rest("POST", QStringLiteral("call_log"), m_backend.userToken(kSeller2A), body).status, 201);
    QCOMPARE(m_backend.value("select last_called_by::text from public.business_status where business_id = '" + kBakery
                             + "' and team_id = '" + kTeamA + "'"),
             kSeller2A.toUtf8());
    const HttpAnswer forged = rest("POST", QStringLiteral("call_log"), m_backend.userToken(kSeller2A),
                                   R"({"business_id":")" + kBakery.toUtf8() + R"(","team_id":")" + kTeamA.toUtf8()
                                       + R"(","outcome":"dialed","user_id":")" + kSellerB.toUtf8() + R"("})");
    QCOMPARE(forged.status, 403);
}

// The consent page shows the configured Greek names as they are, and the new account's
// full_name holds them unchanged.
void GatewayHardeningTest::greekTestIdentitiesReachFullName()
{
    const QString base = m_backend.baseUrl().toString();
    const HttpAnswer start = noRedirect("GET", QUrl(base + QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=")
                                                    + QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.1:9/cb"))));
    QCOMPARE(start.status, 302);
    const QUrl consent(base + QString::fromUtf8(start.headers.value("location")));
    const HttpAnswer page = noRedirect("GET", consent);
    QCOMPARE(page.status, 200);
    QVERIFY2(QString::fromUtf8(page.body).contains(QStringLiteral("Μαρία Οικονόμου")), page.body.constData());
    const QString state = QUrlQuery(consent).queryItemValue(QStringLiteral("state"));
    const HttpAnswer back = noRedirect("GET", QUrl(base + QStringLiteral("/auth/v1/callback?state=%1&login_hint=maria.google%40example.com&code=consent").arg(state)));
    QCOMPARE(back.status, 302);
    QCOMPARE(QString::fromUtf8(m_backend.value(QStringLiteral("select raw_user_meta_data ->> 'full_name' from auth.users "
                                                                "where email = 'maria.google@example.com'"))),
             QStringLiteral("Μαρία Οικονόμου"));
}

QTEST_GUILESS_MAIN(GatewayHardeningTest)
#include "tst_gateway_hardening.moc"
