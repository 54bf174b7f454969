// The demo data: a sound area tree, the categories by section, businesses inside their areas,
// the same rows for the same seed, and demo accounts that work through the REST data API.
#include "http_probe.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

const int kSize = 1000;

// One digest over the catalogue and the demo team, ignoring what depends on today's date.
const char kDigest[] = R"SQL(
select md5(string_agg(line, E'\n' order by line)) from (
  select 'a' || a.id || a.name || a.kind || coalesce(a.parent_id::text, '') || a.center_lat || a.center_lng as line from public.areas a
  union all select 'c' || c.id || c.name || c.section from public.categories c
  union all select 'b' || b.id || b.name || b.category_id || b.area_id || b.lat || b.lng || coalesce(b.address, '')
                   || coalesce(b.phone, '') || coalesce(b.website, '') || coalesce(b.website_status, '') || b.is_chain
                   || b.discovered from public.businesses b
  union all select 'm' || m.id || m.team_id || m.user_id || m.display_name || m.role from public.team_members m
) lines
)SQL";

} // namespace

class DemoSeedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void invariants_data();
    void invariants();
    void sameSeedSameRows();
    void demoAccounts_data();
    void demoAccounts();
    void seededCompanyData();

private:
    TestBackend m_backend;
};

void DemoSeedTest::initTestCase()
{
    QVERIFY2(m_backend.start({}, kSize), qPrintable(m_backend.errorString()));
}

void DemoSeedTest::cleanupTestCase()
{
    m_backend.stop();
}

void DemoSeedTest::invariants_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("13 regions") << "select count(*) from public.areas where kind = 'region'" << QByteArray("13");
    QTest::newRow("74 regional units") << "select count(*) from public.areas where kind = 'unit'" << QByteArray("74");
    QTest::newRow("units hang under regions")
        << "select count(*) from public.areas u join public.areas r on r.id = u.parent_id where u.kind = 'unit' and r.kind = 'region' and u.region = r.name"
        << QByteArray("74");
    QTest::newRow("municipalities hang under units")
        << "select count(*) from public.areas m left join public.areas u on u.id = m.parent_id where m.kind = 'municipality' and (u.kind is distinct from 'unit' or u.region <> m.region)"
        << QByteArray("0");
    QTest::newRow("every unit has a municipality")
        << "select count(*) from public.areas u where u.kind = 'unit' and not exists (select 1 from public.areas m where m.parent_id = u.id)"
        << QByteArray("0");
    QTest::newRow("centres lie in Greece")
        << "select count(*) from public.areas where center_lat not between 34.5 and 42 or center_lng not between 19 and 29.7" << QByteArray("0");
    QTest::newRow("102 categories") << "select count(*) from public.categories" << QByteArray("102");
    QTest::newRow("10 sections") << "select count(distinct section) from public.categories" << QByteArray("10");
    QTest::newRow("a category of its section")
        << "select section from public.categories where name = 'Ψητοπωλείο / Σουβλατζίδικο'" << QByteArray("Εστίαση");
    QTest::newRow("the asked number of businesses") << "select count(*) from public.businesses" << QByteArray::number(kSize);
    QTest::newRow("businesses sit in municipalities")
        << "select count(*) from public.businesses b join public.areas a on a.id = b.area_id where a.kind <> 'municipality'" << QByteArray("0");
    QTest::newRow("businesses lie near their area's centre")
        << "select count(*) from public.businesses b join public.areas a on a.id = b.area_id where abs(b.lat - a.center_lat) > 0.05 or abs(b.lng - a.center_lng) > 0.05"
        << QByteArray("0");
    QTest::newRow("web status matches the website")
        << "select count(*) from public.businesses where (website is null) <> (website_status = 'none')" << QByteArray("0");
    QTest::newRow("every web status occurs")
        << "select count(distinct website_status) from public.businesses" << QByteArray("4");
    QTest::newRow("some new discoveries")
        << "select count(*) > 0 from public.businesses where discovered and first_seen_at > now() - interval '30 days'" << QByteArray("t");
    QTest::newRow("most businesses have a registry company")
        << "select count(*) between 550 and 650 from public.gemi_business_links" << QByteArray("t");
    QTest::newRow("unlinked ones with two candidates")
        << "select count(*) from (select business_id from public.gemi_link_suggestions group by business_id having count(*) <> 2) x"
        << QByteArray("0");
    QTest::newRow("linked companies carry their VAT number")
        << "select count(*) from public.gemi_business_links l join public.gemi_companies c using (ar_gemi) where c.afm is null"
        << QByteArray("0");
    QTest::newRow("statements over four years")
        << "select min(n) || '-' || max(n) from (select count(*) n from public.gemi_financial_years group by ar_gemi) x"
        << QByteArray("4-4");
    QTest::newRow("a few large debtors") << "select count(*) between 5 and 40 from public.aade_large_debtors" << QByteArray("t");
    QTest::newRow("public money of all three sources")
        << "select string_agg(distinct source, ',' order by source) from public.public_money_items" << QByteArray("diavgeia,espa,khmdhs");
    QTest::newRow("some public money still gathering")
        << "select count(*) > 0 from public.public_money_fetches where pending" << QByteArray("t");
    // The demo team at work, dated back from the day of seeding.
    const QString demoTeam = QStringLiteral("(select id from public.teams where name = 'Ομάδα Demo')");
    QTest::newRow("both sellers called on 7 of the last 14 days")
        << "select count(*) from (select c.user_id from public.call_log c join auth.users u on u.id = c.user_id"
           " where c.team_id = " + demoTeam + " and u.email in ('seller1@demo.brontavela.gr', 'seller2@demo.brontavela.gr')"
           " and c.created_at >= public.team_day_start(public.team_local_day() - 13) and c.created_at <= now()"
           " group by c.user_id having count(distinct public.team_local_day(c.created_at)) >= 7) x"
        << QByteArray("2");
    QTest::newRow("both sellers called today, before now")
        << "select count(distinct u.email) filter (where u.email like 'seller%') = 2 and bool_and(c.created_at <= now())"
           " from public.call_log c join auth.users u on u.id = c.user_id"
           " where c.created_at >= public.team_day_start(public.team_local_day())"
        << QByteArray("t");
    QTest::newRow("four weeks of calls")
        << "select count(*) > 0 from public.call_log where created_at < public.team_day_start(public.team_local_day() - 21)"
        << QByteArray("t");
    QTest::newRow("every outcome") << "select count(distinct outcome) from public.call_log" << QByteArray("6");
    QTest::newRow("calls leave their mark")
        << "select count(*) from public.call_log c left join public.business_status s using (business_id, team_id)"
           " where s.last_called_at is null"
        << QByteArray("0");
    QTest::newRow("callbacks overdue and due today")
        << "select count(*) filter (where callback_date < public.team_local_day()) > 0"
           " and count(*) filter (where callback_date = public.team_local_day()) > 0 from public.business_status"
        << QByteArray("t");
    QTest::newRow("appointments today with addresses, and later this week")
        << "select count(*) filter (where public.team_local_day(s.appointment_at) = public.team_local_day() and b.address is not null) >= 2"
           " and count(*) filter (where public.team_local_day(s.appointment_at) between public.team_local_day() + 1"
           " and public.team_local_day() + 6) > 0 from public.business_status s join public.businesses b on b.id = s.business_id"
        << QByteArray("t");
    QTest::newRow("deals at every stage") << "select count(distinct deal_stage) from public.business_status" << QByteArray("5");
    QTest::newRow("clients and rejections by the sellers")
        << "select count(distinct x.new_status) from public.business_status_changes x join auth.users u on u.id = x.user_id"
           " where u.email like 'seller%'"
        << QByteArray("2");
    QTest::newRow("tagged businesses") << "select count(distinct tag_id) from public.business_tags" << QByteArray("2");
    QTest::newRow("notifications, some unread")
        << "select count(distinct user_id) = 3 and bool_or(read_at is null) from public.notifications" << QByteArray("t");
    QTest::newRow("linked companies in office buildings")
        << "select count(distinct l.business_id) >= 10 from public.gemi_business_links l join public.gemi_companies c using (ar_gemi)"
           " join public.gemi_companies o on o.ar_gemi <> c.ar_gemi and o.street = c.street and o.street_number = c.street_number"
           " and o.zip_code = c.zip_code"
        << QByteArray("t");
    QTest::newRow("the demo radar found new companies")
        << "select count(*) > 0 and bool_and(c.incorporation_date >= current_date - 45) from public.gemi_leads l"
           " join public.gemi_companies c using (ar_gemi)"
        << QByteArray("t");
}

void DemoSeedTest::invariants()
{
    QFETCH(QString, sql);
    QFETCH(QByteArray, expected);
    QString error;
    QCOMPARE(m_backend.value(sql, &error), expected);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void DemoSeedTest::sameSeedSameRows()
{
    TestBackend other;
    QVERIFY2(other.start({}, kSize), qPrintable(other.errorString()));
    const QByteArray first = m_backend.value(QString::fromUtf8(kDigest));
    QVERIFY(!first.isEmpty());
    QCOMPARE(other.value(QString::fromUtf8(kDigest)), first);
}

void DemoSeedTest::demoAccounts_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("admin");

    QTest::newRow("owner") << "owner@demo.brontavela.gr" << "owner" << false;
    QTest::newRow("seller 1") << "seller1@demo.brontavela.gr" << "seller" << false;
    QTest::newRow("seller 2") << "seller2@demo.brontavela.gr" << "seller" << false;
    QTest::newRow("administrator") << "admin@demo.brontavela.gr" << "owner" << true;
}

void DemoSeedTest::demoAccounts()
{
    QFETCH(QString, email);
    QFETCH(QString, role);
    QFETCH(bool, admin);
    const QString userId = QString::fromUtf8(m_backend.value(QStringLiteral("select id from auth.users where email = '%1'").arg(email)));
    QVERIFY(!userId.isEmpty());
    QCOMPARE(m_backend.value(QStringLiteral(
                 "select encrypted_password = extensions.crypt('Brontavela-demo-2026', encrypted_password) from auth.users where id = '%1'")
                 .arg(userId)),
             QByteArray("t"));

    const HeaderPairs headers{{"apikey", m_backend.anonKey()}, {"Authorization", "Bearer " + m_backend.userToken(userId)}};
    const HttpAnswer me = httpRequest("GET", m_backend.restUrl(QStringLiteral("team_members?select=role&user_id=eq.") + userId
                                                               + QStringLiteral("&order=created_at.desc&limit=1")),
                                      headers + HeaderPairs{{"Accept", "application/vnd.pgrst.object+json"}});
    QCOMPARE(me.status, 200);
    QCOMPARE(me.json().object().value("role").toString(), role);

    const HttpAnswer isAdmin = httpRequest("POST", m_backend.restUrl(QStringLiteral("rpc/is_app_admin")),
                                           headers + HeaderPairs{{"Content-Type", "application/json"}}, "{}");
    QCOMPARE(isAdmin.status, 200);
    QCOMPARE(isAdmin.body, QByteArray(admin ? "true" : "false"));

    const HttpAnswer statuses = httpRequest("GET", m_backend.restUrl(QStringLiteral("business_status?select=status")), headers);
    QCOMPARE(statuses.status, 200);
    const int teamStatuses = m_backend.value(QStringLiteral(
        "select count(*) from public.business_status s join public.team_members m on m.team_id = s.team_id"
        " where m.user_id = '%1'").arg(userId)).toInt();
    QVERIFY(admin || teamStatuses > 200);
    QCOMPARE(statuses.json().array().size(), teamStatuses);
}

// A seller reaches the registry data of a seeded business through the procedures and the checks.
void DemoSeedTest::seededCompanyData()
{
    const QString userId = QString::fromUtf8(
        m_backend.value(QStringLiteral("select id from auth.users where email = 'seller1@demo.brontavela.gr'")));
    const QString business = QString::fromUtf8(m_backend.value(QStringLiteral(
        "select l.business_id from gemi_business_links l join gemi_companies c using (ar_gemi)"
        " join public_money_fetches f on f.afm = c.afm and not f.pending"
        " where exists (select 1 from gemi_financial_years y where y.ar_gemi = c.ar_gemi)"
        " and c.street is not null order by l.ar_gemi limit 1")));
    QVERIFY(!business.isEmpty());
    const HeaderPairs headers{{"apikey", m_backend.anonKey()},
                              {"Authorization", "Bearer " + m_backend.userToken(userId)},
                              {"Content-Type", "application/json"}};
    const QByteArray params = QJsonDocument(QJsonObject{{"p_business", business}}).toJson(QJsonDocument::Compact);
    const auto call = [&](const char *procedure) {
        const HttpAnswer answer = httpRequest("POST", m_backend.restUrl(QStringLiteral("rpc/") + QLatin1String(procedure)),
                                              headers, params);
        return answer.status == 200 ? answer.json() : QJsonDocument();
    };
    const QJsonObject record = call("business_gemi").object();
    QVERIFY(record.value("ar_gemi").isDouble());
    QCOMPARE(record.value("afm").toString().size(), 9);
    QCOMPARE(call("business_financials").object().value("years").toArray().size(), 4);
    QVERIFY(call("business_similar").array().size() > 0);
    QVERIFY(call("business_public_money").object().value("items").toArray().size() > 0);
    QCOMPARE(call("business_debtor").object().value("state").toString(), QStringLiteral("ok"));

    QUrl vies = m_backend.baseUrl();
    vies.setPath(QStringLiteral("/licensing/v1/checks/vies"));
    vies.setQuery(QStringLiteral("vat=") + record.value("afm").toString());
    const HttpAnswer check = httpRequest("GET", vies, {{"Authorization", "Bearer " + m_backend.userToken(userId)}});
    QCOMPARE(check.status, 200);
    QCOMPARE(check.json().object().value("valid").toBool(), true);
    QUrl stats = m_backend.baseUrl();
    stats.setPath(QStringLiteral("/site-data/kad-industry-stats.json"));
    const HttpAnswer file = httpRequest("GET", stats, {});
    QCOMPARE(file.status, 200);
    QVERIFY(file.json().object().value("divisions").toObject().contains(QStringLiteral("56")));
}

QTEST_GUILESS_MAIN(DemoSeedTest)
#include "tst_demo_seed.moc"
