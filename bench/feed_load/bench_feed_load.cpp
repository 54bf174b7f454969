// The change feed under many listeners: N websocket subscribers of one team's status rows, one
// write at a time, and how long each change takes to reach every subscriber (p50 / p95 / worst),
// whether any subscriber missed a change or got one twice (each subscriber's own count), and what one change costs the gateway and its feed connection in
// processor time. Runs against a throw-away local backend, like the tests.
//
// With --delete-rows N another team with N status rows is deleted just before each round's first
// write: how long that write then waits behind the N deletes shows in its worst latency.
//
//   bench_feed_load [--subscribers 1,50,200,500] [--members 20] [--changes 10] [--interval-ms 1000]
//                   [--delete-rows 0] [--gateway <another gateway executable>]
#include "../percentile.h"
#include "test_backend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

const QString kTeam = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString kBusiness = QStringLiteral("00000000-0000-4000-8000-000000000001");

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Spins the event loop until `done` or `ms` pass.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// User plus system processor time of a process so far, in milliseconds.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Subscriber {
    std::unique_ptr<QWebSocket> socket;
    bool joined = false;
    QSet<QString> notes;  // the changes this subscriber received
    int duplicates = 0;   // deliveries of a change it had already received
};

struct Round {
    int subscribers = 0;
    int groups = 0;
    double p50 = 0, p95 = 0, worst = 0;
    qint64 lost = 0;       // changes a subscriber never received, summed over the subscribers
    qint64 duplicates = 0; // changes a subscriber received more than once
    int short_ = 0;        // subscribers that missed at least one change
    double gatewayCpuPerChange = 0, databaseCpuPerChange = 0;
};

class Bench {
public:
    Bench(TestBackend &backend, int members, int deleteRows) : m_backend(backend), m_members(members), m_deleteRows(deleteRows) {}

    bool prepare()
    {
        if (m_deleteRows > 0
            && !m_backend.exec(QStringLiteral("insert into public.businesses (id, name, category_id, area_id, lat, lng) "
                                              "select ('00000000-0000-4000-8003-' || lpad(n::text, 12, '0'))::uuid, 'Bench ' || n, "
                                              "'0c000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001', 37.98, 23.73 "
                                              "from generate_series(1, %1) n").arg(m_deleteRows)))
            return false;
        for (int i = 0; i < m_members; ++i) {
            const QString user = m_backend.createUser(QStringLiteral("bench.member%1@example.gr").arg(i));
            if (user.isEmpty())
                return false;
            if (!m_backend.exec(QStringLiteral("insert into public.team_members (team_id, user_id, display_name) values ('%1', '%2', 'Μέλος %3')")
                                    .arg(kTeam, user)
                                    .arg(i)))
                return false;
            m_tokens << m_backend.userToken(user, 24 * 3600);
        }
        return m_backend.exec(QStringLiteral("insert into public.business_status (business_id, team_id, notes) values ('%1', '%2', 'start')")
                                  .arg(kBusiness, kTeam));
    }

    Round run(int count, int changes, int intervalMs)
    {
        // The team to delete is filled before anyone listens: only its deletion is measured.
        const QString doomed = QStringLiteral("dddddddd-0000-4000-8000-%1").arg(count, 12, 10, QLatin1Char('0'));
        if (m_deleteRows > 0)
            m_backend.exec(QStringLiteral("insert into public.teams (id, name) values ('%1', 'Bench doomed'); "
                                          "insert into public.business_status (business_id, team_id) "
                                          "select ('00000000-0000-4000-8003-' || lpad(n::text, 12, '0'))::uuid, '%1' from generate_series(1, %2) n")
                               .arg(doomed).arg(m_deleteRows));
        Round round;
        round.subscribers = count;
        round.groups = std::min(count, m_members);
        std::vector<Subscriber> subscribers(static_cast<size_t>(count));
        QHash<QString, qint64> sentAt; // note -> nanoseconds
        std::vector<double> latencies;
        QElapsedTimer clock;
        clock.start();
        QUrl url(m_backend.baseUrl());
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/realtime/v1/websocket"));
        url.setQuery(QStringLiteral("apikey=%1&vsn=1.0.0").arg(QString::fromLatin1(m_backend.anonKey())));
        const QString topic = QStringLiteral("realtime:business_status:") + kTeam;
        for (int i = 0; i < count; ++i) {
            Subscriber &s = subscribers[size_t(i)];
            s.socket = std::make_unique<QWebSocket>();
            QObject::connect(s.socket.get(), &QWebSocket::textMessageReceived, [&, i](const QString &text) {
                Subscriber &me = subscribers[size_t(i)];
                if (text.contains(QLatin1String("Subscribed to PostgreSQL"))) {
                    me.joined = true;
                    return;
                }
                if (!text.contains(QLatin1String("\"postgres_changes\"")))
                    return;
                // The note names the write; a plain search keeps the bench's own cost small.
                const qsizetype at = text.indexOf(QLatin1String("\"notes\":\"bench-"));
                if (at < 0)
                    return;
                const qsizetype from = at + 9;
                const QString note = text.mid(from, text.indexOf(u'"', from) - from);
                const auto sent = sentAt.constFind(note);
                if (sent == sentAt.constEnd())
                    return;
                if (me.notes.contains(note)) {
                    ++me.duplicates;
                    return;
                }
                me.notes.insert(note);
                latencies.push_back(double(clock.nsecsElapsed() - *sent) / 1e6);
            });
        }
        // Clients come in batches, as they would over a morning, rather than all in one instant:
        // a handshake counts against the address's share of plain connections until it upgrades.
        constexpr int kBatch = 50;
        for (int first = 0; first < count; first += kBatch) {
            const int last = std::min(count, first + kBatch);
            for (int i = first; i < last; ++i)
                subscribers[size_t(i)].socket->open(url);
            if (!waitFor([&] { return std::all_of(subscribers.begin() + first, subscribers.begin() + last, [](const Subscriber &s) {
                                 return s.socket->state() == QAbstractSocket::ConnectedState; }); }, 30000)) {
                out() << "  not every subscriber connected" << Qt::endl;
                break;
            }
        }
        for (int i = 0; i < count; ++i) {
            const QJsonObject binding{{QStringLiteral("event"), QStringLiteral("*")}, {QStringLiteral("schema"), QStringLiteral("public")},
                                      {QStringLiteral("table"), QStringLiteral("business_status")},
                                      {QStringLiteral("filter"), QStringLiteral("team_id=eq.") + kTeam}};
            const QJsonObject join{{QStringLiteral("topic"), topic}, {QStringLiteral("event"), QStringLiteral("phx_join")},
                                   {QStringLiteral("ref"), QStringLiteral("1")},
                                   {QStringLiteral("payload"), QJsonObject{{QStringLiteral("config"), QJsonObject{{QStringLiteral("postgres_changes"), QJsonArray{binding}}}},
                                                                           {QStringLiteral("access_token"), QString::fromLatin1(m_tokens[i % m_members])}}}};
            subscribers[size_t(i)].socket->sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
        }
        if (!waitFor([&] { return std::all_of(subscribers.begin(), subscribers.end(), [](const Subscriber &s) { return s.joined; }); }, 60000))
            out() << "  not every subscriber joined" << Qt::endl;

        const QByteArray feedPid = m_backend.value(QStringLiteral(
            "select pid from pg_stat_activity where application_name = 'brontavela-gateway-feed-worker' "
            "union all select pid from pg_stat_activity where application_name = 'brontavela-gateway' and usename = 'authenticator' limit 1"));
        const double gatewayBefore = cpuMs(m_backend.gatewayPid());
        const double databaseBefore = cpuMs(feedPid.toLongLong());
        for (int k = 0; k < changes; ++k) {
            if (k == 0 && m_deleteRows > 0)
                m_backend.exec(QStringLiteral("delete from public.teams where id = '%1'").arg(doomed));
            const QString note = QStringLiteral("bench-%1-%2").arg(count).arg(k);
            sentAt.insert(note, clock.nsecsElapsed());
            m_backend.exec(QStringLiteral("update public.business_status set notes = '%1' where business_id = '%2' and team_id = '%3'")
                               .arg(note, kBusiness, kTeam));
            QElapsedTimer pause;
            pause.start();
            waitFor([&] { return pause.elapsed() >= intervalMs; }, intervalMs + 1000);
        }
        waitFor([&] { return std::all_of(subscribers.begin(), subscribers.end(), [&](const Subscriber &s) {
                    return s.notes.size() >= changes; }); }, 10000);
        round.gatewayCpuPerChange = (cpuMs(m_backend.gatewayPid()) - gatewayBefore) / changes;
        round.databaseCpuPerChange = (cpuMs(feedPid.toLongLong()) - databaseBefore) / changes;
        round.p50 = percentile(latencies, 0.50);
        round.p95 = percentile(latencies, 0.95);
        round.worst = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
        // Every subscriber on its own: a change delivered twice to one must not hide one lost at another.
        for (const Subscriber &s : subscribers) {
            const qint64 missed = changes - qint64(s.notes.size());
            round.lost += missed;
            round.duplicates += s.duplicates;
            round.short_ += missed > 0 ? 1 : 0;
        }
        for (Subscriber &s : subscribers)
            s.socket->close();
        waitFor([] { return false; }, 300);
        return round;
    }

private:
    TestBackend &m_backend;
    int m_members;
    int m_deleteRows;
    QList<QByteArray> m_tokens;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("subscribers"), QStringLiteral("Subscriber counts, comma-separated."),
                                         QStringLiteral("list"), QStringLiteral("1,50,200,500"));
    const QCommandLineOption membersOption(QStringLiteral("members"), QStringLiteral("Team members the subscribers sign in as."),
                                           QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption changesOption(QStringLiteral("changes"), QStringLiteral("Writes per round."), QStringLiteral("n"),
                                           QStringLiteral("10"));
    const QCommandLineOption intervalOption(QStringLiteral("interval-ms"), QStringLiteral("Pause between writes."), QStringLiteral("ms"),
                                            QStringLiteral("1000"));
    const QCommandLineOption deleteOption(QStringLiteral("delete-rows"), QStringLiteral("Rows of a team deleted before each round's first write."),
                                          QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption gatewayOption(QStringLiteral("gateway"), QStringLiteral("Another gateway executable."), QStringLiteral("path"));
    parser.addOptions({sizesOption, membersOption, changesOption, intervalOption, deleteOption, gatewayOption});
    parser.process(app);

    QFile fixture(QStringLiteral(BRONTAVELA_FEED_FIXTURE));
    if (!fixture.open(QIODevice::ReadOnly)) {
        out() << "no fixture at " << BRONTAVELA_FEED_FIXTURE << Qt::endl;
        return 2;
    }
    TestBackend backend;
    if (parser.isSet(gatewayOption))
        backend.setGatewayProgram(parser.value(gatewayOption));
    if (!backend.start(QString::fromUtf8(fixture.readAll()))) {
        out() << backend.errorString() << Qt::endl;
        return 2;
    }
    const int members = std::max(1, parser.value(membersOption).toInt());
    Bench bench(backend, members, std::max(0, parser.value(deleteOption).toInt()));
    if (!bench.prepare()) {
        out() << "cannot prepare the team" << Qt::endl;
        return 2;
    }
    const int changes = std::max(1, parser.value(changesOption).toInt());
    const int interval = std::max(0, parser.value(intervalOption).toInt());
    out() << "subscribers  groups  p50 ms  p95 ms  worst ms  lost (subscribers short)  twice  gateway cpu ms/change  feed db cpu ms/change" << Qt::endl;
    bool anyLost = false;
    for (const QString &size : parser.value(sizesOption).split(u',', Qt::SkipEmptyParts)) {
        const Round r = bench.run(size.toInt(), changes, interval);
        anyLost = anyLost || r.lost != 0 || r.duplicates != 0;
        out() << QStringLiteral("%1  %2  %3  %4  %5  %6 (%7)  %8  %9  %10")
                     .arg(r.subscribers, 11)
                     .arg(r.groups, 6)
                     .arg(r.p50, 6, 'f', 1)
                     .arg(r.p95, 6, 'f', 1)
                     .arg(r.worst, 8, 'f', 1)
                     .arg(r.lost, 4)
                     .arg(r.short_, 17)
                     .arg(r.duplicates, 5)
                     .arg(r.gatewayCpuPerChange, 21, 'f', 1)
                     .arg(r.databaseCpuPerChange, 21, 'f', 1)
              << Qt::endl;
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        out() << "load average: " << load.readAll().trimmed() << Qt::endl;
    backend.stop();
    return anyLost ? 3 : 0;
}
