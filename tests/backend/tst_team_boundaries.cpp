// What one user can do to a team that is not theirs, and what holds when many write at once:
// a team keeps an owner, registry decisions stay with the deciding team, checks and proposals
// need a team, bad ids are refused as the caller's error, calls logged in parallel batches all
// land, and parallel guesses of invitation codes stop at the limit. The actors are the team
// fixture's: team A's members, team B's seller, an administrator, and strangers without a team.
#include "http_probe.h"
#include "test_backend.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kTeamA = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kTeamB = QStringLiteral("bb000000-0000-0000-0000-000000000000");
const QString kCafeOne = QStringLiteral("e2000000-0000-0000-0000-000000000001");
const QString kBakeryTwo = QStringLiteral("e2000000-0000-0000-0000-000000000002");

// Two registry companies: Καφέ Ένα is linked to the first for everybody, Φούρνος Δύο has both as
// candidates; team A has a radar and a lead. Team C is a small team of its own for the owner's
// leaving, so the shared fixture's teams stay as they are.
const char kExtraFixture[] = R"SQL(
insert into public.gemi_companies (ar_gemi, afm, name, legal_type, is_active) values
  (100001, '800000001', 'ΚΑΦΕ ΕΝΑ ΙΚΕ', 'ΙΚΕ', true),
  (100002, '800000002', 'ΞΕΝΗ ΕΤΑΙΡΕΙΑ ΑΕ', 'ΑΕ', true);
insert into public.gemi_business_links (business_id, ar_gemi) values ('e2000000-0000-0000-0000-000000000001', 100001);
insert into public.gemi_link_suggestions (business_id, ar_gemi, score) values
  ('e2000000-0000-0000-0000-000000000002', 100001, 0.9), ('e2000000-0000-0000-0000-000000000002', 100002, 0.5);
insert into public.gemi_radars (id, team_id, name) values
  ('7a000000-0000-0000-0000-000000000001', 'aa000000-0000-0000-0000-000000000000', 'Radar A');
insert into public.gemi_leads (team_id, ar_gemi, radar_id) values
  ('aa000000-0000-0000-0000-000000000000', 100001, '7a000000-0000-0000-0000-000000000001');

insert into auth.users (id, email) values
  ('cc000000-0000-0000-0000-0000000000c1', 'owner.c@test'),
  ('cc000000-0000-0000-0000-0000000000c2', 'first.c@test'),
  ('cc000000-0000-0000-0000-0000000000c3', 'later.c@test'),
  ('cc000000-0000-0000-0000-0000000000d1', 'alone@test');
insert into public.teams (id, name) values
  ('cc000000-0000-0000-0000-000000000000', 'Team C'), ('dd000000-0000-0000-0000-000000000000', 'Team D');
insert into public.team_members (team_id, user_id, display_name, role, created_at) values
  ('cc000000-0000-0000-0000-000000000000', 'cc000000-0000-0000-0000-0000000000c1', 'Owner C', 'owner', now() - interval '9 days'),
  ('cc000000-0000-0000-0000-000000000000', 'cc000000-0000-0000-0000-0000000000c3', 'Later C', 'seller', now() - interval '2 days'),
  ('cc000000-0000-0000-0000-000000000000', 'cc000000-0000-0000-0000-0000000000c2', 'First C', 'seller', now() - interval '5 days'),
  ('dd000000-0000-0000-0000-000000000000', 'cc000000-0000-0000-0000-0000000000d1', 'Alone', 'owner', now());
)SQL";

QString readFile(const QString &name)
{
    QFile file(QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs the requests at the same time, each on a thread of its own, and gives their answers in order.
QList<HttpAnswer> inParallel(const QList<std::function<HttpAnswer()>> &requests)
{
    QList<HttpAnswer> answers(requests.size());
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < requests.size(); ++i)
        threads.emplace_back(QThread::create([&answers, &requests, i] { answers[i] = requests[i](); }));
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        thread->wait();
    return answers;
}

} // namespace

class TeamBoundariesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void ownerLeavingHandsTeamOver();
    void registryDecisionsStayWithTheTeam_data();
    void registryDecisionsStayWithTheTeam();
    void administratorDecidesForEverybody();
    void companyChecksPerTeam();
    void proposalsNeedATeam();
    void foreignIdsAreRefused_data();
    void foreignIdsAreRefused();
    void parallelCallBatchesAllLand();
    void parallelInvitationGuessesStopAtTheLimit();

private:
    QByteArray token(const QString &actor) const;
    HttpAnswer rpc(const QString &actor, const QString &name, const QByteArray &body = "{}") const;
    HttpAnswer check(const QString &actor, const QString &vat) const;
    QString linkedFor(const QString &actor, const QString &business) const;

    TestBackend m_backend;
    QString m_stranger;
};

void TeamBoundariesTest::initTestCase()
{
    const QString fixture = readFile(QStringLiteral("tst_team_fixture.sql"));
    QVERIFY(!fixture.isEmpty());
    QVERIFY2(m_backend.start(fixture + QString::fromUtf8(kExtraFixture)), qPrintable(m_backend.errorString()));
    // in no team: an account whose address was never confirmed
    m_stranger = m_backend.createUser(QStringLiteral("stranger@test"), false);
    QVERIFY(!m_stranger.isEmpty());
}

void TeamBoundariesTest::cleanupTestCase()
{
    m_backend.stop();
}

QByteArray TeamBoundariesTest::token(const QString &actor) const
{
    static const QHash<QString, QString> users = {
        {QStringLiteral("ownerA"), QStringLiteral("a0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("sellerA"), QStringLiteral("a0000000-0000-0000-0000-000000000002")},
        {QStringLiteral("seller2A"), QStringLiteral("a0000000-0000-0000-0000-000000000003")},
        {QStringLiteral("ownerB"), QStringLiteral("b0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("sellerB"), QStringLiteral("b0000000-0000-0000-0000-000000000002")},
        {QStringLiteral("admin"), QStringLiteral("c0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("ownerC"), QStringLiteral("cc000000-0000-0000-0000-0000000000c1")},
        {QStringLiteral("firstC"), QStringLiteral("cc000000-0000-0000-0000-0000000000c2")},
        {QStringLiteral("laterC"), QStringLiteral("cc000000-0000-0000-0000-0000000000c3")},
        {QStringLiteral("alone"), QStringLiteral("cc000000-0000-0000-0000-0000000000d1")},
    };
    const QString id = actor == QLatin1String("stranger") ? m_stranger : users.value(actor, actor);
    const QJsonObject claims = actor == QLatin1String("admin") ? QJsonObject{{"aal", "aal2"}} : QJsonObject();
    return m_backend.userToken(id, 3600, claims);
}

HttpAnswer TeamBoundariesTest::rpc(const QString &actor, const QString &name, const QByteArray &body) const
{
    const HeaderPairs headers{{"apikey", m_backend.anonKey()},
                              {"Authorization", "Bearer " + token(actor)},
                              {"Content-Type", "application/json"}};
    return httpRequest("POST", m_backend.restUrl(QStringLiteral("rpc/") + name), headers, body);
}

HttpAnswer TeamBoundariesTest::check(const QString &actor, const QString &vat) const
{
    QUrl url = m_backend.baseUrl();
    url.setPath(QStringLiteral("/licensing/v1/checks/vies"));
    url.setQuery(QStringLiteral("vat=") + vat);
    return httpRequest("GET", url, {{"Authorization", "Bearer " + token(actor)}});
}

// The registry number the actor's card shows for the business, or "none".
QString TeamBoundariesTest::linkedFor(const QString &actor, const QString &business) const
{
    const HttpAnswer answer = rpc(actor, "business_gemi", "{\"p_business\":\"" + business.toUtf8() + "\"}");
    if (answer.status != 200)
        return QStringLiteral("status %1").arg(answer.status);
    const QJsonValue number = QJsonDocument::fromJson("[" + answer.body + "]").array().at(0).toObject().value("ar_gemi");
    return number.isDouble() ? QString::number(number.toInteger()) : QStringLiteral("none");
}

// The owner who deletes the account leaves the team to the member who has been in it longest;
// that member can then run the team. A team with nobody else goes with the account.
void TeamBoundariesTest::ownerLeavingHandsTeamOver()
{
    QCOMPARE(rpc("firstC", "set_daily_call_goal", R"({"p_goal":30})").status, 403);
    QCOMPARE(rpc("ownerC", "delete_my_account", R"({"p_confirmation":"DELETE"})").status, 204);
    QCOMPARE(m_backend.value("select string_agg(display_name || ':' || role, ',' order by display_name) from public.team_members"
                             " where team_id = 'cc000000-0000-0000-0000-000000000000'"),
             QByteArray("First C:owner,Later C:seller"));
    QCOMPARE(rpc("firstC", "set_daily_call_goal", R"({"p_goal":30})").status, 204);
    QCOMPARE(rpc("firstC", "create_team_invite").status, 200);
    QCOMPARE(rpc("laterC", "set_daily_call_goal", R"({"p_goal":31})").status, 403);

    QCOMPARE(rpc("alone", "delete_my_account", R"({"p_confirmation":"DELETE"})").status, 204);
    QCOMPARE(m_backend.value("select count(*) from public.teams where id = 'dd000000-0000-0000-0000-000000000000'"),
             QByteArray("0"));
    // A team that has lost its owner some other way gets one by the same rule when the last
    // owner row goes, whoever removes it.
    QVERIFY(m_backend.exec("delete from public.team_members where user_id = 'cc000000-0000-0000-0000-0000000000c2'"));
    QCOMPARE(m_backend.value("select role from public.team_members where user_id = 'cc000000-0000-0000-0000-0000000000c3'"),
             QByteArray("owner"));
}

// A seller of team B, and a user with no team, decide about businesses team A works: team A's
// cards keep showing the shared company.
void TeamBoundariesTest::registryDecisionsStayWithTheTeam_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("business");
    QTest::addColumn<qint64>("company");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("actorSees");

    QTest::newRow("other team rejects the shared link") << "sellerB" << kCafeOne << qint64(100001) << false << 204 << "none";
    QTest::newRow("other team links it elsewhere") << "sellerB" << kCafeOne << qint64(100002) << true << 204 << "100002";
    QTest::newRow("other team confirms a candidate") << "sellerB" << kBakeryTwo << qint64(100002) << true << 204 << "100002";
    QTest::newRow("no team, no decision") << "stranger" << kCafeOne << qint64(100002) << true << 403 << "status 403";
}

void TeamBoundariesTest::registryDecisionsStayWithTheTeam()
{
    QFETCH(QString, actor);
    QFETCH(QString, business);
    QFETCH(qint64, company);
    QFETCH(bool, confirm);
    QFETCH(int, status);
    QFETCH(QString, actorSees);
    const QString before = linkedFor("sellerA", business);
    const QJsonObject params{{"p_business", business}, {"p_ar_gemi", company}, {"p_confirm", confirm}};
    QCOMPARE(rpc(actor, "gemi_link_decide", QJsonDocument(params).toJson(QJsonDocument::Compact)).status, status);
    QCOMPARE(linkedFor(actor, business), actorSees);
    QCOMPARE(linkedFor("sellerA", business), before);
    QCOMPARE(linkedFor("ownerA", business), before);
    QCOMPARE(m_backend.value("select string_agg(business_id || '=' || ar_gemi, ',') from public.gemi_business_links"),
             (kCafeOne + QStringLiteral("=100001")).toUtf8());
}

void TeamBoundariesTest::administratorDecidesForEverybody()
{
    const QJsonObject params{{"p_business", kBakeryTwo}, {"p_ar_gemi", 100001}, {"p_confirm", true}};
    QCOMPARE(rpc("admin", "gemi_link_decide", QJsonDocument(params).toJson(QJsonDocument::Compact)).status, 204);
    QCOMPARE(linkedFor("sellerA", kBakeryTwo), QStringLiteral("100001"));
    // team B decided for itself earlier, and keeps its own answer
    QCOMPARE(linkedFor("sellerB", kBakeryTwo), QStringLiteral("100002"));
}

// The allowance is the team's: its members share it, another team has its own, and a user with
// no team has none and is told why.
void TeamBoundariesTest::companyChecksPerTeam()
{
    QVERIFY(m_backend.exec("update public.company_check_settings set daily_limit = 3"));
    QCOMPARE(check("sellerA", "800000001").status, 200);
    QCOMPARE(check("seller2A", "800000001").status, 200);
    QCOMPARE(check("ownerA", "800000001").status, 200);
    const HttpAnswer spent = check("sellerA", "800000001");
    QCOMPARE(spent.status, 429);
    QCOMPARE(check("seller2A", "800000001").status, 429);
    QCOMPARE(check("sellerB", "800000001").status, 200);
    const HttpAnswer stranger = check("stranger", "800000001");
    QCOMPARE(stranger.status, 403);
    QCOMPARE(stranger.json().object().value("message").toString(),
             QStringLiteral("Company checks come with a team: join a team to run them"));
    QCOMPARE(m_backend.value("select checks from public.company_check_team_usage where team_id = '" + kTeamA + "'"),
             QByteArray("3"));
    QVERIFY(m_backend.exec("update public.company_check_settings set daily_limit = 200"));
}

void TeamBoundariesTest::proposalsNeedATeam()
{
    const auto propose = [this](const QString &actor, const QString &name) {
        const QJsonObject params{{"p_name", name}, {"p_category_id", "e1000000-0000-0000-0000-000000000001"},
                                 {"p_area_id", "e0000000-0000-0000-0000-000000000003"}, {"p_address", "Οδός Νέα 7"},
                                 {"p_lat", 37.98}, {"p_lng", 23.73}, {"p_phone", ""}, {"p_website", ""}};
        return rpc(actor, "submit_business", QJsonDocument(params).toJson(QJsonDocument::Compact));
    };
    const HttpAnswer stranger = propose("stranger", "Καφέ Ξένου");
    QCOMPARE(stranger.status, 403);
    QCOMPARE(stranger.json().object().value("message").toString(), QStringLiteral("Only team members can propose businesses"));
    QCOMPARE(m_backend.value("select count(*) from public.business_submissions where submitted_by = '" + m_stranger + "'"),
             QByteArray("0"));
    QCOMPARE(propose("sellerB", "Καφέ Μέλους").status, 200);
    // the checked step behind the membership rule cannot be called on its own
    const HttpAnswer around = rpc("stranger", "submit_business_checked", "{}");
    QVERIFY2(around.status == 403 || around.status == 404, around.body.constData());
}

// Radar and lead ids of another team, or of nobody, are refused as the caller's error.
void TeamBoundariesTest::foreignIdsAreRefused_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QByteArray lead = R"({"p_ar_gemi":100001,"p_status":"rejected","p_favorite":null,"p_note":null})";
    const QByteArray noLead = R"({"p_ar_gemi":999999,"p_status":null,"p_favorite":true,"p_note":null})";
    const QByteArray radar = R"({"p_id":"7a000000-0000-0000-0000-000000000001","p_name":"ξένο","p_kad":[],)"
                             R"("p_prefectures":[],"p_legal_types":[],"p_active":false})";
    const QByteArray noRadar = R"({"p_id":"7a000000-0000-0000-0000-0000000000ff","p_name":"ξένο","p_kad":[],)"
                               R"("p_prefectures":[],"p_legal_types":[],"p_active":false})";
    QTest::newRow("other team's lead") << "sellerB" << "gemi_lead_update" << lead << 400 << "Unknown lead";
    QTest::newRow("no such lead") << "sellerA" << "gemi_lead_update" << noLead << 400 << "Unknown lead";
    QTest::newRow("other team's radar") << "sellerB" << "gemi_radar_save" << radar << 400 << "Unknown radar";
    QTest::newRow("no such radar") << "sellerA" << "gemi_radar_save" << noRadar << 400 << "Unknown radar";
    QTest::newRow("stranger's lead") << "stranger" << "gemi_lead_update" << lead << 403 << "Only team members can do this";
}

void TeamBoundariesTest::foreignIdsAreRefused()
{
    QFETCH(QString, actor);
    QFETCH(QString, name);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    const HttpAnswer answer = rpc(actor, name, body);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.json().object().value("message").toString(), message);
    QVERIFY(!answer.json().object().value("code").toString().isEmpty());
    QCOMPARE(m_backend.value("select status || ' ' || (select name from public.gemi_radars) from public.gemi_leads"),
             QByteArray("new Radar A"));
}

// Sixteen writers log 20-call batches over the same eight businesses, each in its own order.
void TeamBoundariesTest::parallelCallBatchesAllLand()
{
    const QStringList businesses{
        "e2000000-0000-0000-0000-000000000001", "e2000000-0000-0000-0000-000000000002", "e2000000-0000-0000-0000-000000000003",
        "e2000000-0000-0000-0000-000000000004", "e3000000-0000-0000-0000-000000000001", "e3000000-0000-0000-0000-000000000002",
        "e3000000-0000-0000-0000-000000000003", "e3000000-0000-0000-0000-000000000004"};
    const QStringList writers{"ownerA", "sellerA", "seller2A"};
    const QByteArray before = m_backend.value("select count(*) from public.call_log");
    for (int round = 0; round < 3; ++round) {
        QList<std::function<HttpAnswer()>> requests;
        for (int w = 0; w < 16; ++w) {
            QJsonArray rows;
            for (int i = 0; i < 20; ++i) {
                // even writers go up the list, odd ones down, each from another start
                const int step = w % 2 == 0 ? i : -i;
                const int at = ((w * 3 + step) % businesses.size() + businesses.size()) % businesses.size();
                rows.append(QJsonObject{{"business_id", businesses.at(at)}, {"team_id", kTeamA}, {"outcome", "no_answer"}});
            }
            const QByteArray body = QJsonDocument(rows).toJson(QJsonDocument::Compact);
            const HeaderPairs headers{{"apikey", m_backend.anonKey()},
                                      {"Authorization", "Bearer " + token(writers.at(w % writers.size()))},
                                      {"Content-Type", "application/json"}};
            const QUrl url = m_backend.restUrl(QStringLiteral("call_log"));
            requests.append([url, headers, body] { return httpRequest("POST", url, headers, body); });
        }
        const QList<HttpAnswer> answers = inParallel(requests);
        for (const HttpAnswer &answer : answers)
            QVERIFY2(answer.status == 201, answer.body.constData());
    }
    QCOMPARE(m_backend.value("select count(*) - " + QString::fromUtf8(before) + " from public.call_log"), QByteArray("960"));
    QCOMPARE(m_backend.value("select count(*) from public.business_status where team_id = '" + kTeamA
                             + "' and last_called_at > now() - interval '5 minutes'"),
             QByteArray("8"));
}

// Sixteen wrong codes sent at once by a user without a team: ten are counted, the rest are
// refused by the limit, and no more than ten failures are on record.
void TeamBoundariesTest::parallelInvitationGuessesStopAtTheLimit()
{
    const QString guesser = m_backend.createUser(QStringLiteral("parallel.guesser@test"));
    QList<std::function<HttpAnswer()>> requests;
    for (int i = 0; i < 16; ++i) {
        const QByteArray body = QStringLiteral("{\"p_code\":\"WRONG%1\"}").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
        const HeaderPairs headers{{"apikey", m_backend.anonKey()},
                                  {"Authorization", "Bearer " + m_backend.userToken(guesser)},
                                  {"Content-Type", "application/json"}};
        const QUrl url = m_backend.restUrl(QStringLiteral("rpc/accept_team_invite"));
        requests.append([url, headers, body] { return httpRequest("POST", url, headers, body); });
    }
    int counted = 0;
    int stopped = 0;
    for (const HttpAnswer &answer : inParallel(requests)) {
        QCOMPARE(answer.status, 400);
        const QString message = answer.json().object().value("message").toString();
        if (message == QLatin1String("Invalid invitation code"))
            ++counted;
        else if (message == QLatin1String("Too many wrong invitation codes. Try again in an hour"))
            ++stopped;
    }
    QCOMPARE(counted, 10);
    QCOMPARE(stopped, 6);
    QCOMPARE(m_backend.value("select count(*) from public.team_invite_failures where user_id = '" + guesser + "'"),
             QByteArray("10"));
    // the counting step behind the turn cannot be called on its own
    const HttpAnswer around = rpc("stranger", "accept_team_invite_counted", R"({"p_code":"WRONG999"})");
    QVERIFY2(around.status == 403 || around.status == 404, around.body.constData());
}

QTEST_GUILESS_MAIN(TeamBoundariesTest)
#include "tst_team_boundaries.moc"
