// A team's life on the demo data, through the auth server and the REST data API as the
// application uses them: an account that confirms its address has exactly one team to work in
// (its own), goes by the name typed at registration there and in every team it joins, is the
// joined team's member until the owner removes it and then has its own team again; the team's
// categories of interest narrow every map read (the grid's way and the one-by-one way); the team's
// figures keep the work of a member who left; and "seven days" means the same on the statistics
// and on the coverage page.
#include "auth_test_client.h"
#include "http_probe.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

const char kOwnerEmail[] = "owner@demo.brontavela.gr";

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class TeamLifeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void newAccount_data();
    void newAccount();
    void joiningUsesTheGivenName_data();
    void joiningUsesTheGivenName();
    void removedMemberKeepsATeam();
    void interestsNarrowTheMap_data();
    void interestsNarrowTheMap();
    void interestsNarrowTheSearch();
    void figuresKeepFormerMembers_data();
    void figuresKeepFormerMembers();
    void sevenDaysOnBothPages();

private:
    QString sql(const QString &text)
    {
        QString error;
        const QByteArray value = m_backend.value(text, &error);
        if (!error.isEmpty())
            qWarning() << error << text;
        return QString::fromUtf8(value);
    }
    QString userId(const QString &email)
    {
        return sql(QStringLiteral("select id from auth.users where email = '%1'").arg(email));
    }
    HttpAnswer rest(const QByteArray &method, const QByteArray &token, const QString &path, const QByteArray &body = {},
                    const QByteArray &accept = {})
    {
        HeaderPairs headers{{"apikey", m_backend.anonKey()},
                            {"Authorization", "Bearer " + token},
                            {"Content-Type", "application/json"}};
        if (!accept.isEmpty())
            headers.append(qMakePair(QByteArray("Accept"), accept));
        return httpRequest(method, m_backend.restUrl(path), headers, body);
    }
    HttpAnswer rpc(const QByteArray &token, const QString &name, const QJsonObject &params = {})
    {
        return rest("POST", token, QStringLiteral("rpc/") + name, compactJson(params));
    }
    // The application's lookup of the own membership: the newest row, exactly one required.
    HttpAnswer ownMembership(const QByteArray &token, const QString &user)
    {
        return rest("GET", token,
                    QStringLiteral("team_members?select=*&user_id=eq.%1&order=created_at.desc.nullslast&limit=1").arg(user),
                    {}, "application/vnd.pgrst.object+json");
    }
    QString inviteCode()
    {
        const HttpAnswer created = rpc(m_ownerToken, QStringLiteral("create_team_invite"));
        return QJsonDocument::fromJson("[" + created.body + "]").array().at(0).toString();
    }
    // A member of the demo team made in one transaction with the membership, as the demo's own.
    QString demoMember(const QString &email, const QString &name);
    // Sums of the team's figures as the owner reads them: the statistics of 30 days and the
    // coverage page's member lines.
    QJsonObject teamFigures();
    // The value of a map read as the demo owner, with boxes of few businesses counted one by one
    // (scanBelow large) or through the grid (0).
    QString asOwner(const QString &query, const QString &scanBelow);

    TestBackend m_backend;
    std::unique_ptr<authtest::AuthClient> m_auth;
    QString m_ownerId;
    QString m_demoTeam;
    QByteArray m_ownerToken;
    int m_run = 0;
};

void TeamLifeTest::initTestCase()
{
    QVERIFY2(m_backend.start({}, 1000), qPrintable(m_backend.errorString()));
    m_auth = std::make_unique<authtest::AuthClient>(m_backend);
    m_ownerId = userId(QLatin1String(kOwnerEmail));
    QVERIFY(!m_ownerId.isEmpty());
    m_demoTeam = sql(QStringLiteral("select team_id from public.team_members where user_id = '%1'").arg(m_ownerId));
    m_ownerToken = m_backend.userToken(m_ownerId);
}

void TeamLifeTest::cleanupTestCase()
{
    m_backend.stop();
}

QString TeamLifeTest::demoMember(const QString &email, const QString &name)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bool made = m_backend.exec(
        QStringLiteral("begin;"
                       "insert into auth.users (id, email, email_confirmed_at, raw_user_meta_data)"
                       "  values ('%1', '%2', now(), jsonb_build_object('full_name', '%3'));"
                       "insert into public.team_members (team_id, user_id, display_name, role)"
                       "  values ('%4', '%1', '%3', 'seller');"
                       "commit;")
            .arg(id, email, name, m_demoTeam));
    return made ? id : QString();
}

// A new address registers with or without a name and confirms it with the mailed code.
void TeamLifeTest::newAccount_data()
{
    QTest::addColumn<QJsonValue>("typedName"); // undefined: the sign-up sends no name
    QTest::addColumn<QString>("memberName");

    QTest::newRow("a typed name") << QJsonValue(QStringLiteral("Δανάη Νεοφώτιστη")) << QStringLiteral("Δανάη Νεοφώτιστη");
    QTest::newRow("blanks around the name") << QJsonValue(QStringLiteral("  Δανάη Ν.  ")) << QStringLiteral("Δανάη Ν.");
    QTest::newRow("no name") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("newcomer%1");
}

void TeamLifeTest::newAccount()
{
    QFETCH(QJsonValue, typedName);
    QFETCH(QString, memberName);
    const QString local = QStringLiteral("newcomer%1").arg(++m_run);
    const QString email = local + QStringLiteral("@example.gr");
    if (memberName.contains(QLatin1String("%1")))
        memberName = memberName.arg(m_run);

    // The sign-up as the login page sends it: the trimmed name under full_name, when typed.
    QJsonObject signup{{"email", email}, {"password", "Brontavela-new-2026"}};
    if (!typedName.isUndefined())
        signup.insert("data", QJsonObject{{"full_name", typedName.toString().trimmed()}});
    QCOMPARE(m_auth->call("POST", QStringLiteral("/signup"), signup).status, 200);
    const QString user = userId(email);
    QCOMPARE(sql("select count(*) from public.team_members where user_id = '" + user + "'"), QStringLiteral("0"));
    const HttpAnswer verified = m_auth->call("POST", QStringLiteral("/verify"),
                                             {{"type", "signup"}, {"email", email}, {"token", m_auth->latestCode(email)}});
    QCOMPARE(verified.status, 200);
    const QByteArray token = authtest::tokenOf(verified.json().object());

    // Exactly one team: his own, with himself as the owner, under the name he typed.
    QCOMPARE(sql("select count(*) from public.team_members where user_id = '" + user + "'"), QStringLiteral("1"));
    const HttpAnswer own = ownMembership(token, user);
    QVERIFY2(own.status == 200, own.body.constData());
    const QJsonObject me = own.json().object();
    QCOMPARE(me.value("role").toString(), QStringLiteral("owner"));
    QCOMPARE(me.value("display_name").toString(), memberName);
    const QString ownTeam = me.value("team_id").toString();
    const HttpAnswer roster = rest("GET", token, "team_members?select=*&team_id=eq." + ownTeam);
    QCOMPARE(roster.json().array().size(), 1);
    QCOMPARE(rpc(token, "my_day").json().object().value("display_name").toString(), memberName);
    QCOMPARE(rpc(token, "create_team_invite").status, 200);

    // The demo owner's code makes the demo team his current one, under the same name.
    QCOMPARE(rpc(token, "accept_team_invite", {{"p_code", inviteCode()}}).status, 204);
    const QJsonObject joined = ownMembership(token, user).json().object();
    QCOMPARE(joined.value("team_id").toString(), m_demoTeam);
    QCOMPARE(joined.value("role").toString(), QStringLiteral("seller"));
    QCOMPARE(joined.value("display_name").toString(), memberName);
    const QJsonArray demoRoster = rest("GET", m_ownerToken, "team_members?select=display_name&team_id=eq." + m_demoTeam).json().array();
    QVERIFY(demoRoster.contains(QJsonObject{{"display_name", memberName}}));
    // The team's businesses are his map now.
    QCOMPARE(rpc(token, "status_counts").json().object().value("client").toInt(),
             rpc(m_ownerToken, "status_counts").json().object().value("client").toInt());

    // Removed by the owner, he is back in his own team at the next lookup.
    QCOMPARE(rpc(m_ownerToken, "remove_team_member", {{"p_member_id", joined.value("id").toString()}}).status, 204);
    const HttpAnswer after = ownMembership(token, user);
    QVERIFY2(after.status == 200, after.body.constData());
    QCOMPARE(after.json().object().value("team_id").toString(), ownTeam);
    QCOMPARE(after.json().object().value("role").toString(), QStringLiteral("owner"));
}

// Accounts made without a team of their own (the address not confirmed) join by code under the
// name their user data gives.
void TeamLifeTest::joiningUsesTheGivenName_data()
{
    QTest::addColumn<QString>("userData");
    QTest::addColumn<QString>("memberName");

    QTest::newRow("full_name, as the sign-up sends it") << R"({"full_name":"Άρης Αρχάριος"})" << "Άρης Αρχάριος";
    QTest::newRow("name, as a Google account has it") << R"({"name":"Βέτα Βασιλείου"})" << "Βέτα Βασιλείου";
    QTest::newRow("full_name before name") << R"({"name":"Γ.","full_name":"Γιώτα Γεωργίου"})" << "Γιώτα Γεωργίου";
    QTest::newRow("display_name") << R"({"display_name":"Δέλτα Δήμου"})" << "Δέλτα Δήμου";
    QTest::newRow("a blank name: the address") << R"({"full_name":"   "})" << "joiner%1";
    QTest::newRow("nothing: the address") << "{}" << "joiner%1";
}

void TeamLifeTest::joiningUsesTheGivenName()
{
    QFETCH(QString, userData);
    QFETCH(QString, memberName);
    const QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const int run = ++m_run;
    QVERIFY(m_backend.exec(QStringLiteral("insert into auth.users (id, email, raw_user_meta_data) values ('%1', 'joiner%2@example.gr', '%3')")
                               .arg(user).arg(run).arg(userData)));
    const QByteArray token = m_backend.userToken(user);
    QCOMPARE(rpc(token, "accept_team_invite", {{"p_code", inviteCode()}}).status, 204);
    const HttpAnswer own = ownMembership(token, user);
    QVERIFY2(own.status == 200, own.body.constData());
    if (memberName.contains(QLatin1String("%1")))
        memberName = memberName.arg(run);
    QCOMPARE(own.json().object().value("display_name").toString(), memberName);
}

void TeamLifeTest::removedMemberKeepsATeam()
{
    // A member who never had a team of his own (made together with his membership).
    const QString user = demoMember(QStringLiteral("removed@example.gr"), QStringLiteral("Ρένα Αφαιρεμένη"));
    QVERIFY(!user.isEmpty());
    QCOMPARE(sql("select count(*) from public.team_members where user_id = '" + user + "'"), QStringLiteral("1"));
    const QString member = sql("select id from public.team_members where user_id = '" + user + "'");
    QCOMPARE(rpc(m_ownerToken, "remove_team_member", {{"p_member_id", member}}).status, 204);

    const QByteArray token = m_backend.userToken(user);
    const HttpAnswer own = ownMembership(token, user);
    QVERIFY2(own.status == 200, own.body.constData());
    QCOMPARE(own.json().object().value("role").toString(), QStringLiteral("owner"));
    QCOMPARE(own.json().object().value("display_name").toString(), QStringLiteral("Ρένα Αφαιρεμένη"));
    QVERIFY(own.json().object().value("team_id").toString() != m_demoTeam);
    QCOMPARE(rpc(token, "team_member_stats").status, 200);
    // A confirmed account made directly (as a sign-in through Google makes it) gets one as well.
    const QString direct = m_backend.createUser(QStringLiteral("direct@example.gr"));
    QCOMPARE(sql("select count(*) from public.team_members where user_id = '" + direct + "' and role = 'owner'"),
             QStringLiteral("1"));
}

QString TeamLifeTest::asOwner(const QString &query, const QString &scanBelow)
{
    const QJsonObject claims{{"sub", m_ownerId}, {"role", "authenticated"}};
    return sql(QStringLiteral("select set_config('request.jwt.claims', '%1', true),"
                              " set_config('brontavela.map_scan_below', '%2', true);"
                              "set local role authenticated;")
                   .arg(QString::fromUtf8(compactJson(claims)), scanBelow)
               + query);
}

// Each map read of the demo owner over the whole country, against a count of the businesses the
// team sees: with the team's interests, asked for all categories, for one of the interests, and
// for a category outside them; the demo team without interests sees every category.
void TeamLifeTest::interestsNarrowTheMap_data()
{
    QTest::addColumn<QString>("read");     // %1: the category filter
    QTest::addColumn<QString>("expected"); // %1: the categories the team sees; %2: the demo team

    const QString seen = QStringLiteral(
        "select count(*) from public.businesses b"
        " left join public.business_status s on s.business_id = b.id and s.team_id = '%2'"
        " where not b.hidden and not coalesce(s.hidden, false) and not b.is_chain and b.category_id = any (%1)");
    const QString box = QStringLiteral("34.0, 19.0, 42.0, 30.0");
    QTest::newRow("pins") << "select count(*) from public.business_pins(" + box + ", 3000, %1)" << seen;
    QTest::newRow("list") << "select count(*) from public.businesses_in_bbox(" + box + ", 3000, %1)" << seen;
    QTest::newRow("clusters") << "select coalesce(sum(total), 0) from public.business_clusters(" + box + ", 6, %1)" << seen;
    QTest::newRow("clusters of a city")
        << "select coalesce(sum(total), 0) from public.business_clusters(37.9, 23.6, 38.1, 23.8, 13, %1)"
        << seen + " and public.map_cell_x(b.lng, 13) between public.map_cell_x(23.6, 13) and public.map_cell_x(23.8, 13)"
                  " and public.map_cell_y(b.lat, 13) between public.map_cell_y(38.1, 13) and public.map_cell_y(37.9, 13)";
    QTest::newRow("count") << "select (public.status_counts(%1) ->> 'total')" << seen;
    QTest::newRow("count of clients")
        << "select (public.status_counts(%1, p_statuses := '{client}') ->> 'total')"
        << seen + " and s.status = 'client'";
    QTest::newRow("export") << "select count(*) from public.export_businesses(%1)" << seen;
    QTest::newRow("export pages") << "select count(*) from public.export_page_starts(%1, p_page := 7)"
                                  << "select (" + seen + ") / 7";
}

void TeamLifeTest::interestsNarrowTheMap()
{
    QFETCH(QString, read);
    QFETCH(QString, expected);
    // Three of the catalogue's categories with businesses, and one more outside them.
    const QStringList picked = sql("select string_agg(quote_literal(c.id), ',' order by c.n desc, c.id) from"
                                   " (select category_id as id, count(*) as n from public.businesses where not hidden"
                                   "  group by 1 order by 2 desc, 1 limit 4) c").split(QLatin1Char(','));
    QCOMPARE(picked.size(), 4);
    const QString interests = QStringLiteral("array[%1, %2, %3]::uuid[]").arg(picked[0], picked[1], picked[2]);
    const QString outside = QStringLiteral("array[%1]::uuid[]").arg(picked[3]);
    const QString one = QStringLiteral("array[%1]::uuid[]").arg(picked[1]);
    const QString all = QStringLiteral("array(select id from public.categories)");

    struct Case { const char *label; QString filter; QString seenCategories; bool withInterests; };
    const QList<Case> cases{
        {"all categories, with interests", QStringLiteral("'{}'::uuid[]"), interests, true},
        {"one of the interests", one, one, true},
        {"outside the interests", outside, QStringLiteral("'{}'::uuid[]"), true},
        {"all categories, no interests", QStringLiteral("'{}'::uuid[]"), all, false},
        {"one category, no interests", outside, outside, false},
    };
    for (const Case &c : cases) {
        QVERIFY(m_backend.exec(QStringLiteral("update public.teams set interests = %1 where id = '%2'")
                                   .arg(c.withInterests ? interests : QStringLiteral("'{}'"), m_demoTeam)));
        const QString want = sql(expected.arg(c.seenCategories, m_demoTeam));
        for (const QString &scanBelow : {QStringLiteral("0"), QStringLiteral("1000000000")})
            QVERIFY2(asOwner(read.arg(c.filter), scanBelow) == want,
                     qPrintable(QStringLiteral("%1, scan below %2: %3 instead of %4")
                                    .arg(QLatin1String(c.label), scanBelow, asOwner(read.arg(c.filter), scanBelow), want)));
    }
    QVERIFY(m_backend.exec(QStringLiteral("update public.teams set interests = '{}' where id = '%1'").arg(m_demoTeam)));
}

// The quick search finds only businesses of the team's categories while it has interests.
void TeamLifeTest::interestsNarrowTheSearch()
{
    const QString interests = sql("select quote_literal(array_agg(id)::text) || '::uuid[]' from"
                                  " (select category_id as id from public.businesses where not hidden"
                                  "  group by 1 order by count(*) desc, 1 limit 3) c");
    const QString found = QStringLiteral("select count(*) filter (where b.category_id = any (%1)) || ' of ' || count(*)"
                                         " from public.search_businesses('ου', 50) r join public.businesses b on b.id = r.id")
                              .arg(interests);
    const QString matching = QStringLiteral("select least(count(*), 50) from public.businesses b"
                                            " left join public.business_status s on s.business_id = b.id and s.team_id = '%2'"
                                            " where not b.hidden and not coalesce(s.hidden, false)"
                                            " and public.fold_greek(b.name) like '%ου%' and b.category_id = any (%1)")
                                 .arg(interests, m_demoTeam);
    QVERIFY(asOwner(found, QStringLiteral("0")) != QStringLiteral("50 of 50"));
    QVERIFY(m_backend.exec(QStringLiteral("update public.teams set interests = %1 where id = '%2'").arg(interests, m_demoTeam)));
    const QString n = sql(matching);
    QVERIFY(n.toInt() > 0);
    QCOMPARE(asOwner(found, QStringLiteral("0")), n + QStringLiteral(" of ") + n);
    QVERIFY(m_backend.exec(QStringLiteral("update public.teams set interests = '{}' where id = '%1'").arg(m_demoTeam)));
}

QJsonObject TeamLifeTest::teamFigures()
{
    QJsonObject sums;
    for (const QJsonValue &row : rpc(m_ownerToken, "team_daily_stats", {{"p_days", 30}}).json().array()) {
        for (const char *key : {"calls", "clients", "rejected"})
            sums.insert(QStringLiteral("stats ") + key, sums.value(QStringLiteral("stats ") + key).toInt() + row[key].toInt());
    }
    for (const QJsonValue &row : rpc(m_ownerToken, "team_member_stats").json().array()) {
        for (const char *key : {"calls", "calls_7d", "clients", "rejected"})
            sums.insert(QStringLiteral("coverage ") + key, sums.value(QStringLiteral("coverage ") + key).toInt() + row[key].toInt());
    }
    return sums;
}

// A seller of the demo team worked this fortnight and then leaves: the team's figures stay,
// with her part on the former members' line.
void TeamLifeTest::figuresKeepFormerMembers_data()
{
    QTest::addColumn<bool>("deletesAccount");
    QTest::newRow("she deletes her account") << true;
    QTest::newRow("the owner removes her") << false;
}

void TeamLifeTest::figuresKeepFormerMembers()
{
    QFETCH(bool, deletesAccount);
    const int run = ++m_run;
    const QString user = demoMember(QStringLiteral("leaving%1@example.gr").arg(run), QStringLiteral("Λήδα Φεύγουσα"));
    QVERIFY(!user.isEmpty());
    // Five calls over five days and a client and a rejection of her own.
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral(
        "insert into public.call_log (business_id, team_id, user_id, outcome, created_at)"
        " select b.id, '%1', '%2', 'no_answer', now() - make_interval(days => b.k::integer)"
        " from (select id, row_number() over (order by id) - 1 as k from public.businesses where not hidden order by id limit 5) b;"
        "insert into public.business_status_changes (business_id, team_id, user_id, old_status, new_status, changed_at)"
        " select b.id, '%1', '%2', 'open', (array['client', 'rejected'])[b.k], now() - interval '1 day'"
        " from (select id, row_number() over (order by id) as k from public.businesses where not hidden order by id limit 2) b;")
                               .arg(m_demoTeam, user), &error), qPrintable(error));
    const QJsonObject before = teamFigures();
    QVERIFY(before.value("stats calls").toInt() >= 5);

    if (deletesAccount) {
        QCOMPARE(rpc(m_backend.userToken(user), "delete_my_account", {{"p_confirmation", "DELETE"}}).status, 204);
        QCOMPARE(sql("select count(*) from auth.users where id = '" + user + "'"), QStringLiteral("0"));
    } else {
        const QString member = sql("select id from public.team_members where user_id = '" + user + "' and team_id = '" + m_demoTeam + "'");
        QCOMPARE(rpc(m_ownerToken, "remove_team_member", {{"p_member_id", member}}).status, 204);
    }
    QCOMPARE(teamFigures(), before);

    QJsonObject former;
    for (const QJsonValue &row : rpc(m_ownerToken, "team_member_stats").json().array()) {
        if (row["former"].toBool())
            former = row.toObject();
    }
    QCOMPARE(former.value("display_name").toString(), QStringLiteral("Πρώην μέλος"));
    QCOMPARE(former.value("is_owner").toBool(true), false);
    QVERIFY(former.value("calls").toInt() >= 5);
    int formerDays = 0;
    for (const QJsonValue &row : rpc(m_ownerToken, "team_daily_stats", {{"p_days", 14}}).json().array()) {
        if (row["former"].toBool()) {
            QCOMPARE(row["display_name"].toString(), QStringLiteral("Πρώην μέλος"));
            QVERIFY(row["user_id"].isString());
            ++formerDays;
        }
    }
    QVERIFY(formerDays >= 5);
}

// Each member's calls of the last seven days on the coverage page are that member's calls on the
// statistics page's seven days, also for calls just before and just after the first of them.
void TeamLifeTest::sevenDaysOnBothPages()
{
    const QString seller = userId(QStringLiteral("seller1@demo.brontavela.gr"));
    QVERIFY(m_backend.exec(QStringLiteral(
        "insert into public.call_log (business_id, team_id, user_id, outcome, created_at)"
        " select b.id, '%1', '%2', 'dialed', public.team_day_start(public.team_local_day() - 6) + d.at"
        " from (select id from public.businesses where not hidden order by id limit 1) b,"
        "      (values (interval '-1 minute'), (interval '1 minute')) d (at)")
                               .arg(m_demoTeam, seller)));
    QHash<QString, int> statistics;
    for (const QJsonValue &row : rpc(m_ownerToken, "team_daily_stats", {{"p_days", 7}}).json().array())
        statistics[row["display_name"].toString()] += row["calls"].toInt();
    const QJsonArray coverage = rpc(m_ownerToken, "team_member_stats").json().array();
    QVERIFY(coverage.size() >= 3);
    for (const QJsonValue &row : coverage)
        QCOMPARE(row["calls_7d"].toInt(), statistics.value(row["display_name"].toString()));
}

QTEST_GUILESS_MAIN(TeamLifeTest)
#include "tst_team_life.moc"
