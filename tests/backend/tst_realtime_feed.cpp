// The change feed end to end: real websockets against the gateway, rows changed in the database,
// and visibility decided by row security under each subscriber's token.
#include "http_probe.h"
#include "jwt.h"
#include "test_backend.h"

#include <QFile>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kTeamA = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString kTeamB = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
constexpr int kWait = 20000; // ms; an upper bound for an event to arrive, never a timing check

QString fixtureSql()
{
    QFile file(QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/feed_fixture.sql"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The tests name businesses by readable labels; each label stands for one catalogue business
// of the fixture (ids ...0001 to ...0099).
QString id(const QString &label)
{
    static QStringList labels;
    if (!labels.contains(label))
        labels << label;
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(labels.indexOf(label) + 1, 12, 10, QLatin1Char('0'));
}

// Replaces every quoted label ('biz-1') in a statement with its business id.
QString withIds(QString sql)
{
    static const QRegularExpression label(QStringLiteral("'((?:biz|f|for|tok|tag)-[a-z0-9 ]+|gone|rejoin|after-leave)'"));
    QRegularExpressionMatch m;
    while ((m = label.match(sql)).hasMatch())
        sql.replace(m.capturedStart(), m.capturedLength(), QLatin1Char('\'') + id(m.captured(1)) + QLatin1Char('\''));
    return sql;
}

// One websocket speaking the Phoenix 1.0.0 frames, keeping every frame it received.
class FeedClient {
public:
    bool open(const QUrl &base, const QByteArray &apiKey)
    {
        m_frames.clear();
        m_socket = std::make_unique<QWebSocket>();
        QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, [this](const QString &text) {
            m_frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QUrl url(base);
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/realtime/v1/websocket"));
        url.setQuery(QStringLiteral("apikey=%1&vsn=1.0.0").arg(QString::fromLatin1(apiKey)));
        m_socket->open(url);
        (void)QTest::qWaitFor([this] { return m_socket->state() == QAbstractSocket::ConnectedState
                                              || m_socket->state() == QAbstractSocket::UnconnectedState; },
                              kWait);
        return m_socket->state() == QAbstractSocket::ConnectedState;
    }
    void drop() { m_socket->abort(); }
    QWebSocketProtocol::CloseCode closeCode() const { return m_socket->closeCode(); }
    bool connected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    QString push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &joinRef = {})
    {
        const QString ref = QString::number(++m_ref);
        QJsonObject frame{{QStringLiteral("topic"), topic}, {QStringLiteral("event"), event},
                          {QStringLiteral("payload"), payload}, {QStringLiteral("ref"), ref}};
        if (!joinRef.isEmpty())
            frame.insert(QStringLiteral("join_ref"), joinRef);
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        return ref;
    }
    // Joins `topic` with one postgres_changes binding; returns the join ref.
    QString join(const QString &topic, const QString &table, const QString &filter, const QByteArray &token, const QString &event = QStringLiteral("*"))
    {
        QJsonObject binding{{QStringLiteral("event"), event}, {QStringLiteral("schema"), QStringLiteral("public")}, {QStringLiteral("table"), table}};
        if (!filter.isEmpty())
            binding.insert(QStringLiteral("filter"), filter);
        const QJsonObject payload{
            {QStringLiteral("config"), QJsonObject{{QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
                                                   {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}}},
                                                   {QStringLiteral("postgres_changes"), QJsonArray{binding}}}},
            {QStringLiteral("access_token"), QString::fromLatin1(token)}};
        const QString ref = QString::number(m_ref + 1);
        push(topic, QStringLiteral("phx_join"), payload, ref);
        return ref;
    }

    // Joins `topic` with the given postgres_changes bindings; returns the join ref.
    QString joinBindings(const QString &topic, const QJsonArray &bindings, const QByteArray &token)
    {
        const QJsonObject payload{{QStringLiteral("config"), QJsonObject{{QStringLiteral("postgres_changes"), bindings}}},
                                  {QStringLiteral("access_token"), QString::fromLatin1(token)}};
        const QString ref = QString::number(m_ref + 1);
        push(topic, QStringLiteral("phx_join"), payload, ref);
        return ref;
    }
    void send(const QString &text) { m_socket->sendTextMessage(text); }

    // The first frame (after `from`) that passes `match`; waits for it to arrive.
    std::optional<QJsonObject> waitFor(const std::function<bool(const QJsonObject &)> &match, qsizetype *index = nullptr, qsizetype from = 0)
    {
        std::optional<QJsonObject> found;
        (void)QTest::qWaitFor([&] {
            for (qsizetype i = from; i < m_frames.size(); ++i) {
                if (match(m_frames[i])) {
                    found = m_frames[i];
                    if (index)
                        *index = i;
                    return true;
                }
            }
            return false;
        }, kWait);
        return found;
    }
    std::optional<QJsonObject> reply(const QString &ref)
    {
        return waitFor([&](const QJsonObject &f) {
            return f.value(QStringLiteral("event")).toString() == QLatin1String("phx_reply") && f.value(QStringLiteral("ref")).toString() == ref;
        });
    }
    QList<QJsonObject> changes(const QString &topic) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &f : m_frames) {
            if (f.value(QStringLiteral("event")).toString() == QLatin1String("postgres_changes") && f.value(QStringLiteral("topic")).toString() == topic)
                out << f.value(QStringLiteral("payload")).toObject().value(QStringLiteral("data")).toObject();
        }
        return out;
    }
    // Waits for the change on `topic` whose record (or old record) has `key` = `value`.
    std::optional<QJsonObject> change(const QString &topic, const QString &key, const QString &value)
    {
        const auto frame = waitFor([&](const QJsonObject &f) {
            if (f.value(QStringLiteral("event")).toString() != QLatin1String("postgres_changes") || f.value(QStringLiteral("topic")).toString() != topic)
                return false;
            const QJsonObject data = f.value(QStringLiteral("payload")).toObject().value(QStringLiteral("data")).toObject();
            const QJsonObject row = data.contains(QStringLiteral("record")) ? data.value(QStringLiteral("record")).toObject()
                                                                            : data.value(QStringLiteral("old_record")).toObject();
            return row.value(key).toVariant().toString() == (key == QLatin1String("business_id") ? id(value) : value);
        });
        return frame ? std::optional(frame->value(QStringLiteral("payload")).toObject()) : std::nullopt;
    }
    qsizetype frameCount() const { return m_frames.size(); }

private:
    std::unique_ptr<QWebSocket> m_socket;
    QList<QJsonObject> m_frames;
    int m_ref = 0;
};

QJsonObject binding(const QString &event, const QString &table, const QString &filter = {})
{
    QJsonObject out{{QStringLiteral("event"), event}, {QStringLiteral("schema"), QStringLiteral("public")}, {QStringLiteral("table"), table}};
    if (!filter.isEmpty())
        out.insert(QStringLiteral("filter"), filter);
    return out;
}

// The binding ids of a join reply, by filter ("" for none).
QHash<QString, qint64> idsByFilter(const QJsonObject &reply)
{
    QHash<QString, qint64> out;
    const QJsonArray bindings =
        reply.value(QStringLiteral("payload")).toObject().value(QStringLiteral("response")).toObject().value(QStringLiteral("postgres_changes")).toArray();
    for (const QJsonValue &b : bindings)
        out.insert(b.toObject().value(QStringLiteral("filter")).toString(), b.toObject().value(QStringLiteral("id")).toInteger());
    return out;
}

QList<qint64> sortedIds(const QJsonObject &payload)
{
    QList<qint64> ids;
    for (const QJsonValue &v : payload.value(QStringLiteral("ids")).toArray())
        ids << v.toInteger();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A websocket client of its own making (a plain socket with a small receive buffer) that reads
// nothing once it has joined: what a stalled or hostile subscriber looks like to the gateway.
class SilentClient {
public:
    ~SilentClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open(const QUrl &base, const QByteArray &apiKey)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(base.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return false;
        if (!sendAll("GET /realtime/v1/websocket?apikey=" + apiKey + "&vsn=1.0.0 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n\r\n"))
            return false;
        QByteArray head;
        char c = 0;
        while (!head.endsWith("\r\n\r\n") && ::recv(m_fd, &c, 1, 0) == 1)
            head += c;
        return head.startsWith("HTTP/1.1 101");
    }
    // One masked text frame (a zero mask leaves the bytes as they are).
    bool send(const QByteArray &text)
    {
        QByteArray frame(1, char(0x81));
        if (text.size() < 126) {
            frame.append(char(0x80 | text.size()));
        } else {
            frame.append(char(0x80 | 126));
            frame.append(char(text.size() >> 8)).append(char(text.size() & 0xff));
        }
        frame.append(QByteArray(4, '\0')).append(text);
        return sendAll(frame);
    }
    // Starts reading at last: true when the gateway has closed the connection by then (what it
    // had sent before still arrives first).
    bool closedOnceRead()
    {
        QDeadlineTimer deadline(kWait);
        std::vector<char> buffer(1 << 16);
        while (!deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return true; // end of stream, or the connection reset
        }
        return false;
    }

private:
    bool sendAll(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    int m_fd = -1;
};

bool hasRow(const QList<QJsonObject> &changes, const QString &key, const QString &value)
{
    for (const QJsonObject &data : changes) {
        const QJsonObject row = data.contains(QStringLiteral("record")) ? data.value(QStringLiteral("record")).toObject()
                                                                        : data.value(QStringLiteral("old_record")).toObject();
        if (row.value(key).toVariant().toString() == (key == QLatin1String("business_id") ? id(value) : value))
            return true;
    }
    return false;
}

} // namespace

class RealtimeFeedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void joinReplyAndHeartbeat();
    void teamRowsReachOnlyTheirTeam();
    void notificationsReachOnlyTheirUser();
    void filterOperators_data();
    void filterOperators();
    void sameUserOnManySockets();
    void deletesCarryOnlyTheKey();
    void deletesTellNothingBeyondTheKey();
    void largeDeletionReachesOnlyItsTeam();
    void joinLimits_data();
    void joinLimits();
    void oversizedMessageClosesTheSocket();
    void unreadFramesCloseTheSocket();
    void droppedSocketAndRejoin();
    void lostDatabaseListener();
    void leaveStopsDelivery();
    void joinErrors_data();
    void joinErrors();
    void tokenUpdates();
    void connectNeedsAnApiKey();
    void arrayFramesOfVersion2();

private:
    bool exec(const QString &sql)
    {
        QString error;
        const bool ok = m_backend.exec(withIds(sql), &error);
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok;
    }

    TestBackend m_backend;
    QString m_a1, m_a2, m_b1, m_stranger;
    QByteArray m_tokenA1, m_tokenA2, m_tokenB1;
};

void RealtimeFeedTest::initTestCase()
{
    const QString fixture = fixtureSql();
    QVERIFY(!fixture.isEmpty());
    // Small enough that a subscriber who reads nothing passes it within a few writes (about 50 MB
    // in unreadFramesCloseTheSocket), large enough for the large deletion's frames (2,500 of about
    // 1 kB each to one socket), which a loaded main thread may hand over in a single turn.
    m_backend.setGatewaySetting(QStringLiteral("BRONTAVELA_MAX_FEED_QUEUED_BYTES"), QStringLiteral("8388608"));
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
    m_a1 = m_backend.createUser(QStringLiteral("a1@example.gr"));
    m_a2 = m_backend.createUser(QStringLiteral("a2@example.gr"));
    m_b1 = m_backend.createUser(QStringLiteral("b1@example.gr"));
    m_stranger = m_backend.createUser(QStringLiteral("stranger@example.gr")); // in no team
    QVERIFY(exec(QStringLiteral("insert into public.team_members (team_id, user_id, display_name) values "
                                "('%1', '%3', 'Άννα'), ('%1', '%4', 'Βασίλης'), ('%2', '%5', 'Γιάννης')")
                     .arg(kTeamA, kTeamB, m_a1, m_a2, m_b1)));
    m_tokenA1 = m_backend.userToken(m_a1);
    m_tokenA2 = m_backend.userToken(m_a2);
    m_tokenB1 = m_backend.userToken(m_b1);
}

void RealtimeFeedTest::cleanupTestCase()
{
    m_backend.stop();
}

void RealtimeFeedTest::joinReplyAndHeartbeat()
{
    FeedClient client;
    QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey()));
    const QString topic = QStringLiteral("realtime:business_status:") + kTeamA;
    const QString ref = client.join(topic, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenA1);
    const auto reply = client.reply(ref);
    QVERIFY(reply);
    QVERIFY(!reply->contains(QStringLiteral("join_ref")));
    const QJsonObject payload = reply->value(QStringLiteral("payload")).toObject();
    QCOMPARE(payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    const QJsonArray bindings = payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("postgres_changes")).toArray();
    QCOMPARE(bindings.size(), 1);
    const QJsonObject binding = bindings.first().toObject();
    QCOMPARE(binding.value(QStringLiteral("event")).toString(), QStringLiteral("*"));
    QCOMPARE(binding.value(QStringLiteral("schema")).toString(), QStringLiteral("public"));
    QCOMPARE(binding.value(QStringLiteral("table")).toString(), QStringLiteral("business_status"));
    QCOMPARE(binding.value(QStringLiteral("filter")).toString(), QStringLiteral("team_id=eq.") + kTeamA);
    QVERIFY(binding.value(QStringLiteral("id")).isDouble());

    const auto system = client.waitFor([&](const QJsonObject &f) { return f.value(QStringLiteral("event")).toString() == QLatin1String("system"); });
    QVERIFY(system);
    QCOMPARE(system->value(QStringLiteral("payload")).toObject().value(QStringLiteral("message")).toString(), QStringLiteral("Subscribed to PostgreSQL"));
    QCOMPARE(system->value(QStringLiteral("payload")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    QVERIFY(system->value(QStringLiteral("ref")).isNull());

    const QString beat = client.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
    const auto beatReply = client.reply(beat);
    QVERIFY(beatReply);
    QCOMPARE(beatReply->value(QStringLiteral("payload")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

    const QString stray = client.push(QStringLiteral("realtime:never-joined"), QStringLiteral("access_token"), {});
    const auto strayReply = client.reply(stray);
    QVERIFY(strayReply);
    QCOMPARE(strayReply->value(QStringLiteral("payload")).toObject().value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString(),
             QStringLiteral("unmatched topic"));
}

void RealtimeFeedTest::teamRowsReachOnlyTheirTeam()
{
    FeedClient a1, a2, b1;
    const QString topicA = QStringLiteral("realtime:business_status:") + kTeamA;
    const QString topicB = QStringLiteral("realtime:business_status:") + kTeamB;
    QVERIFY(a1.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(a2.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(b1.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(a1.reply(a1.join(topicA, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenA1)));
    QVERIFY(a2.reply(a2.join(topicA, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenA2)));
    QVERIFY(b1.reply(b1.join(topicB, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamB, m_tokenB1)));
    // A team B member who asks for team A's rows still sees none of them.
    FeedClient snoop;
    QVERIFY(snoop.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(snoop.reply(snoop.join(topicA, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenB1)));

    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id, status, notes, deal_value, callback_date) "
                                "values ('biz-1', '%1', 'open', 'πρώτη', 1500.50, '2026-12-20')").arg(kTeamA)));
    QVERIFY(exec(QStringLiteral("update public.business_status set status = 'client', notes = null where business_id = 'biz-1' and team_id = '%1'").arg(kTeamA)));
    // Barrier: a team B row after the team A rows.
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id) values ('biz-2', '%1')").arg(kTeamB)));

    const auto inserted = a1.change(topicA, QStringLiteral("status"), QStringLiteral("open"));
    QVERIFY(inserted);
    const QJsonObject data = inserted->value(QStringLiteral("data")).toObject();
    QCOMPARE(data.value(QStringLiteral("type")).toString(), QStringLiteral("INSERT"));
    QCOMPARE(data.value(QStringLiteral("schema")).toString(), QStringLiteral("public"));
    QCOMPARE(data.value(QStringLiteral("table")).toString(), QStringLiteral("business_status"));
    QVERIFY(!data.contains(QStringLiteral("old_record")));
    QVERIFY(data.value(QStringLiteral("commit_timestamp")).toString().endsWith(QLatin1Char('Z')));
    QVERIFY(data.value(QStringLiteral("errors")).isNull());
    QCOMPARE(inserted->value(QStringLiteral("ids")).toArray().size(), 1);
    const QJsonObject record = data.value(QStringLiteral("record")).toObject();
    QCOMPARE(record.value(QStringLiteral("business_id")).toString(), id(QStringLiteral("biz-1")));
    QCOMPARE(record.value(QStringLiteral("notes")).toString(), QStringLiteral("πρώτη"));
    QCOMPARE(record.value(QStringLiteral("hidden")), QJsonValue(false));   // booleans stay JSON
    QCOMPARE(record.value(QStringLiteral("deal_value")).toDouble(), 1500.5); // numbers stay JSON
    QCOMPARE(record.value(QStringLiteral("callback_date")).toString(), QStringLiteral("2026-12-20"));
    QVERIFY(record.value(QStringLiteral("updated_at")).toString().contains(QLatin1Char(' ')));
    QVERIFY(record.value(QStringLiteral("appointment_at")).isNull());
    QCOMPARE(record.size(), data.value(QStringLiteral("columns")).toArray().size()); // the whole row
    bool typed = false;
    for (const QJsonValue &c : data.value(QStringLiteral("columns")).toArray())
        typed |= c.toObject() == QJsonObject{{QStringLiteral("name"), QStringLiteral("deal_value")}, {QStringLiteral("type"), QStringLiteral("numeric")}};
    QVERIFY(typed);

    const auto updated = a2.change(topicA, QStringLiteral("status"), QStringLiteral("client"));
    QVERIFY(updated);
    const QJsonObject updateData = updated->value(QStringLiteral("data")).toObject();
    QCOMPARE(updateData.value(QStringLiteral("type")).toString(), QStringLiteral("UPDATE"));
    QVERIFY(updateData.value(QStringLiteral("record")).toObject().value(QStringLiteral("notes")).isNull());
    QCOMPARE(updateData.value(QStringLiteral("old_record")).toObject(),
             (QJsonObject{{QStringLiteral("business_id"), id(QStringLiteral("biz-1"))}, {QStringLiteral("team_id"), kTeamA}}));

    // Frames arrive in change order, so a later row of one's own team proves the earlier foreign
    // row was withheld, not merely late.
    QVERIFY(b1.change(topicB, QStringLiteral("business_id"), QStringLiteral("biz-2")));
    QVERIFY(!hasRow(b1.changes(topicB), QStringLiteral("business_id"), QStringLiteral("biz-1")));
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id) values ('biz-3', '%1')").arg(kTeamA)));
    QVERIFY(a1.change(topicA, QStringLiteral("business_id"), QStringLiteral("biz-3")));
    QVERIFY(!hasRow(a1.changes(topicA), QStringLiteral("business_id"), QStringLiteral("biz-2")));

    // The snooper gets nothing; a later row of its own team on another channel proves delivery ran.
    QVERIFY(snoop.reply(snoop.join(topicB, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamB, m_tokenB1)));
    QVERIFY(exec(QStringLiteral("update public.business_status set status = 'rejected' where business_id = 'biz-2'")));
    QVERIFY(snoop.change(topicB, QStringLiteral("status"), QStringLiteral("rejected")));
    QVERIFY(snoop.changes(topicA).isEmpty());
}

void RealtimeFeedTest::notificationsReachOnlyTheirUser()
{
    FeedClient a1, a2;
    const QString topic1 = QStringLiteral("realtime:notifications:") + m_a1;
    const QString topic2 = QStringLiteral("realtime:notifications:") + m_a2;
    QVERIFY(a1.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(a2.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(a1.reply(a1.join(topic1, QStringLiteral("notifications"), QStringLiteral("user_id=eq.") + m_a1, m_tokenA1)));
    QVERIFY(a2.reply(a2.join(topic2, QStringLiteral("notifications"), QStringLiteral("user_id=eq.") + m_a2, m_tokenA2)));
    // a2 also listens to everything on the table: row security still keeps a1's rows away.
    const QString all = QStringLiteral("realtime:all-notifications");
    QVERIFY(a2.reply(a2.join(all, QStringLiteral("notifications"), QString(), m_tokenA2)));

    QVERIFY(exec(QStringLiteral("insert into public.notifications (user_id, business_id) values ('%1', 'for-a1')").arg(m_a1)));
    QVERIFY(exec(QStringLiteral("insert into public.notifications (user_id, business_id) values ('%1', 'for-a2')").arg(m_a2)));

    const auto mine = a1.change(topic1, QStringLiteral("business_id"), QStringLiteral("for-a1"));
    QVERIFY(mine);
    QCOMPARE(mine->value(QStringLiteral("data")).toObject().value(QStringLiteral("record")).toObject().value(QStringLiteral("user_id")).toString(),
             m_a1);
    QVERIFY(a2.change(topic2, QStringLiteral("business_id"), QStringLiteral("for-a2")));
    QVERIFY(a2.change(all, QStringLiteral("business_id"), QStringLiteral("for-a2")));
    QVERIFY(!hasRow(a2.changes(topic2), QStringLiteral("business_id"), QStringLiteral("for-a1")));
    QVERIFY(!hasRow(a2.changes(all), QStringLiteral("business_id"), QStringLiteral("for-a1")));
}

void RealtimeFeedTest::filterOperators_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected"); // business ids delivered, in order
    QTest::newRow("eq") << "status=eq.client" << QStringList{QStringLiteral("f-2")};
    QTest::newRow("neq") << "status=neq.client" << QStringList{QStringLiteral("f-1"), QStringLiteral("f-3")};
    QTest::newRow("lt numeric, not text order") << "deal_value=lt.100" << QStringList{QStringLiteral("f-1")};
    QTest::newRow("gte") << "deal_value=gte.100" << QStringList{QStringLiteral("f-2"), QStringLiteral("f-3")};
    QTest::newRow("lte date") << "callback_date=lte.2026-12-01" << QStringList{QStringLiteral("f-1"), QStringLiteral("f-2")};
    QTest::newRow("gt") << "deal_value=gt.1000" << QStringList();
    QTest::newRow("in") << "status=in.(open,rejected)" << QStringList{QStringLiteral("f-1"), QStringLiteral("f-3")};
}

void RealtimeFeedTest::filterOperators()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    FeedClient client;
    QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey()));
    const QString topic = QStringLiteral("realtime:filters");
    QVERIFY(client.reply(client.join(topic, QStringLiteral("business_status"), filter, m_tokenA1, QStringLiteral("INSERT"))));
    const QString barrier = QStringLiteral("realtime:barrier");
    QVERIFY(client.reply(client.join(barrier, QStringLiteral("notifications"), QStringLiteral("user_id=eq.") + m_a1, m_tokenA1)));
    QVERIFY(exec(QStringLiteral("delete from public.business_status where business_id in ('f-1', 'f-2', 'f-3', 'f-4')")));
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id, status, deal_value, callback_date) values "
                                "('f-1', '%1', 'open', 99.5, '2026-11-30'), ('f-2', '%1', 'client', 100, '2026-12-01'), "
                                "('f-3', '%1', 'rejected', 250, '2026-12-02'), ('f-4', '%2', 'open', 5, '2026-11-01')")
                     .arg(kTeamA, kTeamB)));
    QVERIFY(exec(QStringLiteral("insert into public.notifications (user_id, business_id) values ('%1', '%2')").arg(m_a1, id(QStringLiteral("tag-") + tag))));
    QVERIFY(client.change(barrier, QStringLiteral("business_id"), QStringLiteral("tag-") + tag));
    QStringList delivered;
    for (const QJsonObject &data : client.changes(topic))
        delivered << data.value(QStringLiteral("record")).toObject().value(QStringLiteral("business_id")).toString();
    for (QString &label : expected)
        label = id(label);
    QCOMPARE(delivered, expected);
}

// Subscribers who share a user (several windows, tokens of different times) are decided together;
// each still gets exactly the rows its own filter passes, another member's grants stay theirs, and
// a subscriber without rights gets nothing and takes nothing from the others.
void RealtimeFeedTest::sameUserOnManySockets()
{
    const QByteArray laterToken = m_backend.userToken(m_a1, 7200);
    struct Listener {
        QString filter;
        QByteArray token;
        QStringList expected;
    };
    // Anonymous listeners may not read the table at all: their failing checks must not cost the
    // others their rows, wherever they come in the order.
    const QByteArray anonymous = m_backend.anonKey();
    const QList<Listener> listeners{{QString(), anonymous, {}},
                                    {QStringLiteral("status=eq.client"), m_tokenA1, {QStringLiteral("f-2")}},
                                    {QStringLiteral("status=eq.open"), laterToken, {QStringLiteral("f-1")}},
                                    {QStringLiteral("status=in.(open,rejected)"), m_tokenA1, {QStringLiteral("f-1"), QStringLiteral("f-3")}},
                                    {QString(), laterToken, {QStringLiteral("f-1"), QStringLiteral("f-2"), QStringLiteral("f-3")}},
                                    {QStringLiteral("status=eq.client"), m_tokenA2, {QStringLiteral("f-2")}},
                                    {QString(), m_tokenB1, {QStringLiteral("f-4")}},
                                    {QStringLiteral("status=eq.open"), anonymous, {}}};
    std::vector<std::unique_ptr<FeedClient>> clients;
    const QString topic = QStringLiteral("realtime:windows");
    const QString barrier = QStringLiteral("realtime:barrier");
    for (const Listener &listener : listeners) {
        auto client = std::make_unique<FeedClient>();
        QVERIFY(client->open(m_backend.baseUrl(), m_backend.anonKey()));
        QVERIFY(client->reply(client->join(topic, QStringLiteral("business_status"), listener.filter, listener.token, QStringLiteral("INSERT"))));
        QVERIFY(client->reply(client->join(barrier, QStringLiteral("business_status"), QStringLiteral("status=eq.rejected"), m_tokenB1,
                                           QStringLiteral("UPDATE"))));
        clients.push_back(std::move(client));
    }
    QVERIFY(exec(QStringLiteral("delete from public.business_status where business_id in ('f-1', 'f-2', 'f-3', 'f-4')")));
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id, status) values "
                                "('f-1', '%1', 'open'), ('f-2', '%1', 'client'), ('f-3', '%1', 'rejected'), ('f-4', '%2', 'open')")
                     .arg(kTeamA, kTeamB)));
    QVERIFY(exec(QStringLiteral("update public.business_status set status = 'rejected' where business_id = 'f-4'")));
    for (size_t i = 0; i < clients.size(); ++i) {
        QVERIFY(clients[i]->change(barrier, QStringLiteral("business_id"), QStringLiteral("f-4")));
        QStringList delivered;
        for (const QJsonObject &data : clients[i]->changes(topic))
            delivered << data.value(QStringLiteral("record")).toObject().value(QStringLiteral("business_id")).toString();
        QStringList expected = listeners[int(i)].expected;
        for (QString &label : expected)
            label = id(label);
        QCOMPARE(delivered, expected);
    }
}

void RealtimeFeedTest::deletesCarryOnlyTheKey()
{
    FeedClient a1;
    const QString topic = QStringLiteral("realtime:deletes");
    QVERIFY(a1.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id, notes) values ('gone', '%1', 'secret note')").arg(kTeamA)));
    QVERIFY(a1.reply(a1.join(topic, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenA1, QStringLiteral("DELETE"))));
    QVERIFY(exec(QStringLiteral("delete from public.business_status where business_id = 'gone'")));
    const auto removed = a1.change(topic, QStringLiteral("business_id"), QStringLiteral("gone"));
    QVERIFY(removed);
    const QJsonObject data = removed->value(QStringLiteral("data")).toObject();
    QCOMPARE(data.value(QStringLiteral("type")).toString(), QStringLiteral("DELETE"));
    QVERIFY(!data.contains(QStringLiteral("record")));
    QCOMPARE(data.value(QStringLiteral("old_record")).toObject(),
             (QJsonObject{{QStringLiteral("business_id"), id(QStringLiteral("gone"))}, {QStringLiteral("team_id"), kTeamA}}));
}

// A stranger's filters on the columns a delete does not carry decide nothing: every such binding
// gets every delete, with the key only, so which ones matched says nothing of the deleted rows'
// notes, values or statuses. Filters on the key still decide, and keep other teams' deletes
// from a team's own channel.
void RealtimeFeedTest::deletesTellNothingBeyondTheKey()
{
    const QByteArray strangerToken = m_backend.userToken(m_stranger);
    const QStringList guesses{QStringLiteral("notes=gte.S"), QStringLiteral("deal_value=gt.10000"), QStringLiteral("status=eq.client"),
                              QStringLiteral("notes=eq.guess")};
    const QString teamB = QStringLiteral("team_id=eq.") + kTeamB;
    const QString teamA = QStringLiteral("team_id=eq.") + kTeamA;
    QJsonArray bindings{binding(QStringLiteral("DELETE"), QStringLiteral("business_status"))};
    for (const QString &filter : guesses + QStringList{teamB, teamA})
        bindings.append(binding(QStringLiteral("DELETE"), QStringLiteral("business_status"), filter));
    FeedClient stranger, a1;
    const QString topic = QStringLiteral("realtime:guessing");
    QVERIFY(stranger.open(m_backend.baseUrl(), m_backend.anonKey()));
    const auto reply = stranger.reply(stranger.joinBindings(topic, bindings, strangerToken));
    QVERIFY(reply);
    const QHash<QString, qint64> ids = idsByFilter(*reply);
    QCOMPARE(ids.size(), bindings.size());
    const QString own = QStringLiteral("realtime:own-team");
    QVERIFY(a1.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(a1.reply(a1.join(own, QStringLiteral("business_status"), teamA, m_tokenA1)));

    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id, status, notes, deal_value) values "
                                "('biz-del1', '%1', 'client', 'Secret plan', 50000), ('biz-del2', '%1', 'open', 'A plain note', 10), "
                                "('biz-del3', '%1', 'rejected', 'guess', null), ('biz-dela', '%2', 'client', 'Secret too', 90000)")
                     .arg(kTeamB, kTeamA)));
    QVERIFY(exec(QStringLiteral("delete from public.business_status where business_id in ('biz-del1', 'biz-del2', 'biz-del3') and team_id = '%1'")
                     .arg(kTeamB)));
    QVERIFY(exec(QStringLiteral("delete from public.business_status where business_id = 'biz-dela'")));

    QList<qint64> allButA = ids.values();
    allButA.removeOne(ids.value(teamA));
    std::sort(allButA.begin(), allButA.end());
    QList<qint64> allButB = ids.values();
    allButB.removeOne(ids.value(teamB));
    std::sort(allButB.begin(), allButB.end());
    const QJsonObject keyOnly{{QStringLiteral("business_id"), QString()}, {QStringLiteral("team_id"), QString()}};
    for (const QString &label : {QStringLiteral("biz-del1"), QStringLiteral("biz-del2"), QStringLiteral("biz-del3"), QStringLiteral("biz-dela")}) {
        const auto removed = stranger.change(topic, QStringLiteral("business_id"), label);
        QVERIFY2(removed, qPrintable(label));
        const QJsonObject data = removed->value(QStringLiteral("data")).toObject();
        QCOMPARE(data.value(QStringLiteral("type")).toString(), QStringLiteral("DELETE"));
        const QJsonObject old = data.value(QStringLiteral("old_record")).toObject();
        QCOMPARE(old.keys(), keyOnly.keys());
        QCOMPARE(sortedIds(*removed), label == QLatin1String("biz-dela") ? allButB : allButA);
    }
    // The team's own channel: its own delete, none of team B's.
    QVERIFY(a1.change(own, QStringLiteral("business_id"), QStringLiteral("biz-dela")));
    for (const QString &label : {QStringLiteral("biz-del1"), QStringLiteral("biz-del2"), QStringLiteral("biz-del3")})
        QVERIFY(!hasRow(a1.changes(own), QStringLiteral("business_id"), label));
}

// A team deleted with its thousands of rows: each delete reaches the team's own channel and the
// unfiltered one, none reaches another team's, and that team's next change still arrives.
void RealtimeFeedTest::largeDeletionReachesOnlyItsTeam()
{
    const QString teamC = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
    constexpr int rows = 2500; // more than the feed decides at once
    QVERIFY(exec(QStringLiteral("insert into public.businesses (id, name, category_id, area_id, lat, lng) "
                                "select ('00000000-0000-4000-8001-' || lpad(n::text, 12, '0'))::uuid, 'Μαζική ' || n, "
                                "'0c000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001', 37.98, 23.73 "
                                "from generate_series(1, %1) n").arg(rows)));
    QVERIFY(exec(QStringLiteral("insert into public.teams (id, name) values ('%1', 'Ομάδα Γ')").arg(teamC)));
    const QString c1 = m_backend.createUser(QStringLiteral("c1@example.gr"));
    QVERIFY(exec(QStringLiteral("insert into public.team_members (team_id, user_id, display_name) values ('%1', '%2', 'Δήμητρα')").arg(teamC, c1)));
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id, status) "
                                "select ('00000000-0000-4000-8001-' || lpad(n::text, 12, '0'))::uuid, '%1', 'open' from generate_series(1, %2) n")
                     .arg(teamC).arg(rows)));

    FeedClient own, everything, other;
    const QString topic = QStringLiteral("realtime:mass");
    QVERIFY(own.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(own.reply(own.join(topic, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + teamC, m_backend.userToken(c1),
                               QStringLiteral("DELETE"))));
    QVERIFY(everything.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(everything.reply(everything.join(topic, QStringLiteral("business_status"), QString(), m_backend.userToken(m_stranger),
                                             QStringLiteral("DELETE"))));
    QVERIFY(other.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(other.reply(other.join(topic, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenA1)));

    QVERIFY(exec(QStringLiteral("delete from public.teams where id = '%1'").arg(teamC)));
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id) values ('biz-aftermass', '%1')").arg(kTeamA)));
    QVERIFY(other.change(topic, QStringLiteral("business_id"), QStringLiteral("biz-aftermass")));
    QVERIFY(QTest::qWaitFor([&] { return own.changes(topic).size() >= rows && everything.changes(topic).size() >= rows; }, kWait));
    QCOMPARE(own.changes(topic).size(), rows);
    QCOMPARE(everything.changes(topic).size(), rows);
    for (const QJsonObject &data : other.changes(topic))
        QCOMPARE(data.value(QStringLiteral("record")).toObject().value(QStringLiteral("team_id")).toString(), kTeamA);
}

void RealtimeFeedTest::joinLimits_data()
{
    QTest::addColumn<int>("channels"); // joined one after another on one socket
    QTest::addColumn<int>("bindings"); // in each join
    QTest::addColumn<QString>("lastReply"); // the reply to the last join: ok, or the start of its reason
    QTest::newRow("as many channels as allowed") << 100 << 1 << "ok";
    QTest::newRow("one channel too many") << 101 << 1 << "ChannelRateLimitReached: ";
    QTest::newRow("as many bindings as allowed") << 1 << 100 << "ok";
    QTest::newRow("one binding too many") << 1 << 101 << "InvalidJoinPayload: ";
    QTest::newRow("thousands of bindings") << 1 << 2000 << "InvalidJoinPayload: ";
}

void RealtimeFeedTest::joinLimits()
{
    QFETCH(int, channels);
    QFETCH(int, bindings);
    QFETCH(QString, lastReply);
    FeedClient client;
    QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey()));
    QJsonArray asked;
    for (int i = 0; i < bindings; ++i)
        asked.append(binding(QStringLiteral("INSERT"), QStringLiteral("business_status"), QStringLiteral("status=eq.s%1").arg(i)));
    QString ref;
    for (int i = 0; i < channels; ++i)
        ref = client.joinBindings(QStringLiteral("realtime:limit-%1").arg(i), asked, m_tokenA1);
    const auto reply = client.reply(ref);
    QVERIFY(reply);
    const QJsonObject payload = reply->value(QStringLiteral("payload")).toObject();
    if (lastReply == QLatin1String("ok")) {
        QCOMPARE(payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    } else {
        QCOMPARE(payload.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QVERIFY2(payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString().startsWith(lastReply),
                 qPrintable(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    }
    if (channels > 1) {
        // A channel already joined may be joined again (it replaces itself), even at the limit.
        const auto again = client.reply(client.joinBindings(QStringLiteral("realtime:limit-0"), asked, m_tokenA1));
        QVERIFY(again);
        QCOMPARE(again->value(QStringLiteral("payload")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    }
    // Another socket is not held back by this one's channels.
    FeedClient other;
    QVERIFY(other.open(m_backend.baseUrl(), m_backend.anonKey()));
    const auto joined = other.reply(other.join(QStringLiteral("realtime:limit-0"), QStringLiteral("business_status"), QString(), m_tokenA2));
    QVERIFY(joined);
    QCOMPARE(joined->value(QStringLiteral("payload")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
}

void RealtimeFeedTest::oversizedMessageClosesTheSocket()
{
    FeedClient big, other;
    QVERIFY(big.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(other.open(m_backend.baseUrl(), m_backend.anonKey()));
    // A heartbeat whose payload alone is past the gateway's bound of a message.
    const QString padding(2 * 1024 * 1024, QLatin1Char('x'));
    big.send(QStringLiteral("{\"topic\":\"phoenix\",\"event\":\"heartbeat\",\"payload\":{\"pad\":\"%1\"},\"ref\":\"1\"}").arg(padding));
    QVERIFY(QTest::qWaitFor([&] { return !big.connected(); }, kWait));
    QCOMPARE(big.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    QVERIFY(other.reply(other.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {})));
}

// A subscriber that never reads is closed once the frames it left unread pass the bound, and
// the others go on receiving.
void RealtimeFeedTest::unreadFramesCloseTheSocket()
{
    SilentClient silent;
    QVERIFY(silent.open(m_backend.baseUrl(), m_backend.anonKey()));
    const QByteArray join = QJsonDocument(QJsonObject{{QStringLiteral("config"), QJsonObject{{QStringLiteral("postgres_changes"),
                                                         QJsonArray{binding(QStringLiteral("INSERT"), QStringLiteral("business_status"))}}}},
                                                     {QStringLiteral("access_token"), QString::fromLatin1(m_tokenA1)}})
                                .toJson(QJsonDocument::Compact);
    for (int i = 0; i < 100; ++i)
        (void)silent.send("{\"topic\":\"realtime:silent-" + QByteArray::number(i) + "\",\"event\":\"phx_join\",\"payload\":" + join + ",\"ref\":\""
                    + QByteArray::number(i + 1) + "\"}");
    FeedClient witness;
    const QString topic = QStringLiteral("realtime:witness");
    QVERIFY(witness.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(witness.reply(witness.join(topic, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenA1,
                                       QStringLiteral("INSERT"))));
    // Each row goes to the silent socket's hundred channels with about 8 kB of notes: 64 rows are about
    // 50 MB, far past the bound and whatever the kernel's buffers take.
    QVERIFY(exec(QStringLiteral("insert into public.businesses (id, name, category_id, area_id, lat, lng) "
                                "select ('00000000-0000-4000-8002-' || lpad(n::text, 12, '0'))::uuid, 'Σιωπηλή ' || n, "
                                "'0c000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001', 37.98, 23.73 "
                                "from generate_series(1, 64) n")));
    const QString note(3900, QLatin1Char('n')); // twice, as the note and the appointment's note
    for (int batch = 0; batch < 8; ++batch) {
        QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id, notes, appointment_note) "
                                    "select ('00000000-0000-4000-8002-' || lpad(n::text, 12, '0'))::uuid, '%1', '%2', '%2' "
                                    "from generate_series(%3, %4) n").arg(kTeamA, note).arg(batch * 8 + 1).arg(batch * 8 + 8)));
        QVERIFY(QTest::qWaitFor([&] { return witness.changes(topic).size() >= 8 * (batch + 1); }, kWait));
    }
    QVERIFY(silent.closedOnceRead());
    // The others go on as before.
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id) values ('biz-aftersilent', '%1')").arg(kTeamA)));
    QVERIFY(witness.change(topic, QStringLiteral("business_id"), QStringLiteral("biz-aftersilent")));
}

void RealtimeFeedTest::droppedSocketAndRejoin()
{
    FeedClient a1;
    const QString topic = QStringLiteral("realtime:business_status:") + kTeamA;
    const QString filter = QStringLiteral("team_id=eq.") + kTeamA;
    QVERIFY(a1.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(a1.reply(a1.join(topic, QStringLiteral("business_status"), filter, m_tokenA1)));
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id) values ('rejoin', '%1')").arg(kTeamA)));
    QVERIFY(a1.change(topic, QStringLiteral("business_id"), QStringLiteral("rejoin")));

    a1.drop();
    QVERIFY(!a1.connected());
    // Changes while the client is away go nowhere, and the server copes with the dead socket.
    QVERIFY(exec(QStringLiteral("update public.business_status set status = 'client' where business_id = 'rejoin'")));

    QVERIFY(a1.open(m_backend.baseUrl(), m_backend.anonKey()));
    const auto reply = a1.reply(a1.join(topic, QStringLiteral("business_status"), filter, m_tokenA1));
    QVERIFY(reply);
    QCOMPARE(reply->value(QStringLiteral("payload")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    QVERIFY(exec(QStringLiteral("update public.business_status set status = 'rejected' where business_id = 'rejoin'")));
    QVERIFY(a1.change(topic, QStringLiteral("status"), QStringLiteral("rejected")));
    QVERIFY(!hasRow(a1.changes(topic), QStringLiteral("status"), QStringLiteral("client")));
}

void RealtimeFeedTest::lostDatabaseListener()
{
    FeedClient a1;
    const QString topic = QStringLiteral("realtime:business_status:") + kTeamA;
    QVERIFY(a1.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(a1.reply(a1.join(topic, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenA1)));
    // The database ends the gateway's listening connection; changes made meanwhile are not lost.
    QCOMPARE(m_backend.value(QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity "
                                            "where application_name = 'brontavela-gateway-feed'")),
             QByteArray("1"));
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id) values ('biz-relisten', '%1')").arg(kTeamA)));
    QVERIFY(a1.change(topic, QStringLiteral("business_id"), QStringLiteral("biz-relisten")));
    QVERIFY(exec(QStringLiteral("update public.business_status set status = 'client' where business_id = 'biz-relisten'")));
    QVERIFY(a1.change(topic, QStringLiteral("status"), QStringLiteral("client")));
}

void RealtimeFeedTest::leaveStopsDelivery()
{
    FeedClient a1;
    const QString topic = QStringLiteral("realtime:leaving");
    const QString stays = QStringLiteral("realtime:staying");
    QVERIFY(a1.open(m_backend.baseUrl(), m_backend.anonKey()));
    const QString joinRef = a1.join(topic, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenA1);
    QVERIFY(a1.reply(joinRef));
    QVERIFY(a1.reply(a1.join(stays, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenA1)));
    const QString leaveRef = a1.push(topic, QStringLiteral("phx_leave"), {}, joinRef);
    const auto left = a1.reply(leaveRef);
    QVERIFY(left);
    QCOMPARE(left->value(QStringLiteral("payload")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    const auto closed = a1.waitFor([&](const QJsonObject &f) {
        return f.value(QStringLiteral("event")).toString() == QLatin1String("phx_close") && f.value(QStringLiteral("topic")).toString() == topic;
    });
    QVERIFY(closed);
    QCOMPARE(closed->value(QStringLiteral("ref")).toString(), joinRef);
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id) values ('after-leave', '%1')").arg(kTeamA)));
    QVERIFY(a1.change(stays, QStringLiteral("business_id"), QStringLiteral("after-leave")));
    QVERIFY(a1.changes(topic).isEmpty());
}

void RealtimeFeedTest::joinErrors_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("token"); // good | expired | forged | login role
    QTest::addColumn<QString>("replyStatus");
    QTest::addColumn<QString>("systemPart"); // expected in the system message, empty: no system error
    QTest::newRow("expired token") << "business_status" << "" << "expired" << "error" << "";
    QTest::newRow("foreign signature") << "business_status" << "" << "forged" << "error" << "";
    QTest::newRow("signed token naming the login role") << "business_status" << "" << "login role" << "error" << "";
    QTest::newRow("table not in the feed") << "unwatched" << "" << "good" << "ok" << "Unable to subscribe to changes";
    QTest::newRow("unknown filter column") << "business_status" << "colour=eq.red" << "good" << "ok" << "Unable to subscribe to changes";
    QTest::newRow("bad operator") << "business_status" << "status=like.x" << "good" << "ok" << "Error parsing `filter` params";
}

void RealtimeFeedTest::joinErrors()
{
    QFETCH(QString, table);
    QFETCH(QString, filter);
    QFETCH(QString, token);
    QFETCH(QString, replyStatus);
    QFETCH(QString, systemPart);
    QByteArray jwt = m_tokenA1;
    if (token == QLatin1String("expired"))
        jwt = m_backend.userToken(m_a1, -60);
    else if (token == QLatin1String("login role"))
        jwt = m_backend.userToken(m_a1, 3600, {{QStringLiteral("role"), QStringLiteral("authenticator")}});
    else if (token == QLatin1String("forged"))
        jwt = gateway::signHs256(QJsonObject{{QStringLiteral("sub"), m_a1}, {QStringLiteral("role"), QStringLiteral("service_role")},
                                             {QStringLiteral("exp"), qint64(4102444800)}},
                                 "not-the-secret");
    FeedClient client;
    QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey()));
    const auto reply = client.reply(client.join(QStringLiteral("realtime:errors"), table, filter, jwt));
    QVERIFY(reply);
    const QJsonObject payload = reply->value(QStringLiteral("payload")).toObject();
    QCOMPARE(payload.value(QStringLiteral("status")).toString(), replyStatus);
    if (replyStatus == QLatin1String("error"))
        QVERIFY(payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString().startsWith(QLatin1String("InvalidJWTToken: ")));
    if (!systemPart.isEmpty()) {
        const auto system = client.waitFor([](const QJsonObject &f) { return f.value(QStringLiteral("event")).toString() == QLatin1String("system"); });
        QVERIFY(system);
        QCOMPARE(system->value(QStringLiteral("payload")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QVERIFY(system->value(QStringLiteral("payload")).toObject().value(QStringLiteral("message")).toString().contains(systemPart));
    }
}

void RealtimeFeedTest::tokenUpdates()
{
    FeedClient client;
    const QString topic = QStringLiteral("realtime:tokens");
    QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey()));
    // Joined with the anon key: row security shows it nothing of team A.
    const QString joinRef = client.join(topic, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_backend.anonKey());
    QVERIFY(client.reply(joinRef));
    FeedClient witness; // sees tok-1, so its delivery to everyone is over before the token changes
    QVERIFY(witness.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(witness.reply(witness.join(topic, QStringLiteral("business_status"), QStringLiteral("team_id=eq.") + kTeamA, m_tokenA2)));
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id) values ('tok-1', '%1')").arg(kTeamA)));
    QVERIFY(witness.change(topic, QStringLiteral("business_id"), QStringLiteral("tok-1")));
    // After signing in, the same channel sees the team's rows.
    client.push(topic, QStringLiteral("access_token"), {{QStringLiteral("access_token"), QString::fromLatin1(m_tokenA1)}}, joinRef);
    const QString beat = client.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
    QVERIFY(client.reply(beat)); // the token frame was handled before the heartbeat
    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id) values ('tok-2', '%1')").arg(kTeamA)));
    QVERIFY(client.change(topic, QStringLiteral("business_id"), QStringLiteral("tok-2")));
    QVERIFY(!hasRow(client.changes(topic), QStringLiteral("business_id"), QStringLiteral("tok-1")));

    // A bad token ends the channel.
    client.push(topic, QStringLiteral("access_token"), {{QStringLiteral("access_token"), QStringLiteral("not-a-jwt")}}, joinRef);
    const auto closed = client.waitFor([&](const QJsonObject &f) {
        return f.value(QStringLiteral("event")).toString() == QLatin1String("phx_close") && f.value(QStringLiteral("topic")).toString() == topic;
    });
    QVERIFY(closed);
    QCOMPARE(closed->value(QStringLiteral("ref")).toString(), joinRef);
}

void RealtimeFeedTest::connectNeedsAnApiKey()
{
    FeedClient client;
    client.open(m_backend.baseUrl(), QByteArray("wrong-key"));
    QVERIFY(QTest::qWaitFor([&] { return !client.connected(); }, kWait));
    QCOMPARE(client.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // A plain request to the socket's address is refused instead of left hanging.
    const HttpAnswer plain = httpRequest("GET", QUrl(m_backend.baseUrl().toString() + QStringLiteral("/realtime/v1/websocket?vsn=1.0.0")));
    QCOMPARE(plain.status, 400);
    // The right key stays connected and answers.
    QVERIFY(client.open(m_backend.baseUrl(), m_backend.anonKey()));
    QVERIFY(client.reply(client.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {})));
}

void RealtimeFeedTest::arrayFramesOfVersion2()
{
    // Protocol 2.0.0 sends [join_ref, ref, topic, event, payload]; server frames of a channel
    // carry its join ref, so clients can drop frames of an earlier join.
    QWebSocket socket;
    QList<QJsonArray> frames;
    connect(&socket, &QWebSocket::textMessageReceived, &socket,
            [&frames](const QString &text) { frames << QJsonDocument::fromJson(text.toUtf8()).array(); });
    QUrl url(m_backend.baseUrl());
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=%1&vsn=2.0.0").arg(QString::fromLatin1(m_backend.anonKey())));
    socket.open(url);
    QVERIFY(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kWait));
    auto frameWith = [&frames](const QJsonValue &ref, const QString &event) -> std::optional<QJsonArray> {
        std::optional<QJsonArray> found;
        (void)QTest::qWaitFor([&] {
            for (const QJsonArray &f : frames) {
                if (f.at(1) == ref && f.at(3).toString() == event)
                    found = f;
            }
            return found.has_value();
        }, kWait);
        return found;
    };
    const QString topic = QStringLiteral("realtime:v2");
    const QJsonObject join{{QStringLiteral("config"), QJsonObject{{QStringLiteral("postgres_changes"),
                                                                   QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("INSERT")},
                                                                                          {QStringLiteral("schema"), QStringLiteral("public")},
                                                                                          {QStringLiteral("table"), QStringLiteral("business_status")}}}}}},
                           {QStringLiteral("access_token"), QString::fromLatin1(m_tokenA1)}};
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonArray{QStringLiteral("7"), QStringLiteral("7"), topic, QStringLiteral("phx_join"), join})
                                                 .toJson(QJsonDocument::Compact)));
    const auto reply = frameWith(QStringLiteral("7"), QStringLiteral("phx_reply"));
    QVERIFY(reply);
    QCOMPARE(reply->at(0).toString(), QStringLiteral("7"));
    QCOMPARE(reply->at(2).toString(), topic);
    QCOMPARE(reply->at(4).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

    socket.sendTextMessage(QStringLiteral("[null,\"8\",\"phoenix\",\"heartbeat\",{}]"));
    const auto beat = frameWith(QStringLiteral("8"), QStringLiteral("phx_reply"));
    QVERIFY(beat);
    QVERIFY(beat->at(0).isNull());

    QVERIFY(exec(QStringLiteral("insert into public.business_status (business_id, team_id) values ('biz-v2', '%1')").arg(kTeamA)));
    const auto change = frameWith(QJsonValue(), QStringLiteral("postgres_changes"));
    QVERIFY(change);
    QCOMPARE(change->at(0).toString(), QStringLiteral("7"));
    QCOMPARE(change->at(4).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("record")).toObject()
                 .value(QStringLiteral("business_id")).toString(),
             id(QStringLiteral("biz-v2")));
    socket.close();
}

QTEST_GUILESS_MAIN(RealtimeFeedTest)
#include "tst_realtime_feed.moc"
