// Row security of the team tables over the REST data API: who reads and writes what.
#include "http_probe.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// Starts a backend loaded with an SQL fixture, sends HTTP requests to its REST interface under
// different identities and compares the outcome with tables of expectations. The tables are filled
// by the _data slots, and the partner slot of each runs it row by row through call(), which picks
// the token and headers. Reads are judged by the answer alone, while writes are also judged by an
// SQL query put to the backend apart from the request. The slots share one database, so an
// accepted write is there for whatever runs afterwards, and the order of slots and rows counts.
const QString kBusiness = QStringLiteral("e2000000-0000-0000-0000-000000000001");
// These ids have to agree with the rows in the SQL fixture, because request bodies, filters and
// expected values are all built from them.
const QString kTeamA = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kTeamB = QStringLiteral("bb000000-0000-0000-0000-000000000000");

// Gives an empty string when the file can't be opened, the same as for an empty file. The caller
// has to treat empty as failure, as initTestCase() does.
QString readFile(const QString &name)
{
    // The directory macro must expand to a string literal, since it is joined with "/" at compile
    // time.
    QFile file(QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Qt Test runs the slots in the order they are declared and pairs each test with the _data slot of
// the same name. reads() has to stay ahead of writes(): it expects "note A" for team A, and the
// first row of writes() turns that note into "mine".
class RowSecurityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void helpers_data();
    void helpers();
    void signedOutFunctions();

private:
    HttpAnswer call(const QString &actor, const QByteArray &method, const QString &pathAndQuery,
                    const QByteArray &body = {}, const QByteArray &prefer = {});

    // Started once in initTestCase() and used by each test without a reset in between.
    TestBackend m_backend;
    QString m_baseline;
};

// When a check fails here, Qt Test runs none of the test slots, so a missing fixture shows up as
// one clear failure and not as dozens of wrong answers.
void RowSecurityTest::initTestCase()
{
    const QString fixture = readFile(QStringLiteral("row_security_fixture.sql"));
    // Stops an unreadable fixture here, before a backend is started with no rows to test against.
    QVERIFY(!fixture.isEmpty());
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
}

void RowSecurityTest::cleanupTestCase()
{
    m_backend.stop();
}

// Sends one request as the named actor and returns the answer unjudged, so that refusals can be
// tested in the same way as successes. The path is relative to the REST root and may carry a query
// string, as in "areas?select=name".
HttpAnswer RowSecurityTest::call(const QString &actor, const QByteArray &method, const QString &pathAndQuery,
                                 const QByteArray &body, const QByteArray &prefer)
{
    // Short names for the user ids of the fixture. A new actor needs an entry here, because
    // value() gives an empty id for an unknown name and no error of its own. "anon" is absent on
    // purpose: it has no user and is handled below.
    static const QHash<QString, QString> users = {
        {QStringLiteral("ownerA"), QStringLiteral("a0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("sellerA"), QStringLiteral("a0000000-0000-0000-0000-000000000002")},
        {QStringLiteral("ownerB"), QStringLiteral("b0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("admin"), QStringLiteral("c0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("switcher"), QStringLiteral("d0000000-0000-0000-0000-000000000001")},
    };
    const QByteArray token = actor == QLatin1String("anon") ? m_backend.anonKey() : m_backend.userToken(users.value(actor));
    // The apikey header carries the anonymous key for signed-in actors too. Who is asking is told
    // by the bearer token alone, which for "anon" is that same key.
    HeaderPairs headers{{"apikey", m_backend.anonKey()}, {"Authorization", "Bearer " + token}};
    // Applies to each method but GET, so a DELETE with an empty body is also sent as JSON.
    if (method != "GET")
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    if (!prefer.isEmpty())
        headers.append(qMakePair(QByteArray("Prefer"), prefer));
    return httpRequest(method, m_backend.restUrl(pathAndQuery), headers, body);
}

// Each query selects a single text column, because reads() compares one string per row. Queries
// that expect several rows also ask for an order, since SQL promises none by itself and the lists
// are compared position by position.
void RowSecurityTest::reads_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("values"); // of the one selected column, in order

    const QStringList none;
    // With a status other than 200 the value list isn't looked at; reads() checks the error code
    // instead.
    QTest::newRow("anon: no catalogue") << "anon" << "areas?select=name" << 401 << none;
    QTest::newRow("anon: no team rows") << "anon" << "business_status?select=notes" << 401 << none;
    QTest::newRow("member: catalogue") << "sellerA" << "businesses?select=name" << 200 << QStringList{"Καφέ Ένα"};
    QTest::newRow("member A: status of A only") << "sellerA" << "business_status?select=notes" << 200 << QStringList{"note A"};
    // Rows of another team are left out silently. Asking for team B by its id gives 200 and an
    // empty list, not an error, so the answer doesn't reveal whether such a row exists.
    QTest::newRow("member A: a filter on B finds nothing") << "sellerA" << "business_status?select=notes&team_id=eq." + kTeamB << 200 << none;
    QTest::newRow("owner B: status of B only") << "ownerB" << "business_status?select=notes" << 200 << QStringList{"note B"};
    // Being an admin opens no team data: without a membership the list is empty.
    QTest::newRow("admin without a team: no status") << "admin" << "business_status?select=notes" << 200 << none;
    QTest::newRow("member A: calls of A") << "sellerA" << "call_log?select=team_id" << 200 << QStringList{kTeamA};
    QTest::newRow("member A: tags of A") << "sellerA" << "team_tags?select=name" << 200 << QStringList{"Tag A"};
    QTest::newRow("member A: business tags of A") << "sellerA" << "business_tags?select=team_id" << 200 << QStringList{kTeamA};
    QTest::newRow("member A: scripts of A") << "sellerA" << "call_scripts?select=body" << 200 << QStringList{"Script A"};
    QTest::newRow("member A: area assignments of A") << "sellerA" << "area_assignments?select=member_id" << 200
                                                    << QStringList{"aa000000-0000-0000-0000-000000000002"};
    QTest::newRow("member A: assignments of A") << "sellerA" << "business_assignments?select=team_id" << 200 << QStringList{kTeamA};
    QTest::newRow("member A: radars of A") << "sellerA" << "gemi_radars?select=name" << 200 << QStringList{"Radar A"};
    QTest::newRow("member A: reports of A") << "sellerA" << "business_reports?select=kind" << 200 << QStringList{"closed"};
    // The fixture holds two reports. Seller A gets just "closed" in the row above, while the admin
    // gets both.
    QTest::newRow("admin: every report") << "admin" << "business_reports?select=kind&order=kind" << 200 << QStringList{"closed", "other"};
    QTest::newRow("member: own favourites") << "sellerA" << "business_favorites?select=user_id" << 200
                                            << QStringList{"a0000000-0000-0000-0000-000000000002"};
    QTest::newRow("member: own routes") << "ownerB" << "personal_routes?select=team_id" << 200 << QStringList{kTeamB};
    QTest::newRow("member: own notifications") << "sellerA" << "notifications?select=id" << 200
                                               << QStringList{"fa000000-0000-0000-0000-000000000001"};
    QTest::newRow("member: own subscriptions") << "sellerA" << "alert_subscriptions?select=id" << 200
                                               << QStringList{"5a000000-0000-0000-0000-000000000001"};
    // "Switcher" belongs to both teams and so appears in this roster and in the one of team B
    // below.
    QTest::newRow("owner A: roster of A") << "ownerA" << "team_members?select=display_name&order=display_name" << 200
                                          << QStringList{"Owner A", "Seller A", "Switcher"};
    QTest::newRow("owner B: roster of B") << "ownerB" << "team_members?select=display_name&order=display_name" << 200
                                          << QStringList{"Owner B", "Switcher"};
    QTest::newRow("member: only the own team") << "sellerA" << "teams?select=name" << 200 << QStringList{"Team A"};
    // Members may query the table but get no rows, hence 200 with an empty list. The next row asks
    // the same as admin and gets the entry, which shows that the list isn't simply empty.
    QTest::newRow("member: no do-not-call list") << "sellerA" << "do_not_call?select=name" << 200 << none;
    QTest::newRow("admin: do-not-call list") << "admin" << "do_not_call?select=name" << 200 << QStringList{"Καφέ Ένα"};
    QTest::newRow("member: own proposals") << "sellerA" << "business_submissions?select=name" << 200 << QStringList{"Proposal A"};
    QTest::newRow("admin: every proposal") << "admin" << "business_submissions?select=name&order=name" << 200
                                           << QStringList{"Proposal A", "Proposal B"};
    // Someone in two teams sees the tags of one, the team joined last. The next row shows which
    // that is: sorted by created_at, newest first, the memberships come back as B, then A.
    QTest::newRow("two teams: the newest is current") << "switcher" << "team_tags?select=name" << 200 << QStringList{"Tag B"};
    // The filter on user_id keeps teammates out of the answer, so that just the two memberships of
    // this user are compared.
    QTest::newRow("two teams: own memberships of both") << "switcher" << "team_members?select=team_id&user_id=eq.d0000000-0000-0000-0000-000000000001&order=created_at.desc"
                                                        << 200 << QStringList{kTeamB, kTeamA};
}

void RowSecurityTest::reads()
{
    QFETCH(QString, actor);
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QStringList, values);
    const HttpAnswer answer = call(actor, "GET", query);
    QCOMPARE(answer.status, status);
    // The error answer is an object, not an array of rows. 42501 is PostgreSQL's code for
    // insufficient privilege, and checking it makes sure that the refusal came from the database's
    // permissions and not, say, from a rejected token, which could also give 401.
    if (status != 200) {
        QCOMPARE(answer.json().object().value("code").toString(), QStringLiteral("42501"));
        return;
    }
    QStringList actual;
    // Takes the first key of each row, whatever its name. With two selected columns that would be
    // the alphabetically first, as QJsonObject sorts its keys, and a number would turn into an
    // empty string.
    for (const QJsonValue &row : answer.json().array())
        actual << row.toObject().begin().value().toString();
    QCOMPARE(actual, values);
}

// Refusals come in two forms. A 403 means that the database raised a permission error; a 204 on
// PATCH or DELETE means that the request was valid but matched no row the actor may change. The
// 204 alone proves nothing, so the SQL check of each row has to show that the data is as expected.
// Literals for the byte array columns are wrapped in QByteArray, because Qt Test stores a bare
// literal as a QString and the column type wouldn't match.
void RowSecurityTest::writes_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("checkSql");
    QTest::addColumn<QByteArray>("checkValue");

    const QByteArray b = kBusiness.toUtf8();
    const QByteArray a = kTeamA.toUtf8();
    const QByteArray bt = kTeamB.toUtf8();
    // Shared by the rows that try to alter team B's status. The expected "note B" shows that its
    // note survived.
    const QString statusB = "select notes from public.business_status where team_id = '" + kTeamB + "'";

    // The raw strings are cut around the ids: the pieces join to
    // {"business_id":"e2…","team_id":"aa…","notes":"mine"}. The status is 200 and not the 201 of a
    // plain insert, since the row for this business and team exists already and is updated.
    QTest::newRow("member A: upsert merges into the own status row")
        << "sellerA" << QByteArray("POST") << "business_status?on_conflict=business_id,team_id"
        << QByteArray(R"({"business_id":")" + b + R"(","team_id":")" + a + R"(","notes":"mine"})") << 200
        << "select notes from public.business_status where team_id = '" + kTeamA + "'" << QByteArray("mine");
    QTest::newRow("member A: upsert into team B refused")
        << "sellerA" << QByteArray("POST") << "business_status?on_conflict=business_id,team_id"
        << QByteArray(R"({"business_id":")" + b + R"(","team_id":")" + bt + R"(","notes":"stolen"})") << 403
        << statusB << QByteArray("note B");
    QTest::newRow("member A: update of team B changes nothing")
        << "sellerA" << QByteArray("PATCH") << "business_status?team_id=eq." + kTeamB
        << QByteArray(R"({"notes":"stolen"})") << 204 << statusB << QByteArray("note B");
    // The filter picks a row that the seller may edit, and the refusal is about the new team_id.
    // So the row must be judged after the change as well as before it.
    QTest::newRow("member A: moving a row to team B refused")
        << "sellerA" << QByteArray("PATCH") << "business_status?team_id=eq." + kTeamA
        << QByteArray(R"({"team_id":")" + bt + R"("})") << 403 << statusB << QByteArray("note B");
    // The seller may write notes in this very row, as the first case shows, but not this column.
    // The count over both teams stays 0.
    QTest::newRow("member A: the hidden flag is not the client's")
        << "sellerA" << QByteArray("PATCH") << "business_status?team_id=eq." + kTeamA
        << QByteArray(R"({"hidden":true})") << 403
        << "select count(*) from public.business_status where hidden" << QByteArray("0");
    // The count of 2 also confirms that the first upsert merged into the existing row: an insert
    // would have made it 3.
    QTest::newRow("anon: no status writes")
        << "anon" << QByteArray("POST") << "business_status"
        << QByteArray(R"({"business_id":")" + b + R"(","team_id":")" + a + R"("})") << 401
        << "select count(*) from public.business_status" << QByteArray("2");
    // This row and the next expect 2 calls, so they have to run before the accepted call further
    // down, which adds a third.
    QTest::newRow("member A: call for team B refused")
        << "sellerA" << QByteArray("POST") << "call_log"
        << QByteArray(R"({"business_id":")" + b + R"(","team_id":")" + bt + R"(","outcome":"dialed"})") << 403
        << "select count(*) from public.call_log" << QByteArray("2");
    QTest::newRow("member A: call as someone else refused")
        << "sellerA" << QByteArray("POST") << "call_log"
        << QByteArray(R"({"business_id":")" + b + R"(","team_id":")" + a + R"(","outcome":"dialed","user_id":"a0000000-0000-0000-0000-000000000001"})")
        << 403 << "select count(*) from public.call_log" << QByteArray("2");
    // The body names no user, yet last_called_by must become seller A's id. The database therefore
    // takes the caller from the token and updates the status row itself when a call is inserted.
    QTest::newRow("member A: own call marks the status row")
        << "sellerA" << QByteArray("POST") << "call_log"
        << QByteArray(R"({"business_id":")" + b + R"(","team_id":")" + a + R"(","outcome":"dialed"})") << 201
        << "select last_called_by from public.business_status where team_id = '" + kTeamA + "'"
        << QByteArray("a0000000-0000-0000-0000-000000000002");
    QTest::newRow("member A: outcome of team B's call changes nothing")
        << "sellerA" << QByteArray("PATCH") << "call_log?id=eq.cb000000-0000-0000-0000-000000000001"
        << QByteArray(R"({"outcome":"interested"})") << 204
        << "select outcome from public.call_log where id = 'cb000000-0000-0000-0000-000000000001'" << QByteArray("dialed");
    QTest::newRow("member A: tag for team B refused")
        << "sellerA" << QByteArray("POST") << "team_tags" << QByteArray(R"({"team_id":")" + bt + R"(","name":"x"})") << 403
        << "select count(*) from public.team_tags" << QByteArray("2");
    QTest::newRow("member A: deleting team B's tag changes nothing")
        << "sellerA" << QByteArray("DELETE") << "team_tags?id=eq.db000000-0000-0000-0000-000000000001" << QByteArray() << 204
        << "select count(*) from public.team_tags" << QByteArray("2");
    // Expects 409, a conflict with the stored data, and not a permission error: the seller may
    // write for team A, but the tag belongs to team B. writes() doesn't look for 42501 here, so
    // the unchanged count carries the proof.
    QTest::newRow("member A: team B's tag on an own row refused")
        << "sellerA" << QByteArray("POST") << "business_tags"
        << QByteArray(R"({"team_id":")" + a + R"(","business_id":")" + b + R"(","tag_id":"db000000-0000-0000-0000-000000000001"})")
        << 409 << "select count(*) from public.business_tags" << QByteArray("2");
    // The filter names the business and the tag but no team, so nothing in the request itself
    // keeps it away from team B's row. The count stays 2 because row security does.
    QTest::newRow("member A: removing a tag reaches only A's rows")
        << "sellerA" << QByteArray("DELETE") << "business_tags?business_id=eq." + kBusiness + "&tag_id=eq.db000000-0000-0000-0000-000000000001"
        << QByteArray() << 204 << "select count(*) from public.business_tags" << QByteArray("2");
    QTest::newRow("seller: scripts are the owner's")
        << "sellerA" << QByteArray("POST") << "call_scripts"
        << QByteArray(R"({"team_id":")" + a + R"(","category_id":"e1000000-0000-0000-0000-000000000001","body":"x"})") << 403
        << "select count(*) from public.call_scripts" << QByteArray("2");
    // Raises the count from 2 to 3, so a check that expects 2 scripts has to stand above this row.
    QTest::newRow("owner A: own script")
        << "ownerA" << QByteArray("POST") << "call_scripts"
        << QByteArray(R"({"team_id":")" + a + R"(","category_id":"e1000000-0000-0000-0000-000000000001","body":"x"})") << 201
        << "select count(*) from public.call_scripts" << QByteArray("3");
    QTest::newRow("owner B: script for team A refused")
        << "ownerB" << QByteArray("POST") << "call_scripts"
        << QByteArray(R"({"team_id":")" + a + R"(","category_id":null,"body":"y"})") << 403
        << "select body from public.call_scripts where team_id = '" + kTeamA + "' and category_id is null" << QByteArray("Script A");
    // The seller can read this assignment, as reads() shows, but can't delete it. The right to see
    // a row and the right to remove it are separate, and the DELETE ends in 204 with both rows
    // still there.
    QTest::newRow("seller: area assignments are the owner's")
        << "sellerA" << QByteArray("DELETE") << "area_assignments?member_id=eq.aa000000-0000-0000-0000-000000000002"
        << QByteArray() << 204 << "select count(*) from public.area_assignments" << QByteArray("2");
    QTest::newRow("owner B: assigning team A's member refused")
        << "ownerB" << QByteArray("POST") << "area_assignments"
        << QByteArray(R"([{"member_id":"aa000000-0000-0000-0000-000000000001","area_id":"e0000000-0000-0000-0000-000000000001"}])")
        << 403 << "select count(*) from public.area_assignments" << QByteArray("2");
    // The same body as in the row above, sent by the owner of the member's own team. It is
    // accepted, so the refusal there was about the actor and not about the data.
    QTest::newRow("owner A: assigning an own member")
        << "ownerA" << QByteArray("POST") << "area_assignments"
        << QByteArray(R"([{"member_id":"aa000000-0000-0000-0000-000000000001","area_id":"e0000000-0000-0000-0000-000000000001"}])")
        << 201 << "select count(*) from public.area_assignments" << QByteArray("3");
    QTest::newRow("member: favourite for someone else refused")
        << "sellerA" << QByteArray("POST") << "business_favorites?on_conflict=user_id,business_id"
        << QByteArray(R"({"business_id":")" + b + R"(","user_id":"a0000000-0000-0000-0000-000000000001"})") << 403
        << "select count(*) from public.business_favorites" << QByteArray("2");
    // Asks for two notifications at once, of which one is the seller's. A count of 1 shows that
    // the own one was marked and the other skipped; 2 would mean that the update reached across
    // users.
    QTest::newRow("member: someone else's notification stays unread")
        << "sellerA" << QByteArray("PATCH") << "notifications?id=in.(fa000000-0000-0000-0000-000000000001,fb000000-0000-0000-0000-000000000001)"
        << QByteArray(R"({"read_at":"2026-12-15T10:00:00.000Z"})") << 204
        << "select count(*) from public.notifications where read_at is not null" << QByteArray("1");
    QTest::newRow("member: a subscription for team B refused")
        << "sellerA" << QByteArray("POST") << "alert_subscriptions"
        << QByteArray(R"({"team_id":")" + bt + R"(","area_ids":[],"category_ids":[],"active":true})") << 403
        << "select count(*) from public.alert_subscriptions" << QByteArray("2");
    QTest::newRow("member: a report for team B refused")
        << "sellerA" << QByteArray("POST") << "business_reports"
        << QByteArray(R"({"team_id":")" + bt + R"(","business_id":")" + b + R"(","kind":"closed","note":null})") << 403
        << "select count(*) from public.business_reports" << QByteArray("2");
    QTest::newRow("member: a route in team B refused")
        << "sellerA" << QByteArray("POST") << "personal_routes"
        << QByteArray(R"({"user_id":"a0000000-0000-0000-0000-000000000002","team_id":")" + bt + R"(","route_day":"2026-12-16","business_ids":[]})")
        << 403 << "select count(*) from public.personal_routes" << QByteArray("2");
    QTest::newRow("member: the catalogue is read-only")
        << "sellerA" << QByteArray("PATCH") << "businesses?id=eq." + kBusiness << QByteArray(R"({"name":"mine"})") << 403
        << "select name from public.businesses" << QByteArray("Καφέ Ένα");
    // The seller aims at the own membership row, so matching the user isn't enough: the role must
    // stay closed even there.
    QTest::newRow("member: roles are not self-service")
        << "sellerA" << QByteArray("PATCH") << "team_members?user_id=eq.a0000000-0000-0000-0000-000000000002"
        << QByteArray(R"({"role":"owner"})") << 403
        << "select role from public.team_members where user_id = 'a0000000-0000-0000-0000-000000000002'" << QByteArray("seller");
    QTest::newRow("member: no self-made admins")
        << "sellerA" << QByteArray("POST") << "app_admins" << QByteArray(R"({"user_id":"a0000000-0000-0000-0000-000000000002"})")
        << 403 << "select count(*) from public.app_admins" << QByteArray("1");
}

// Sends one write, then checks status, error code and database in that order. A failed QCOMPARE
// leaves the function, so the SQL check runs after the status has matched.
void RowSecurityTest::writes()
{
    QFETCH(QString, actor);
    QFETCH(QByteArray, method);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, checkSql);
    QFETCH(QByteArray, checkValue);
    // The rows run in order on one database: the accepted writes stay, and later checks count them.
    const bool upsert = method == "POST" && query.contains(QLatin1String("on_conflict"));
    // on_conflict only names the columns that identify a duplicate. The Prefer header is what asks
    // for merging, and without it a POST on an existing row would be a plain insert that fails.
    const HttpAnswer answer = call(actor, method, query, body, upsert ? QByteArray("resolution=merge-duplicates") : QByteArray());
    QCOMPARE(answer.status, status);
    // Both refusal statuses carry the same database code: 401 for the anonymous key, 403 for a
    // signed-in user. 409 and the success statuses pass this check by.
    if (status == 401 || status == 403)
        QCOMPARE(answer.json().object().value("code").toString(), QStringLiteral("42501"));
    // No actor is involved here, so the query can see rows that the sender of the request can't,
    // such as team B's note after an attempt by seller A.
    QCOMPARE(m_backend.value(checkSql), checkValue);
}

// The expected value is the raw JSON body, so an id has its quotes and a missing team is the bare
// word null. An empty object leaves p_team to its default, which for is_team_owner is judged
// against the caller's own team: true for owner A, false for seller A.
void RowSecurityTest::helpers_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("current team") << "sellerA" << "current_team_id" << QByteArray("{}") << QByteArray('"' + kTeamA.toUtf8() + '"');
    QTest::newRow("current team is the newest") << "switcher" << "current_team_id" << QByteArray("{}") << QByteArray('"' + kTeamB.toUtf8() + '"');
    QTest::newRow("no team") << "admin" << "current_team_id" << QByteArray("{}") << QByteArray("null");
    QTest::newRow("owner of the own team") << "ownerA" << "is_team_owner" << QByteArray("{}") << QByteArray("true");
    QTest::newRow("seller is no owner") << "sellerA" << "is_team_owner" << QByteArray("{}") << QByteArray("false");
    // Owner B does own a team, but not the one asked about. This row fails if the function ignores
    // its argument.
    QTest::newRow("owner of another team") << "ownerB" << "is_team_owner" << QByteArray(R"({"p_team":")" + kTeamA.toUtf8() + R"("})") << QByteArray("false");
    QTest::newRow("member of the own team") << "sellerA" << "is_team_member" << QByteArray(R"({"p_team":")" + kTeamA.toUtf8() + R"("})") << QByteArray("true");
    QTest::newRow("not a member") << "sellerA" << "is_team_member" << QByteArray(R"({"p_team":")" + kTeamB.toUtf8() + R"("})") << QByteArray("false");
    QTest::newRow("admin") << "admin" << "is_app_admin" << QByteArray("{}") << QByteArray("true");
    QTest::newRow("not admin") << "ownerA" << "is_app_admin" << QByteArray("{}") << QByteArray("false");
}

void RowSecurityTest::helpers()
{
    QFETCH(QString, actor);
    QFETCH(QString, function);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    // Functions are called by POST on rpc/ and the name, with the arguments as a JSON object keyed
    // by parameter name.
    const HttpAnswer answer = call(actor, "POST", QStringLiteral("rpc/") + function, body);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, expected);
}

// A function is everyone's unless revoked, and one dropped and created again loses its grants: only
// what is meant for the signed-out (the public industry file, and a lock's key) may be run with the
// anonymous key. Trigger functions cannot be called at all, so they are left out.
void RowSecurityTest::signedOutFunctions()
{
    QString error;
    // Asks PostgreSQL's own catalogue which functions in the public schema the anon role may
    // execute, so a newly added function is covered without a change here. Sorting the names gives
    // a fixed text to compare, and coalesce turns the NULL of an empty selection into an empty
    // string.
    const QByteArray open = m_backend.value(QStringLiteral(
        "select coalesce(string_agg(p.proname, ',' order by p.proname), '') from pg_proc p "
        "join pg_namespace n on n.oid = p.pronamespace "
        "where n.nspname = 'public' and p.prorettype <> 'trigger'::regtype "
        "and has_function_privilege('anon', p.oid, 'execute')"), &error);
    // Checked first, so that a failed query is reported with its own message and not as a wrong
    // list.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The list has to match exactly, so a function opened to the signed-out fails the test, and so
    // does one of these two losing its grant. A name that is meant to be public goes in at its
    // alphabetical place.
    QCOMPARE(open, QByteArray("business_map_new_window_lock,industry_stats_file"));

    // Tries one closed function over HTTP as well, to show that the grants read from the catalogue
    // hold for real requests.
    const HttpAnswer answer = call(QStringLiteral("anon"), "POST", QStringLiteral("rpc/map_near_box"),
                                   R"({"p_lat":37.98,"p_lng":23.72})");
    QVERIFY2(answer.status == 401 || answer.status == 403, answer.body.constData());
    // The same call with the same arguments has to work for a member. Otherwise a misspelt
    // function or parameter name could pass for a refusal.
    const HttpAnswer signedIn = call(QStringLiteral("sellerA"), "POST", QStringLiteral("rpc/map_near_box"),
                                     R"({"p_lat":37.98,"p_lng":23.72})");
    QCOMPARE(signedIn.status, 200);
}

// Supplies main() with a QCoreApplication, so the test runs without a display. The .moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(RowSecurityTest)
#include "tst_row_security.moc"
