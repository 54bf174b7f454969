// The team, day, proposal, administration and import procedures over the REST data API, called
// as the application calls them: who may do what, what is refused with which message, and what
// each answer holds.
#include "http_probe.h"
#include "test_backend.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kTeamA = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kTeamB = QStringLiteral("bb000000-0000-0000-0000-000000000000");
const QString kCafe = QStringLiteral("e1000000-0000-0000-0000-000000000001");
const QString kBakery = QStringLiteral("e1000000-0000-0000-0000-000000000002");
const QString kAthens = QStringLiteral("e0000000-0000-0000-0000-000000000003");

QString readFile(const QString &name)
{
    QFile file(QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QByteArray compact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// The values of one key over the rows of an answer, as texts.
QStringList column(const QJsonArray &rows, const QString &key)
{
    QStringList values;
    for (const QJsonValue &row : rows) {
        const QJsonValue v = row.toObject().value(key);
        values << (v.isString() ? v.toString() : QString::fromUtf8(compact(v)));
    }
    return values;
}

QByteArray reviewBody(const QString &id, const QString &action, const QJsonValue &note, const QJsonValue &existing)
{
    const QJsonObject params{{"p_id", id}, {"p_action", action}, {"p_note", note}, {"p_existing", existing}};
    return QJsonDocument(params).toJson(QJsonDocument::Compact);
}

} // namespace

class TeamProceduresTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rights_data();
    void rights();
    void flagsAndFavorites();
    void invitations();
    void membersAndCoverage();
    void day();
    void assignmentsAndQuality();
    void proposals();
    void duplicates();
    void doNotCall();
    void import();
    void scripts();
    void notificationsFromAlerts();
    void dailyStatsAndPipeline();
    void newCodeWithdrawsOpenCodes();
    void guessLimit();

private:
    HttpAnswer rpc(const QString &actor, const QString &name, const QByteArray &body = "{}",
                   const QString &query = {});
    QString errorMessage(const HttpAnswer &answer) const { return answer.json().object().value("message").toString(); }

    TestBackend m_backend;
};

void TeamProceduresTest::initTestCase()
{
    const QString fixture = readFile(QStringLiteral("tst_team_fixture.sql"));
    QVERIFY(!fixture.isEmpty());
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
}

void TeamProceduresTest::cleanupTestCase()
{
    m_backend.stop();
}

HttpAnswer TeamProceduresTest::rpc(const QString &actor, const QString &name, const QByteArray &body, const QString &query)
{
    static const QHash<QString, QString> users = {
        {QStringLiteral("ownerA"), QStringLiteral("a0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("sellerA"), QStringLiteral("a0000000-0000-0000-0000-000000000002")},
        {QStringLiteral("seller2A"), QStringLiteral("a0000000-0000-0000-0000-000000000003")},
        {QStringLiteral("ownerB"), QStringLiteral("b0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("sellerB"), QStringLiteral("b0000000-0000-0000-0000-000000000002")},
        {QStringLiteral("admin"), QStringLiteral("c0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("busy"), QStringLiteral("d0000000-0000-0000-0000-000000000001")},
    };
    // The administrator's session has passed the second factor, as the policy requires of it.
    const QJsonObject claims = actor == QLatin1String("admin") ? QJsonObject{{"aal", "aal2"}} : QJsonObject();
    // Any other actor is a user id of its own.
    const QByteArray token = actor == QLatin1String("anon") ? m_backend.anonKey()
                                                            : m_backend.userToken(users.value(actor, actor), 3600, claims);
    const HeaderPairs headers{{"apikey", m_backend.anonKey()},
                              {"Authorization", "Bearer " + token},
                              {"Content-Type", "application/json"}};
    return httpRequest("POST", m_backend.restUrl(QStringLiteral("rpc/") + name + query), headers, body);
}

// Who may call what. Each refusal carries its code and the message the screens show; the check
// query proves that nothing changed (or that the allowed call did).
void TeamProceduresTest::rights_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // of a refusal
    QTest::addColumn<QString>("checkSql");
    QTest::addColumn<QByteArray>("checkValue");

    const QString goalA = "select daily_call_goal from public.teams where id = '" + kTeamA + "'";
    const QString interestsA = "select interests::text from public.teams where id = '" + kTeamA + "'";
    const QString ownerOnly = QStringLiteral("Only the team owner can do this");
    const QString adminOnly = QStringLiteral("Only administrators can do this");
    const QString membersOnly = QStringLiteral("Only team members can do this");

    QTest::newRow("seller: no call goal") << "sellerA" << "set_daily_call_goal" << QByteArray(R"({"p_goal":60})")
                                          << 403 << ownerOnly << goalA << QByteArray("40");
    QTest::newRow("owner: goal out of range") << "ownerA" << "set_daily_call_goal" << QByteArray(R"({"p_goal":0})")
                                              << 400 << "The daily call goal must be between 1 and 500" << goalA << QByteArray("40");
    QTest::newRow("owner: call goal") << "ownerA" << "set_daily_call_goal" << QByteArray(R"({"p_goal":60})")
                                      << 204 << QString() << goalA << QByteArray("60");
    QTest::newRow("owner of B: only B's goal") << "ownerB" << "set_daily_call_goal" << QByteArray(R"({"p_goal":25})")
                                               << 204 << QString() << goalA << QByteArray("60");
    QTest::newRow("seller: no interests") << "sellerA" << "set_team_interests"
                                          << ("{\"p_category_ids\":[\"" + kCafe.toUtf8() + "\"]}")
                                          << 403 << ownerOnly << interestsA << QByteArray("{}");
    QTest::newRow("owner: unknown category") << "ownerA" << "set_team_interests"
                                             << QByteArray(R"({"p_category_ids":["e1000000-0000-0000-0000-00000000000f"]})")
                                             << 400 << "Unknown category" << interestsA << QByteArray("{}");
    QTest::newRow("owner: interests, repeats dropped") << "ownerA" << "set_team_interests"
        << ("{\"p_category_ids\":[\"" + kBakery.toUtf8() + "\",\"" + kCafe.toUtf8() + "\",\"" + kBakery.toUtf8() + "\"]}")
        << 204 << QString() << interestsA << ("{" + kBakery + "," + kCafe + "}").toUtf8();
    QTest::newRow("owner: interests back to all") << "ownerA" << "set_team_interests" << QByteArray(R"({"p_category_ids":[]})")
                                                  << 204 << QString() << interestsA << QByteArray("{}");
    QTest::newRow("seller: no invitations") << "sellerA" << "create_team_invite" << QByteArray("{}")
                                            << 403 << ownerOnly << "select count(*) from public.team_invitations" << QByteArray("0");
    QTest::newRow("seller: no removals") << "sellerA" << "remove_team_member"
                                         << QByteArray(R"({"p_member_id":"aa000000-0000-0000-0000-000000000003"})")
                                         << 403 << ownerOnly << "select count(*) from public.team_members" << QByteArray("6");
    QTest::newRow("owner: not another team's member") << "ownerA" << "remove_team_member"
                                                      << QByteArray(R"({"p_member_id":"bb000000-0000-0000-0000-000000000002"})")
                                                      << 400 << "No such member in this team"
                                                      << "select count(*) from public.team_members" << QByteArray("6");
    QTest::newRow("owner: not the owner") << "ownerA" << "remove_team_member"
                                          << QByteArray(R"({"p_member_id":"aa000000-0000-0000-0000-000000000001"})")
                                          << 400 << "The team owner cannot be removed"
                                          << "select count(*) from public.team_members" << QByteArray("6");
    QTest::newRow("seller: no assignee") << "sellerA" << "set_business_assignee"
        << QByteArray(R"({"p_business_id":"e2000000-0000-0000-0000-000000000002","p_user_id":"a0000000-0000-0000-0000-000000000002"})")
        << 403 << ownerOnly << "select count(*) from public.business_assignments" << QByteArray("2");
    QTest::newRow("owner: assignee outside the team") << "ownerA" << "set_business_assignee"
        << QByteArray(R"({"p_business_id":"e2000000-0000-0000-0000-000000000002","p_user_id":"b0000000-0000-0000-0000-000000000002"})")
        << 400 << "The user is not a member of this team" << "select count(*) from public.business_assignments" << QByteArray("2");
    QTest::newRow("seller: no report closing") << "sellerA" << "resolve_business_report"
        << QByteArray(R"({"p_report_id":"4a000000-0000-0000-0000-000000000001"})")
        << 403 << "Only the team owner or an administrator can do this"
        << "select count(*) from public.business_reports where resolved_at is null" << QByteArray("2");
    QTest::newRow("owner A: not team B's report") << "ownerA" << "resolve_business_report"
        << QByteArray(R"({"p_report_id":"4b000000-0000-0000-0000-000000000001"})")
        << 403 << "Only the team owner or an administrator can do this"
        << "select count(*) from public.business_reports where resolved_at is null" << QByteArray("2");
    QTest::newRow("owner A: own team's report") << "ownerA" << "resolve_business_report"
        << QByteArray(R"({"p_report_id":"4a000000-0000-0000-0000-000000000001"})") << 204 << QString()
        << "select count(*) from public.business_reports where resolved_at is null" << QByteArray("1");
    QTest::newRow("admin: any report") << "admin" << "resolve_business_report"
        << QByteArray(R"({"p_report_id":"4b000000-0000-0000-0000-000000000001"})") << 204 << QString()
        << "select count(*) from public.business_reports where resolved_at is null" << QByteArray("0");
    QTest::newRow("admin without a team: no agenda") << "admin" << "today_agenda" << QByteArray("{}") << 403 << membersOnly
                                                     << QString() << QByteArray();
    QTest::newRow("anon: no figures") << "anon" << "my_day" << QByteArray("{}") << 401 << QString() << QString() << QByteArray();
    QTest::newRow("seller: no do-not-call removal") << "sellerA" << "unmark_do_not_call"
        << QByteArray(R"({"p_id":"dc000000-0000-0000-0000-000000000001"})") << 403 << adminOnly
        << "select count(*) from public.do_not_call" << QByteArray("2");
    QTest::newRow("owner: no duplicate list") << "ownerA" << "possible_catalogue_duplicates" << QByteArray("{}") << 403 << adminOnly
                                              << QString() << QByteArray();
    QTest::newRow("owner: no pair review") << "ownerA" << "review_catalogue_pair"
        << QByteArray(R"({"p_a":"e3000000-0000-0000-0000-000000000001","p_b":"e3000000-0000-0000-0000-000000000002","p_action":"separate","p_primary":null})")
        << 403 << adminOnly << "select count(*) from public.catalogue_pair_reviews" << QByteArray("0");
    QTest::newRow("seller: no import") << "sellerA" << "import_csv_businesses" << QByteArray(R"({"p_rows":[]})") << 403 << adminOnly
                                       << "select count(*) from public.businesses" << QByteArray("9");
    QTest::newRow("seller: no proposal review") << "sellerA" << "review_business_submission"
        << QByteArray(R"({"p_id":"e2000000-0000-0000-0000-000000000001","p_action":"approve","p_note":null,"p_existing":null})")
        << 403 << adminOnly << QString() << QByteArray();
    QTest::newRow("seller: no proposal matches") << "sellerA" << "submission_matches"
        << QByteArray(R"({"p_id":"e2000000-0000-0000-0000-000000000001"})") << 403 << adminOnly << QString() << QByteArray();
    QTest::newRow("seller: the script is the owner's") << "sellerA" << "save_call_script"
        << ("{\"p_team_id\":\"" + kTeamA.toUtf8() + "\",\"p_category_id\":null,\"p_body\":\"x\"}")
        << 403 << ownerOnly << "select body from public.call_scripts where team_id = '" + kTeamA + "'" << QByteArray("Γενικό A");
    QTest::newRow("owner B: not team A's script") << "ownerB" << "save_call_script"
        << ("{\"p_team_id\":\"" + kTeamA.toUtf8() + "\",\"p_category_id\":null,\"p_body\":\"x\"}")
        << 403 << ownerOnly << "select body from public.call_scripts where team_id = '" + kTeamA + "'" << QByteArray("Γενικό A");
}

void TeamProceduresTest::rights()
{
    QFETCH(QString, actor);
    QFETCH(QString, name);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, checkSql);
    QFETCH(QByteArray, checkValue);
    const HttpAnswer answer = rpc(actor, name, body);
    QCOMPARE(answer.status, status);
    if (status == 401 || status == 403)
        QCOMPARE(answer.json().object().value("code").toString(), QStringLiteral("42501"));
    if (!message.isEmpty())
        QCOMPARE(errorMessage(answer), message);
    if (!checkSql.isEmpty())
        QCOMPARE(m_backend.value(checkSql), checkValue);
}

void TeamProceduresTest::flagsAndFavorites()
{
    // Only the JSON true counts on the client, so these must answer the boolean itself.
    QCOMPARE(rpc("admin", "is_app_admin").body, QByteArray("true"));
    QCOMPARE(rpc("ownerA", "is_app_admin").body, QByteArray("false"));
    QCOMPARE(rpc("sellerA", "database_ping").body, QByteArray("true"));
    QCOMPARE(rpc("anon", "database_ping").status, 401);

    QCOMPARE(rpc("ownerA", "set_team_interests", ("{\"p_category_ids\":[\"" + kCafe + "\"]}").toUtf8()).status, 204);
    QCOMPARE(rpc("sellerA", "current_team_interests").json().array(), QJsonArray{kCafe});
    QCOMPARE(rpc("ownerB", "current_team_interests").json().array(), QJsonArray());
    QCOMPARE(rpc("admin", "current_team_interests").body, QByteArray("null"));
    QCOMPARE(rpc("ownerA", "set_team_interests", R"({"p_category_ids":[]})").status, 204);

    QVERIFY(m_backend.exec("insert into public.team_tags (id, team_id, name) values ('da000000-0000-0000-0000-000000000001', '" + kTeamA
                           + "', 'Ζεστό');"
                           "insert into public.business_tags (team_id, business_id, tag_id) values ('" + kTeamA
                           + "', 'e2000000-0000-0000-0000-000000000001', 'da000000-0000-0000-0000-000000000001');"
                           "insert into public.business_favorites (user_id, business_id) values "
                           "('a0000000-0000-0000-0000-000000000002', 'e2000000-0000-0000-0000-000000000001'),"
                           "('a0000000-0000-0000-0000-000000000002', 'e4000000-0000-0000-0000-000000000001'),"
                           "('b0000000-0000-0000-0000-000000000001', 'e2000000-0000-0000-0000-000000000002')"));
    // The own favourites with the own team's status and tags; a business off the maps is left out.
    const HttpAnswer favorites = rpc("sellerA", "my_favorite_businesses");
    QCOMPARE(favorites.status, 200);
    const QJsonArray rows = favorites.json().array();
    QCOMPARE(column(rows, "id"), QStringList{"e2000000-0000-0000-0000-000000000001"});
    const QJsonObject row = rows.at(0).toObject();
    QCOMPARE(row.value("notes").toString(), QStringLiteral("πάρε ξανά"));
    QCOMPARE(row.value("status").toString(), QStringLiteral("open"));
    QCOMPARE(row.value("tag_ids").toArray(), QJsonArray{"da000000-0000-0000-0000-000000000001"});
    for (const char *key : {"name", "category_id", "area_id", "lat", "lng", "is_chain", "discovered", "callback_date",
                            "deal_value", "appointment_at", "social", "website_status"})
        QVERIFY2(row.contains(QLatin1String(key)), key);
    const QJsonArray other = rpc("ownerB", "my_favorite_businesses").json().array();
    QCOMPARE(column(other, "id"), QStringList{"e2000000-0000-0000-0000-000000000002"});
    QVERIFY(other.at(0).toObject().value("notes").isNull());
    QCOMPARE(other.at(0).toObject().value("tag_ids").toArray(), QJsonArray());
}

void TeamProceduresTest::invitations()
{
    const HttpAnswer created = rpc("ownerA", "create_team_invite");
    QCOMPARE(created.status, 200);
    const QString code = QJsonDocument::fromJson("[" + created.body + "]").array().at(0).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z0-9]{8}$")).match(code).hasMatch(), created.body.constData());

    // Only the digest is stored; nothing in the table spells the code.
    QCOMPARE(m_backend.value("select count(*) from public.team_invitations where code_hash = '"
                             + QString::fromLatin1(QCryptographicHash::hash(code.toUtf8(), QCryptographicHash::Sha256).toHex()) + "'"),
             QByteArray("1"));
    QCOMPARE(m_backend.value("select count(*) from public.team_invitations t where t::text like '%" + code + "%'"), QByteArray("0"));

    // Typed in lower case with blanks around, as a user might.
    const QByteArray typed = ("{\"p_code\":\" " + code.toLower() + " \"}").toUtf8();
    QCOMPARE(rpc("sellerB", "accept_team_invite", typed).status, 204);
    QCOMPARE(m_backend.value("select t.id from public.team_members m join public.teams t on t.id = m.team_id "
                             "where m.user_id = 'b0000000-0000-0000-0000-000000000002' order by m.created_at desc limit 1"),
             kTeamA.toUtf8());
    QCOMPARE(m_backend.value("select display_name from public.team_members where team_id = '" + kTeamA
                             + "' and user_id = 'b0000000-0000-0000-0000-000000000002'"),
             QByteArray("Seller B"));
    // The invited team is now the current one: its settings are what the user sees.
    const HttpAnswer day = rpc("sellerB", "my_day");
    QCOMPARE(day.json().object().value("goal").toInt(), 60);

    const HttpAnswer again = rpc("busy", "accept_team_invite", typed);
    QCOMPARE(again.status, 400);
    QCOMPARE(errorMessage(again), QStringLiteral("This invitation code has already been used"));

    const HttpAnswer second = rpc("ownerA", "create_team_invite");
    const QString code2 = QJsonDocument::fromJson("[" + second.body + "]").array().at(0).toString();
    QVERIFY(code2 != code);
    QVERIFY(m_backend.exec("update public.team_invitations set expires_at = now() - interval '1 minute' where used_at is null"));
    const HttpAnswer expired = rpc("busy", "accept_team_invite", ("{\"p_code\":\"" + code2 + "\"}").toUtf8());
    QCOMPARE(expired.status, 400);
    QCOMPARE(errorMessage(expired), QStringLiteral("This invitation code has expired"));

    struct Refusal { QByteArray body; QString message; };
    const QList<Refusal> refusals{
        {R"({"p_code":"ZZZZZZZZ"})", QStringLiteral("Invalid invitation code")},
        {R"({"p_code":"   "})", QStringLiteral("Enter the invitation code")},
    };
    for (const Refusal &r : refusals) {
        const HttpAnswer refused = rpc("busy", "accept_team_invite", r.body);
        QCOMPARE(refused.status, 400);
        QCOMPARE(errorMessage(refused), r.message);
    }
    QCOMPARE(m_backend.value("select count(*) from public.team_members where user_id = 'd0000000-0000-0000-0000-000000000001'"),
             QByteArray("1"));

    // The owner removes Seller B again: the assignments go with the membership, and team B is
    // current once more.
    QVERIFY(m_backend.exec("insert into public.business_assignments (team_id, business_id, user_id) values ('" + kTeamA
                           + "', 'e2000000-0000-0000-0000-000000000004', 'b0000000-0000-0000-0000-000000000002')"));
    const QByteArray member = m_backend.value("select id from public.team_members where team_id = '" + kTeamA
                                              + "' and user_id = 'b0000000-0000-0000-0000-000000000002'");
    QCOMPARE(rpc("ownerA", "remove_team_member", "{\"p_member_id\":\"" + member + "\"}").status, 204);
    QCOMPARE(m_backend.value("select count(*) from public.business_assignments where user_id = 'b0000000-0000-0000-0000-000000000002'"),
             QByteArray("0"));
    QCOMPARE(rpc("sellerB", "my_day").json().object().value("goal").toInt(), 25);
}

void TeamProceduresTest::membersAndCoverage()
{
    const HttpAnswer stats = rpc("sellerA", "team_member_stats");
    QCOMPARE(stats.status, 200);
    const QJsonArray members = stats.json().array();
    QCOMPARE(column(members, "display_name"), (QStringList{"Owner A", "Seller A", "Seller A2"}));
    QCOMPARE(column(members, "is_owner"), (QStringList{"true", "false", "false"}));
    const QJsonObject seller = members.at(1).toObject();
    QCOMPARE(seller.value("calls").toInt(), 3);
    QCOMPARE(seller.value("calls_7d").toInt(), 2);
    QCOMPARE(seller.value("clients").toInt(), 1);
    // the assigned unit counts the municipalities below it; hidden businesses do not count
    QCOMPARE(seller.value("open_assigned").toInt(), 8);

    const HttpAnswer coverage = rpc("ownerA", "team_area_coverage");
    QCOMPARE(coverage.status, 200);
    const QJsonArray areas = coverage.json().array();
    QCOMPARE(column(areas, "area_name"), (QStringList{"Αθήνα", "Ζωγράφου", "Κεντρικός Τομέας"}));
    QCOMPARE(column(areas, "total"), (QStringList{"3", "5", "8"}));
    QCOMPARE(column(areas, "touched"), (QStringList{"3", "1", "4"}));
    QCOMPARE(column(areas, "assigned_to"), (QStringList{"null", "null", "Seller A"}));

    // Team B sees only its own work.
    const HttpAnswer coverageB = rpc("ownerB", "team_area_coverage");
    QCOMPARE(column(coverageB.json().array(), "area_name"), QStringList{"Ζωγράφου"});
    QCOMPARE(column(coverageB.json().array(), "touched"), QStringList{"1"});
}

void TeamProceduresTest::day()
{
    const HttpAnswer agenda = rpc("sellerA", "today_agenda");
    QCOMPARE(agenda.status, 200);
    const QJsonArray items = agenda.json().array();
    // Overdue first, then today's callbacks, then the appointments; the callback assigned to the
    // other seller is not in this seller's day.
    QCOMPARE(column(items, "kind"), (QStringList{"overdue", "callback", "appointment"}));
    QCOMPARE(column(items, "name"), (QStringList{"Καφέ Ένα", "Φούρνος Δύο", "Καφέ Τέσσερα"}));
    const QDate today = QDate::fromString(QString::fromUtf8(m_backend.value("select public.team_local_day()")), Qt::ISODate);
    QCOMPARE(items.at(0).toObject().value("due").toString(), today.addDays(-2).toString(Qt::ISODate));
    QCOMPARE(items.at(1).toObject().value("due").toString(), today.toString(Qt::ISODate));
    const QDateTime appointment = QDateTime::fromString(items.at(2).toObject().value("due").toString(), Qt::ISODate);
    QVERIFY(appointment.isValid());
    QCOMPARE(appointment.timeSpec(), Qt::UTC);
    QCOMPARE(items.at(0).toObject().value("note").toString(), QStringLiteral("πάρε ξανά"));
    QCOMPARE(items.at(2).toObject().value("note").toString(), QStringLiteral("με κατάλογο"));
    for (const char *key : {"business_id", "name", "category", "area", "phone", "address"})
        QVERIFY2(items.at(0).toObject().value(key).isString(), qPrintable(key));

    const HttpAnswer other = rpc("seller2A", "today_agenda");
    QCOMPARE(column(other.json().array(), "name"), (QStringList{"Καφέ Τρία", "Φούρνος Δύο", "Καφέ Τέσσερα"}));
    QCOMPARE(rpc("ownerB", "today_agenda").json().array().size(), 0);

    const QJsonObject figures = rpc("sellerA", "my_day").json().object();
    QCOMPARE(figures.value("display_name").toString(), QStringLiteral("Seller A"));
    QCOMPARE(figures.value("calls_today").toInt(), 2);
    QCOMPARE(figures.value("goal").toInt(), 60);
    QCOMPARE(figures.value("clients_week").toInt(), 1);
    QCOMPARE(figures.value("won_value_week").toDouble(), 0.0);

    const HttpAnswer route = rpc("ownerA", "appointments_for_route", ("{\"p_day\":\"" + today.toString(Qt::ISODate) + "\"}").toUtf8());
    QCOMPARE(route.status, 200);
    QCOMPARE(column(route.json().array(), "business_id"), QStringList{"e2000000-0000-0000-0000-000000000004"});
    QCOMPARE(rpc("ownerB", "appointments_for_route", ("{\"p_day\":\"" + today.toString(Qt::ISODate) + "\"}").toUtf8())
                 .json().array().size(), 0);
    QCOMPARE(rpc("ownerA", "appointments_for_route", ("{\"p_day\":\"" + today.addDays(1).toString(Qt::ISODate) + "\"}").toUtf8())
                 .json().array().size(), 0);
    const HttpAnswer badDay = rpc("ownerA", "appointments_for_route", R"({"p_day":"16/12/2026"})");
    QCOMPARE(badDay.status, 400);
    QCOMPARE(errorMessage(badDay), QStringLiteral("The day must be written as YYYY-MM-DD"));
}

void TeamProceduresTest::assignmentsAndQuality()
{
    const QByteArray assign = R"({"p_business_id":"e2000000-0000-0000-0000-000000000002","p_user_id":"a0000000-0000-0000-0000-000000000003"})";
    QCOMPARE(rpc("ownerA", "set_business_assignee", assign).status, 204);

    const HttpAnswer all = rpc("sellerA", "business_assignments_view", R"({"p_mine_only":false})", "?offset=0&limit=500");
    QCOMPARE(all.status, 200);
    QCOMPARE(column(all.json().array(), "business_name"), (QStringList{"Καφέ Ένα", "Καφέ Τρία", "Φούρνος Δύο"}));
    QCOMPARE(column(all.json().array(), "display_name"), (QStringList{"Seller A", "Seller A2", "Seller A2"}));
    QCOMPARE(column(all.json().array(), "notes"), (QStringList{"πάρε ξανά", "null", "null"}));
    // pages in a fixed order
    const HttpAnswer page = rpc("sellerA", "business_assignments_view", R"({"p_mine_only":false})", "?offset=1&limit=1");
    QCOMPARE(column(page.json().array(), "business_name"), QStringList{"Καφέ Τρία"});
    QCOMPARE(rpc("ownerB", "business_assignments_view", R"({"p_mine_only":false})").json().array().size(), 0);

    QCOMPARE(rpc("ownerA", "set_business_assignee", R"({"p_business_id":"e2000000-0000-0000-0000-000000000002","p_user_id":null})").status, 204);
    QCOMPARE(m_backend.value("select count(*) from public.business_assignments where business_id = 'e2000000-0000-0000-0000-000000000002'"),
             QByteArray("0"));

    const HttpAnswer quality = rpc("sellerA", "business_quality_details", R"({"p_business_id":"e3000000-0000-0000-0000-000000000003"})");
    QCOMPARE(quality.status, 200);
    const QJsonObject details = quality.json().object();
    QCOMPARE(column(details.value("duplicates").toArray(), "name"), QStringList{"Ταβέρνα η Πλάκα"});
    QCOMPARE(details.value("reports").toArray().size(), 0);
    // only the own team's reports, with the id the sheet needs to close one
    const QJsonArray reports = rpc("sellerA", "business_quality_details", R"({"p_business_id":"e2000000-0000-0000-0000-000000000001"})")
                                   .json().object().value("reports").toArray();
    QCOMPARE(column(reports, "id"), QStringList{"4a000000-0000-0000-0000-000000000001"});
    QCOMPARE(column(reports, "kind"), QStringList{"wrong_phone"});
    QVERIFY(reports.at(0).toObject().value("resolved_at").isString());
}

void TeamProceduresTest::proposals()
{
    auto submit = [this](const QString &actor, const QString &name, const QString &phone, const QString &website) {
        const QJsonObject params{{"p_name", name}, {"p_category_id", kCafe}, {"p_area_id", kAthens}, {"p_address", "Οδός Νέα 5"},
                                 {"p_lat", 37.9875}, {"p_lng", 23.7311}, {"p_phone", phone}, {"p_website", website}};
        return rpc(actor, "submit_business", QJsonDocument(params).toJson(QJsonDocument::Compact));
    };
    const HttpAnswer first = submit("busy", "Νέο Καφέ", "210 (123) 45-67", "https://neo.example.gr/menu");
    QCOMPARE(first.status, 200);
    const QString id = QJsonDocument::fromJson("[" + first.body + "]").array().at(0).toString();
    QVERIFY(!id.isEmpty());
    QCOMPARE(m_backend.value("select submitted_by::text || ' ' || status from public.business_submissions where id = '" + id + "'"),
             QByteArray("d0000000-0000-0000-0000-000000000001 pending"));

    struct Case { QString actor, name, phone, website, message; };
    const QList<Case> refused{
        {"busy", "νεο καφε", "", "", "Already submitted"},
        {"busy", "Άλλο Καφέ", "", "", "Submission limit reached"},
        {"sellerA", "Χ", "", "", "The name needs 2 to 180 characters"},
        {"sellerA", "Καφέ Χ", "12345", "", "Invalid phone number"},
        {"sellerA", "Καφέ Χ", "", "javascript:alert(1)", "The website must be a full http:// or https:// address"},
        {"sellerA", "Καφέ Χ", "", "https://ok.gr ", "The website must be a full http:// or https:// address"},
    };
    for (const Case &c : refused) {
        const HttpAnswer answer = submit(c.actor, c.name, c.phone, c.website);
        QCOMPARE(answer.status, 400);
        QCOMPARE(errorMessage(answer), c.message);
    }
    QCOMPARE(submit("anon", "Καφέ Χ", "", "").status, 401);

    // Nothing in the catalogue is near the proposal: it can be approved.
    const HttpAnswer matches = rpc("admin", "submission_matches", ("{\"p_id\":\"" + id + "\"}").toUtf8());
    QCOMPARE(matches.status, 200);
    QCOMPARE(matches.json().array().size(), 0);
    QCOMPARE(rpc("admin", "review_business_submission",
                 reviewBody(id, "approve", QJsonValue(), QJsonValue())).status, 204);
    QCOMPARE(m_backend.value("select count(*) from public.businesses b join public.business_submissions s on s.business_id = b.id "
                             "where s.id = '" + id + "' and s.status = 'approved' and b.discovered and b.phone = '210 (123) 45-67'"),
             QByteArray("1"));
    const HttpAnswer twice = rpc("admin", "review_business_submission",
                                 reviewBody(id, "reject", "x", QJsonValue()));
    QCOMPARE(twice.status, 400);
    QCOMPARE(errorMessage(twice), QStringLiteral("This proposal has already been reviewed"));

    // A proposal on top of an existing business: matched, blocked from approval, marked duplicate.
    const QJsonObject near{{"p_name", "Καφέ Ένα"}, {"p_category_id", kCafe}, {"p_area_id", kAthens}, {"p_address", "Οδός 1"},
                           {"p_lat", 37.9801}, {"p_lng", 23.7201}, {"p_phone", ""}, {"p_website", ""}};
    const HttpAnswer dup = rpc("sellerA", "submit_business", QJsonDocument(near).toJson(QJsonDocument::Compact));
    QCOMPARE(dup.status, 200);
    const QString dupId = QJsonDocument::fromJson("[" + dup.body + "]").array().at(0).toString();
    const QJsonArray found = rpc("admin", "submission_matches", ("{\"p_id\":\"" + dupId + "\"}").toUtf8()).json().array();
    QCOMPARE(column(found, "id"), QStringList{"e2000000-0000-0000-0000-000000000001"});
    QCOMPARE(column(found, "blocked"), QStringList{"false"});
    const HttpAnswer approve = rpc("admin", "review_business_submission",
                                   reviewBody(dupId, "approve", QJsonValue(), QJsonValue()));
    QCOMPARE(approve.status, 400);
    QCOMPARE(errorMessage(approve), QStringLiteral("Possible matches in the catalogue must be checked first"));
    QCOMPARE(rpc("admin", "review_business_submission",
                 reviewBody(dupId, "duplicate", QJsonValue(), "e2000000-0000-0000-0000-000000000001"))
                 .status, 204);
    QCOMPARE(m_backend.value("select status || ' ' || existing_business_id from public.business_submissions where id = '" + dupId + "'"),
             QByteArray("duplicate e2000000-0000-0000-0000-000000000001"));

    // A rejection keeps the reviewer's note for the proposer; an unknown action changes nothing.
    const QString pending = QString::fromUtf8(m_backend.value("select id from public.business_submissions "
                                                              "where status = 'pending' order by name limit 1"));
    const HttpAnswer unknownAction = rpc("admin", "review_business_submission", reviewBody(pending, "publish", QJsonValue(), QJsonValue()));
    QCOMPARE(unknownAction.status, 400);
    QCOMPARE(errorMessage(unknownAction), QStringLiteral("Unknown review action"));
    const HttpAnswer noExisting = rpc("admin", "review_business_submission", reviewBody(pending, "duplicate", QJsonValue(), QJsonValue()));
    QCOMPARE(noExisting.status, 400);
    QCOMPARE(errorMessage(noExisting), QStringLiteral("The existing business is missing"));
    QCOMPARE(rpc("admin", "review_business_submission", reviewBody(pending, "reject", "  Υπάρχει ήδη  ", QJsonValue())).status, 204);
    QCOMPARE(m_backend.value("select status || ' ' || review_note || ' ' || reviewed_by from public.business_submissions where id = '"
                             + pending + "'"),
             QByteArray("rejected Υπάρχει ήδη c0000000-0000-0000-0000-000000000001"));
}

void TeamProceduresTest::duplicates()
{
    const HttpAnswer pairs = rpc("admin", "possible_catalogue_duplicates");
    QCOMPARE(pairs.status, 200);
    const QJsonArray rows = pairs.json().array();
    QCOMPARE(column(rows, "a_id"), (QStringList{"e3000000-0000-0000-0000-000000000001", "e3000000-0000-0000-0000-000000000003"}));
    QCOMPARE(column(rows, "b_name"), (QStringList{"ψητοπωλειο  λαμπρος", "Ταβέρνα η Πλάκα"}));
    QCOMPARE(column(rows, "a_category"), (QStringList{"Καφετέρια", "Καφετέρια"}));
    QVERIFY(rows.at(0).toObject().value("distance_m").toDouble() > 15);
    QVERIFY(rows.at(0).toObject().value("distance_m").toDouble() < 25);

    // Team B worked on the second record of the pair: merging it away is refused, nothing changes.
    const QByteArray mergeAway = R"({"p_a":"e3000000-0000-0000-0000-000000000003","p_b":"e3000000-0000-0000-0000-000000000004","p_action":"merge","p_primary":"e3000000-0000-0000-0000-000000000003"})";
    const HttpAnswer refused = rpc("admin", "review_catalogue_pair", mergeAway);
    QCOMPARE(refused.status, 400);
    QCOMPARE(errorMessage(refused), QStringLiteral("Existing work requires manual review"));
    QCOMPARE(m_backend.value("select count(*) from public.businesses where hidden"), QByteArray("1"));
    QCOMPARE(m_backend.value("select count(*) from public.catalogue_pair_reviews"), QByteArray("0"));

    // The record without work can go into the one with it.
    QCOMPARE(rpc("admin", "review_catalogue_pair",
                 R"({"p_a":"e3000000-0000-0000-0000-000000000003","p_b":"e3000000-0000-0000-0000-000000000004","p_action":"merge","p_primary":"e3000000-0000-0000-0000-000000000004"})")
                 .status, 204);
    QCOMPARE(m_backend.value("select hidden from public.businesses where id = 'e3000000-0000-0000-0000-000000000003'"), QByteArray("t"));

    const HttpAnswer badPrimary = rpc("admin", "review_catalogue_pair",
        R"({"p_a":"e3000000-0000-0000-0000-000000000001","p_b":"e3000000-0000-0000-0000-000000000002","p_action":"merge","p_primary":"e2000000-0000-0000-0000-000000000001"})");
    QCOMPARE(badPrimary.status, 400);
    QCOMPARE(errorMessage(badPrimary), QStringLiteral("The record that stays must be one of the pair"));

    // The b record given first: the decision is kept for the pair however it is written.
    QCOMPARE(rpc("admin", "review_catalogue_pair",
                 R"({"p_a":"e3000000-0000-0000-0000-000000000002","p_b":"e3000000-0000-0000-0000-000000000001","p_action":"separate","p_primary":null})")
                 .status, 204);
    QCOMPARE(m_backend.value("select count(*) from public.businesses where hidden"), QByteArray("2"));
    QCOMPARE(rpc("admin", "possible_catalogue_duplicates").json().array().size(), 0);
}

void TeamProceduresTest::doNotCall()
{
    const HttpAnswer erased = rpc("admin", "unmark_do_not_call", R"({"p_id":"dc000000-0000-0000-0000-000000000002"})");
    QCOMPARE(erased.status, 400);
    QCOMPARE(errorMessage(erased), QStringLiteral("An erased business cannot be restored"));

    QVERIFY(m_backend.exec("insert into public.business_status (business_id, team_id, hidden) values "
                           "('e4000000-0000-0000-0000-000000000001', '" + kTeamA + "', true)"));
    QCOMPARE(rpc("admin", "unmark_do_not_call", R"({"p_id":"dc000000-0000-0000-0000-000000000001"})").status, 204);
    QCOMPARE(m_backend.value("select b.hidden::text || s.hidden::text from public.businesses b join public.business_status s "
                             "on s.business_id = b.id where b.id = 'e4000000-0000-0000-0000-000000000001'"),
             QByteArray("falsefalse"));
    QCOMPARE(m_backend.value("select count(*) from public.do_not_call"), QByteArray("1"));
    // and back on the list for the import below
    QVERIFY(m_backend.exec("update public.businesses set hidden = true where id = 'e4000000-0000-0000-0000-000000000001';"
                           "insert into public.do_not_call (business_id, name, phone) values "
                           "('e4000000-0000-0000-0000-000000000001', 'Κλειστό', '2109999999')"));
}

void TeamProceduresTest::import()
{
    const QJsonArray rows{
        QJsonObject{{"name", "Καφέ Εισαγωγής"}, {"category", " καφετερια "}, {"area", "Αθήνα"}, {"lat", "37,9811"}, {"lng", "23.7322"}},
        QJsonObject{{"name", "Φούρνος Συντεταγμένων"}, {"category", "Φούρνος"}, {"lat", "37.9701"}, {"lng", "23.7699"}},
        QJsonObject{{"name", "Φούρνος Περιοχής"}, {"category", "Φούρνος"}, {"area", "Ζωγράφου"}},
        QJsonObject{{"category", "Καφετέρια"}, {"area", "Αθήνα"}},
        QJsonObject{{"name", "Χωρίς κατηγορία"}, {"area", "Αθήνα"}},
        QJsonObject{{"name", "Άγνωστη"}, {"category", "Σούπερ μάρκετ"}, {"area", "Αθήνα"}},
        QJsonObject{{"name", "Πουθενά"}, {"category", "Φούρνος"}, {"area", "Ατλαντίδα"}},
        QJsonObject{{"name", "Λάθος θέση"}, {"category", "Φούρνος"}, {"lat", "βόρεια"}, {"lng", "23.7"}},
        QJsonObject{{"name", "Κακός ιστότοπος"}, {"category", "Φούρνος"}, {"area", "Αθήνα"}, {"website", "ftp://x.gr"}},
        QJsonObject{{"name", "Καφέ Ένα"}, {"category", "Καφετέρια"}, {"area", "Αθήνα"}, {"email", "ena@example.gr"}},
        QJsonObject{{"name", "Άλλο όνομα"}, {"category", "Καφετέρια"}, {"area", "Αθήνα"}, {"phone", "+30 210 100 0002"}},
        QJsonObject{{"name", "Ξανά κλειστό"}, {"category", "Καφετέρια"}, {"area", "Αθήνα"}, {"phone", "210 999 9999"}},
        QJsonObject{{"name", "Σβησμένο"}, {"category", "Καφετέρια"}, {"area", "Αθήνα"}, {"phone", "2108888888"}},
        QJsonValue(7),
        QJsonObject{{"name", "Καφέ Εισαγωγής"}, {"category", "Καφετέρια"}, {"area", "Αθήνα"}, {"website", "https://eisagogi.gr"}},
    };
    const HttpAnswer answer = rpc("admin", "import_csv_businesses",
                                  QJsonDocument(QJsonObject{{"p_rows", rows}}).toJson(QJsonDocument::Compact));
    QCOMPARE(answer.status, 200);
    const QJsonObject result = answer.json().object();
    QCOMPARE(result.value("inserted").toInt(), 3);
    // the e-mail filled in, then the website of the row imported a moment before
    QCOMPARE(result.value("updated").toInt(), 2);
    QCOMPARE(result.value("unchanged").toInt(), 1);
    QCOMPARE(result.value("skipped").toInt(), 2);
    const QJsonArray errors = result.value("errors").toArray();
    QCOMPARE(column(errors, "row"), (QStringList{"3", "4", "5", "6", "7", "8", "13"}));
    QCOMPARE(column(errors, "reason"),
             (QStringList{"Missing name", "Missing category", "Unknown category: Σούπερ μάρκετ", "Unknown area: Ατλαντίδα",
                          "Invalid coordinates", "Invalid website", "The row is not an object"}));

    QCOMPARE(m_backend.value("select a.name from public.businesses b join public.areas a on a.id = b.area_id "
                             "where b.name = 'Φούρνος Συντεταγμένων'"),
             QByteArray("Ζωγράφου"));
    QCOMPARE(m_backend.value("select lat || ',' || lng from public.businesses where name = 'Φούρνος Περιοχής'"), QByteArray("37.97,23.77"));
    QCOMPARE(m_backend.value("select email from public.businesses where id = 'e2000000-0000-0000-0000-000000000001'"),
             QByteArray("ena@example.gr"));
    QCOMPARE(m_backend.value("select website from public.businesses where name = 'Καφέ Εισαγωγής'"), QByteArray("https://eisagogi.gr"));
    QCOMPARE(m_backend.value("select count(*) from public.businesses where name in ('Ξανά κλειστό', 'Σβησμένο')"), QByteArray("0"));

    const HttpAnswer notList = rpc("admin", "import_csv_businesses", R"({"p_rows":{"name":"x"}})");
    QCOMPARE(notList.status, 400);
    QCOMPARE(errorMessage(notList), QStringLiteral("The rows must be a list"));
}

void TeamProceduresTest::scripts()
{
    const QString general = "select coalesce(string_agg(body, '|'), '') from public.call_scripts where team_id = '" + kTeamA
                            + "' and category_id is null";
    auto save = [this](const QString &category, const QString &body) {
        const QJsonObject params{{"p_team_id", kTeamA}, {"p_category_id", category.isEmpty() ? QJsonValue() : QJsonValue(category)},
                                 {"p_body", body}};
        return rpc("ownerA", "save_call_script", QJsonDocument(params).toJson(QJsonDocument::Compact));
    };
    QCOMPARE(save({}, "  Καλημέρα, από την ομάδα A  ").status, 204);
    QCOMPARE(m_backend.value(general), QByteArray("Καλημέρα, από την ομάδα A"));

    // A save that fails inside the database keeps the script that was there.
    const HttpAnswer broken = save({}, "σπάει");
    QCOMPARE(broken.status, 400);
    QCOMPARE(m_backend.value(general), QByteArray("Καλημέρα, από την ομάδα A"));

    QCOMPARE(save(kCafe, "Για καφετέριες").status, 204);
    QCOMPARE(save(kCafe, "Για καφετέριες, νέο").status, 204);
    QCOMPARE(m_backend.value("select string_agg(body, '|') from public.call_scripts where category_id = '" + kCafe + "'"),
             QByteArray("Για καφετέριες, νέο"));
    const HttpAnswer unknown = save("e1000000-0000-0000-0000-00000000000f", "x");
    QCOMPARE(unknown.status, 400);
    QCOMPARE(errorMessage(unknown), QStringLiteral("Unknown category"));

    // Blanks only remove the script of that category alone.
    QCOMPARE(save(kCafe, "   ").status, 204);
    QCOMPARE(m_backend.value("select count(*) from public.call_scripts where category_id = '" + kCafe + "'"), QByteArray("0"));
    QCOMPARE(m_backend.value(general), QByteArray("Καλημέρα, από την ομάδα A"));
    QCOMPARE(m_backend.value("select body from public.call_scripts where team_id = '" + kTeamB + "'"), QByteArray("Γενικό B"));
}

void TeamProceduresTest::notificationsFromAlerts()
{
    // Seller A follows cafés of Attica: the import's new café in Athens (a municipality below
    // Attica) reached them, the bakeries did not. Owner B follows bakeries anywhere; Seller B's
    // subscription is off.
    const HttpAnswer mine = rpc("sellerA", "my_notifications", R"({"p_limit":50})");
    QCOMPARE(mine.status, 200);
    QStringList names = column(mine.json().array(), "business_name");
    names.sort();
    // the approved proposal entered the catalogue the same way
    QCOMPARE(names, (QStringList{"Καφέ Εισαγωγής", "Νέο Καφέ"}));
    QJsonObject first;
    for (const QJsonValue &row : mine.json().array()) {
        if (row.toObject().value("business_name").toString() == QStringLiteral("Καφέ Εισαγωγής"))
            first = row.toObject();
    }
    QCOMPARE(first.value("category").toString(), QStringLiteral("Καφετέρια"));
    QCOMPARE(first.value("area").toString(), QStringLiteral("Αθήνα"));
    QVERIFY(first.value("read_at").isNull());
    QVERIFY(QDateTime::fromString(first.value("created_at").toString(), Qt::ISODate).isValid());

    QStringList bakeries = column(rpc("ownerB", "my_notifications", R"({"p_limit":50})").json().array(), "business_name");
    bakeries.sort();
    QCOMPARE(bakeries, (QStringList{"Φούρνος Περιοχής", "Φούρνος Συντεταγμένων"}));
    QCOMPARE(rpc("sellerB", "my_notifications", R"({"p_limit":50})").json().array().size(), 0);
    QCOMPARE(rpc("ownerB", "my_notifications", R"({"p_limit":1})").json().array().size(), 1);

    // One notification per user and business, however often it is imported.
    const QJsonArray again{QJsonObject{{"name", "Καφέ Δεύτερης Φοράς"}, {"category", "Καφετέρια"}, {"area", "Αθήνα"}}};
    QCOMPARE(rpc("admin", "import_csv_businesses", QJsonDocument(QJsonObject{{"p_rows", again}}).toJson(QJsonDocument::Compact)).status, 200);
    QCOMPARE(rpc("admin", "import_csv_businesses", QJsonDocument(QJsonObject{{"p_rows", again}}).toJson(QJsonDocument::Compact)).status, 200);
    QCOMPARE(rpc("sellerA", "my_notifications", R"({"p_limit":50})").json().array().size(), 3);
}

// The statistics page's rows against direct counts of the same tables: per team-calendar day and
// member, calls from the call log and clients/rejections from the status changes; only the
// caller's own team, only the period asked for.
void TeamProceduresTest::dailyStatsAndPipeline()
{
    const QString a2 = QStringLiteral("a0000000-0000-0000-0000-000000000003");
    QVERIFY(m_backend.exec(
        "insert into public.call_log (business_id, team_id, user_id, outcome, created_at) values "
        "('e2000000-0000-0000-0000-000000000003', '" + kTeamA + "', '" + a2 + "', 'dialed', now() - interval '20 days'),"
        "('e2000000-0000-0000-0000-000000000003', '" + kTeamA + "', '" + a2 + "', 'dialed', now() - interval '1 day'),"
        "('e2000000-0000-0000-0000-000000000004', '" + kTeamA + "', '" + a2 + "', 'no_answer', now() - interval '1 day');"
        "insert into public.business_status_changes (business_id, team_id, user_id, old_status, new_status, changed_at) values "
        "('e2000000-0000-0000-0000-000000000003', '" + kTeamA + "', '" + a2 + "', 'open', 'rejected', now() - interval '1 day'),"
        "('e2000000-0000-0000-0000-000000000003', '" + kTeamA + "', '" + a2 + "', 'rejected', 'open', now() - interval '1 day'),"
        "('e2000000-0000-0000-0000-000000000003', '" + kTeamA + "', '" + a2 + "', 'open', 'rejected', now() - interval '1 day')"));

    for (const int days : {7, 14, 30}) {
        const HttpAnswer answer = rpc("sellerA", "team_daily_stats", QStringLiteral("{\"p_days\":%1}").arg(days).toUtf8());
        QCOMPARE(answer.status, 200);
        const QString since = "public.team_day_start(public.team_local_day() - " + QString::number(days - 1) + ")";
        qint64 calls = 0;
        qint64 clients = 0;
        qint64 rejected = 0;
        for (const QJsonValue &value : answer.json().array()) {
            const QJsonObject row = value.toObject();
            QVERIFY2(row.value("user_id").isString() && row.value("display_name").isString()
                         && QDate::fromString(row.value("day").toString(), Qt::ISODate).isValid(),
                     compact(row).constData());
            calls += row.value("calls").toInteger();
            clients += row.value("clients").toInteger();
            rejected += row.value("rejected").toInteger();
        }
        QCOMPARE(QByteArray::number(calls),
                 m_backend.value("select count(*) from public.call_log where team_id = '" + kTeamA + "' and created_at >= " + since));
        // one business rejected twice on one day counts once
        QCOMPARE(QByteArray::number(rejected),
                 m_backend.value("select count(distinct (business_id, user_id, public.team_local_day(changed_at))) from public.business_status_changes "
                                 "where team_id = '" + kTeamA + "' and new_status = 'rejected' and changed_at >= " + since));
        QCOMPARE(QByteArray::number(clients),
                 m_backend.value("select count(distinct (business_id, user_id, public.team_local_day(changed_at))) from public.business_status_changes "
                                 "where team_id = '" + kTeamA + "' and new_status = 'client' and changed_at >= " + since));
    }
    // Yesterday's line of Seller A2, as one row with both kinds of figure.
    const QJsonArray week = rpc("ownerA", "team_daily_stats", R"({"p_days":7})").json().array();
    const QByteArray yesterday = m_backend.value("select (public.team_local_day() - 1)::text");
    bool found = false;
    for (const QJsonValue &value : week) {
        const QJsonObject row = value.toObject();
        if (row.value("user_id").toString() == a2 && row.value("day").toString().toUtf8() == yesterday) {
            QCOMPARE(row.value("display_name").toString(), QStringLiteral("Seller A2"));
            QCOMPARE(row.value("calls").toInt(), 2);
            QCOMPARE(row.value("rejected").toInt(), 1);
            QCOMPARE(row.value("clients").toInt(), 0);
            found = true;
        }
    }
    QVERIFY2(found, compact(week).constData());
    // Team B sees none of team A's work.
    for (const QJsonValue &value : rpc("ownerB", "team_daily_stats", R"({"p_days":30})").json().array())
        QVERIFY(value.toObject().value("user_id").toString() != a2);

    struct Refusal { QString actor; QByteArray body; int status; QString message; };
    const QList<Refusal> refusals{
        {QStringLiteral("sellerA"), R"({"p_days":0})", 400, QStringLiteral("The period must be between 1 and 366 days")},
        {QStringLiteral("admin"), R"({"p_days":7})", 403, QStringLiteral("Only team members can do this")},
        {QStringLiteral("anon"), R"({"p_days":7})", 401, QString()},
    };
    for (const Refusal &r : refusals) {
        const HttpAnswer refused = rpc(r.actor, "team_daily_stats", r.body);
        QCOMPARE(refused.status, r.status);
        if (!r.message.isEmpty())
            QCOMPARE(errorMessage(refused), r.message);
    }

    // The pipeline: the team's deals per stage, hidden ones left out.
    QVERIFY(m_backend.exec(
        "update public.business_status set deal_stage = 'offer', deal_value = 1200.50 where team_id = '" + kTeamA
        + "' and business_id in ('e2000000-0000-0000-0000-000000000001', 'e2000000-0000-0000-0000-000000000002');"
          "update public.business_status set deal_stage = 'won', deal_value = null where team_id = '" + kTeamA
        + "' and business_id = 'e2000000-0000-0000-0000-000000000003';"
          "update public.business_status set deal_stage = 'lead', deal_value = 99, hidden = true where team_id = '" + kTeamA
        + "' and business_id = 'e2000000-0000-0000-0000-000000000004';"
          "update public.business_status set deal_stage = 'lost', deal_value = 5 where team_id = '" + kTeamB + "'"));
    const HttpAnswer pipeline = rpc("sellerA", "team_pipeline");
    QCOMPARE(pipeline.status, 200);
    QCOMPARE(column(pipeline.json().array(), "deal_stage"), (QStringList{"offer", "won"}));
    QCOMPARE(column(pipeline.json().array(), "deals"), (QStringList{"2", "1"}));
    QCOMPARE(pipeline.json().array().at(0).toObject().value("total").toDouble(), 2401.0);
    QCOMPARE(pipeline.json().array().at(1).toObject().value("total").toDouble(), 0.0);
    QVERIFY(m_backend.exec("update public.business_status set hidden = false, deal_stage = null, deal_value = null"));
}

// A new code ends the team's earlier unused codes; a used one stays used, the newest one works.
void TeamProceduresTest::newCodeWithdrawsOpenCodes()
{
    const auto create = [this] {
        return QJsonDocument::fromJson("[" + rpc("ownerA", "create_team_invite").body + "]").array().at(0).toString();
    };
    const QString older = create();
    const QString newer = create();
    const QString joiner = m_backend.createUser(QStringLiteral("joiner.withdrawn@test"));
    const HttpAnswer withdrawn = rpc(joiner, "accept_team_invite", ("{\"p_code\":\"" + older + "\"}").toUtf8());
    QCOMPARE(withdrawn.status, 400);
    QCOMPARE(errorMessage(withdrawn), QStringLiteral("This invitation code has expired"));
    QCOMPARE(rpc(joiner, "accept_team_invite", ("{\"p_code\":\"" + newer + "\"}").toUtf8()).status, 204);
    QCOMPARE(m_backend.value("select count(*) from public.team_members where user_id = '" + joiner + "' and team_id = '" + kTeamA + "'"),
             QByteArray("1"));
    QCOMPARE(m_backend.value("select count(*) from public.team_invitations where team_id = '" + kTeamA
                             + "' and used_at is null and expires_at > now()"),
             QByteArray("0"));
}

// Ten wrong codes within an hour lock the user out of every code, a right one included; others
// are not affected, and the lock ends as the tries age.
void TeamProceduresTest::guessLimit()
{
    const QString guesser = m_backend.createUser(QStringLiteral("guesser@test"));
    const QString other = m_backend.createUser(QStringLiteral("other.guesser@test"));
    const QString code = QJsonDocument::fromJson("[" + rpc("ownerA", "create_team_invite").body + "]").array().at(0).toString();
    const QString body = "{\"p_code\":\"" + code + "\"}";
    for (int i = 0; i < 10; ++i) {
        const HttpAnswer wrong = rpc(guesser, "accept_team_invite", QStringLiteral("{\"p_code\":\"WRONG%1XY\"}").arg(i).toUtf8());
        QCOMPARE(wrong.status, 400);
        QCOMPARE(errorMessage(wrong), QStringLiteral("Invalid invitation code"));
    }
    QCOMPARE(m_backend.value("select count(*) from public.team_invite_failures where user_id = '" + guesser + "'"), QByteArray("10"));
    // an empty field is no guess and is refused as before
    QCOMPARE(errorMessage(rpc(other, "accept_team_invite", R"({"p_code":" "})")), QStringLiteral("Enter the invitation code"));
    const HttpAnswer locked = rpc(guesser, "accept_team_invite", body.toUtf8());
    QCOMPARE(locked.status, 400);
    QCOMPARE(errorMessage(locked), QStringLiteral("Too many wrong invitation codes. Try again in an hour"));
    QCOMPARE(m_backend.value("select count(*) from public.team_members where team_id = '" + kTeamA + "' and user_id = '" + guesser + "'"), QByteArray("0"));
    // The joining step behind the limit cannot be called on its own.
    const HttpAnswer around = rpc(guesser, "join_team_by_invite", body.toUtf8());
    QVERIFY2(around.status == 403 || around.status == 404, around.body.constData());
    QCOMPARE(m_backend.value("select count(*) from public.team_members where team_id = '" + kTeamA + "' and user_id = '" + guesser + "'"), QByteArray("0"));
    // The failures are the user's own and nobody may read them through the API.
    const HttpAnswer read = httpRequest("GET", m_backend.restUrl("team_invite_failures?select=id"),
                                        {{"apikey", m_backend.anonKey()}, {"Authorization", "Bearer " + m_backend.userToken(guesser)}});
    QVERIFY2(read.status == 401 || read.status == 403, read.body.constData());
    QVERIFY(m_backend.exec("update public.team_invite_failures set failed_at = now() - interval '61 minutes' where user_id = '" + guesser + "'"));
    QCOMPARE(rpc(guesser, "accept_team_invite", body.toUtf8()).status, 204);
    QCOMPARE(m_backend.value("select count(*) from public.team_members where team_id = '" + kTeamA + "' and user_id = '" + guesser + "'"), QByteArray("1"));
}

QTEST_GUILESS_MAIN(TeamProceduresTest)
#include "tst_team_procedures.moc"
