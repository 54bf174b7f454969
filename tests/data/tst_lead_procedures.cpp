// The lead-workflow procedures over the REST data API, as the browse screens call them, against
// a fresh local backend with two teams.
#include "filters.h"
#include "http_probe.h"
#include "map_records.h"
#include "models.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

namespace {

QString id(int n)
{
    return QStringLiteral("e2000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

const QString kTeamA = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kTeamB = QStringLiteral("bb000000-0000-0000-0000-000000000000");
const QString kSellerA = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kCafe = QStringLiteral("e1000000-0000-0000-0000-000000000001");
const QString kPharmacy = QStringLiteral("e1000000-0000-0000-0000-000000000002");
const QString kAttica = QStringLiteral("e0000000-0000-0000-0000-000000000001");
const QString kAthens = QStringLiteral("e0000000-0000-0000-0000-000000000002");
const QString kPiraeus = QStringLiteral("e0000000-0000-0000-0000-000000000003");
const QString kHotTag = QStringLiteral("da000000-0000-0000-0000-000000000001");
const QString kLaterTag = QStringLiteral("da000000-0000-0000-0000-000000000002");
const QString kTeamBTag = QStringLiteral("da000000-0000-0000-0000-000000000003");

QString readFile(const QString &name)
{
    QFile file(QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QJsonObject box(double minLat = 37.9, double minLng = 23.6, double maxLat = 38.0, double maxLng = 23.8)
{
    return {{"p_min_lat", minLat}, {"p_min_lng", minLng}, {"p_max_lat", maxLat}, {"p_max_lng", maxLng}};
}

// The procedure's answer when it is a bare JSON value (QJsonDocument reads only objects and arrays).
QJsonValue scalar(const HttpAnswer &answer)
{
    return QJsonDocument::fromJson("[" + answer.body + "]").array().first();
}

QJsonObject merged(QJsonObject a, const QJsonObject &b)
{
    for (auto it = b.begin(); it != b.end(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

QSet<QString> idsOf(const QJsonArray &rows, const QString &key = QStringLiteral("id"))
{
    QSet<QString> ids;
    for (const QJsonValue &row : rows)
        ids.insert(row.toObject().value(key).toString());
    return ids;
}

QSet<QString> ids(std::initializer_list<int> numbers)
{
    QSet<QString> set;
    for (int n : numbers)
        set.insert(id(n));
    return set;
}

Area area(const QString &areaId, const QString &parent = {})
{
    Area a;
    a.id = areaId;
    a.name = areaId;
    a.region = QStringLiteral("Αττική");
    if (!parent.isEmpty())
        a.parentId = parent;
    return a;
}

} // namespace

class LeadProceduresTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mapQueries_data();
    void mapQueries();
    void countsAndClusters();
    void tagsAndCategories();
    void businessById();
    void search_data();
    void search();
    void phoneKeys_data();
    void phoneKeys();
    void exportPages();
    void exportKeyedPages();
    void undo();
    void historyAndCalls();
    void doNotCallAndErase();
    void googleLookups();

private:
    HttpAnswer call(const QString &actor, const QByteArray &method, const QString &pathAndQuery,
                    const QJsonObject &body = {}, const QByteArray &prefer = {});
    HttpAnswer rpc(const QString &actor, const QString &name, const QJsonObject &params, const QString &query = {})
    {
        return call(actor, "POST", QStringLiteral("rpc/") + name + query, params);
    }
    QJsonArray rows(const QString &actor, const QString &name, const QJsonObject &params, const QString &query = {})
    {
        const HttpAnswer answer = rpc(actor, name, params, query);
        if (answer.status != 200)
            qWarning() << name << answer.status << answer.body;
        return answer.json().array();
    }

    // The export read by the page starts: each page from one start (exclusive) to the next
    // (inclusive), the last one limited to a page.
    QJsonArray boundedPages(const QString &actor, const QJsonObject &params, const QJsonArray &starts, int size)
    {
        QJsonArray paged;
        for (qsizetype i = 0; i <= starts.size(); ++i) {
            QJsonObject page = params;
            if (i > 0)
                page = merged(page, {{"p_after_name", starts[i - 1]["name"]}, {"p_after_id", starts[i - 1]["id"]}});
            if (i < starts.size())
                page = merged(page, {{"p_upto_name", starts[i]["name"]}, {"p_upto_id", starts[i]["id"]}});
            else
                page = merged(page, {{"p_limit", size}});
            for (const QJsonValue &row : rows(actor, "export_businesses", page))
                paged.append(row);
        }
        return paged;
    }

    TestBackend m_backend;
};

void LeadProceduresTest::initTestCase()
{
    const QString fixture = readFile(QStringLiteral("lead_fixture.sql"));
    QVERIFY(!fixture.isEmpty());
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
    Filters::useAreaTree({area(kAttica), area(kAthens, kAttica), area(kPiraeus, kAttica)});
}

void LeadProceduresTest::cleanupTestCase()
{
    m_backend.stop();
}

HttpAnswer LeadProceduresTest::call(const QString &actor, const QByteArray &method, const QString &pathAndQuery,
                                    const QJsonObject &body, const QByteArray &prefer)
{
    static const QHash<QString, QString> users = {
        {QStringLiteral("ownerA"), QStringLiteral("a0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("sellerA"), kSellerA},
        {QStringLiteral("ownerB"), QStringLiteral("b0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("admin"), QStringLiteral("c0000000-0000-0000-0000-000000000001")},
        {QStringLiteral("loner"), QStringLiteral("d0000000-0000-0000-0000-000000000001")},
    };
    // The administrator's session has passed the second factor, as the policy requires of it.
    const QJsonObject claims = actor == QLatin1String("admin") ? QJsonObject{{"aal", "aal2"}} : QJsonObject();
    const QByteArray token = actor == QLatin1String("anon") ? m_backend.anonKey() : m_backend.userToken(users.value(actor), 3600, claims);
    HeaderPairs headers{{"apikey", m_backend.anonKey()}, {"Authorization", "Bearer " + token},
                        {"Content-Type", "application/json"}};
    if (!prefer.isEmpty())
        headers.append(qMakePair(QByteArray("Prefer"), prefer));
    const QByteArray payload = method == "GET" || method == "DELETE" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    return httpRequest(method, m_backend.restUrl(pathAndQuery), headers, payload);
}

void LeadProceduresTest::mapQueries_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<Filters>("filters");
    QTest::addColumn<QStringList>("myAreas");
    QTest::addColumn<QSet<QString>>("expected");

    const QStringList none;
    // 04 is a chain, 06 is on the do-not-call list, 07 is hidden for team A.
    QTest::newRow("A: no filter") << "sellerA" << Filters{} << none << ids({1, 2, 3, 5});
    QTest::newRow("B: no filter") << "ownerB" << Filters{} << none << ids({1, 2, 3, 5, 7});
    QTest::newRow("with chains") << "sellerA" << Filters{.includeChains = true} << none << ids({1, 2, 3, 4, 5});
    QTest::newRow("A: clients") << "sellerA" << Filters{.statuses = {LeadStatus::client}} << none << ids({1});
    QTest::newRow("A: open, without a row too") << "sellerA" << Filters{.statuses = {LeadStatus::open}} << none
                                                << ids({2, 3, 5});
    QTest::newRow("A: B's rejection is not A's") << "sellerA" << Filters{.statuses = {LeadStatus::rejected}} << none
                                                 << QSet<QString>{};
    QTest::newRow("B: rejected") << "ownerB" << Filters{.statuses = {LeadStatus::rejected}} << none << ids({2});
    QTest::newRow("callbacks today") << "sellerA" << Filters{.callbacks = {CallbackFilter::today}} << none << ids({1});
    QTest::newRow("callbacks overdue or appointments")
        << "sellerA" << Filters{.callbacks = {CallbackFilter::overdue, CallbackFilter::appointments}} << none << ids({2});
    QTest::newRow("B: no callbacks of A") << "ownerB" << Filters{.callbacks = {CallbackFilter::today}} << none
                                          << QSet<QString>{};
    QTest::newRow("web none includes unknown") << "sellerA" << Filters{.web = {WebStatus::none}} << none << ids({2, 5});
    QTest::newRow("web dead") << "sellerA" << Filters{.web = {WebStatus::dead}} << none << ids({3});
    QTest::newRow("only new: 30 days") << "sellerA" << Filters{.onlyNew = true} << none << ids({3});
    QTest::newRow("A: tag") << "sellerA" << Filters{.tagIds = {kHotTag}} << none << ids({3});
    QTest::newRow("B: A's tag") << "ownerB" << Filters{.tagIds = {kHotTag}} << none << QSet<QString>{};
    QTest::newRow("A: stage won") << "sellerA" << Filters{.stages = {"won"}} << none << ids({1});
    QTest::newRow("category") << "sellerA" << Filters{.categoryIds = {kPharmacy}} << none << ids({3, 5});
    QTest::newRow("area") << "sellerA" << Filters{.areaIds = {kPiraeus}} << none << ids({5});
    QTest::newRow("region widened to its units") << "sellerA" << Filters{.areaIds = {kAttica}} << none
                                                 << ids({1, 2, 3, 5});
    QTest::newRow("mine without assigned areas") << "sellerA" << Filters{.mine = true} << none << QSet<QString>{};
    QTest::newRow("mine with Athens") << "sellerA" << Filters{.mine = true} << QStringList{kAthens} << ids({1, 2, 3});
    QTest::newRow("combined") << "sellerA"
                              << Filters{.categoryIds = {kCafe, kPharmacy}, .statuses = {LeadStatus::open, LeadStatus::client},
                                         .web = {WebStatus::ok, WebStatus::dead}}
                              << none << ids({1, 3});
    QTest::newRow("no team: everything open") << "loner" << Filters{.statuses = {LeadStatus::open}} << none
                                              << ids({1, 2, 3, 5, 7});
}

void LeadProceduresTest::mapQueries()
{
    QFETCH(QString, actor);
    QFETCH(Filters, filters);
    QFETCH(QStringList, myAreas);
    QFETCH(QSet<QString>, expected);
    const QJsonObject params = OrderedRows::toObject(filters.toRpcParams(myAreas));

    const QJsonArray pins = rows(actor, "business_pins", merged(merged(box(), {{"p_limit", 3000}}), params));
    QCOMPARE(idsOf(pins), expected);
    const QJsonArray listed = rows(actor, "businesses_in_bbox", merged(merged(box(), {{"p_limit", 3000}}), params));
    QCOMPARE(idsOf(listed), expected);
    for (const QJsonValue &row : listed)
        static_cast<void>(Business::fromRow(row.toObject())); // every row reads under the strict rules

    const QJsonObject counts = rpc(actor, "status_counts", params).json().object();
    QCOMPARE(counts.value("total").toInt(-1), int(expected.size()));
    QCOMPARE(counts.value("open").toInt() + counts.value("client").toInt() + counts.value("rejected").toInt(),
             int(expected.size()));

    // Clusters count the same businesses, at a zoom that merges them and at one that does not.
    for (int zoom : {9, 15}) {
        int total = 0;
        for (const QJsonValue &row : rows(actor, "business_clusters", merged(merged(box(), {{"p_zoom", zoom}}), params))) {
            const MapCluster cluster = MapCluster::fromRow(row.toObject());
            total += cluster.total;
            if (cluster.total == 1)
                QVERIFY2(cluster.businessId && expected.contains(*cluster.businessId), qPrintable(QString::number(zoom)));
        }
        QCOMPARE(total, int(expected.size()));
    }
    // Too small a box finds nothing; the limit is honoured.
    QVERIFY(rows(actor, "business_pins", merged(merged(box(36.0, 20.0, 36.1, 20.1), {{"p_limit", 3000}}), params)).isEmpty());
    if (expected.size() > 1)
        QCOMPARE(rows(actor, "business_pins", merged(merged(box(), {{"p_limit", 1}}), params)).size(), 1);
}

void LeadProceduresTest::countsAndClusters()
{
    const QJsonObject params = OrderedRows::toObject(Filters{}.toRpcParams({}));
    const QJsonObject a = rpc("sellerA", "status_counts", params).json().object();
    QCOMPARE(a, (QJsonObject{{"total", 4}, {"open", 3}, {"client", 1}, {"rejected", 0}, {"new", 1}}));
    const QJsonObject b = rpc("ownerB", "status_counts", params).json().object();
    QCOMPARE(b, (QJsonObject{{"total", 5}, {"open", 4}, {"client", 0}, {"rejected", 1}, {"new", 1}}));

    // At zoom 9 the Athens businesses share one cell; its counts are the team's own.
    const QJsonArray clusters = rows("sellerA", "business_clusters", merged(merged(box(), {{"p_zoom", 9}}), params));
    int clients = 0, fresh = 0;
    for (const QJsonValue &row : clusters) {
        clients += row["client"].toInt();
        fresh += row["new_count"].toInt();
    }
    QCOMPARE(clients, 1);
    QCOMPARE(fresh, 1);
    const QJsonArray forB = rows("ownerB", "business_clusters", merged(merged(box(), {{"p_zoom", 9}}), params));
    int rejectedB = 0;
    for (const QJsonValue &row : forB) {
        QCOMPARE(row["client"].toInt(), 0);
        rejectedB += row["rejected"].toInt();
    }
    QCOMPARE(rejectedB, 1);

    QCOMPARE(call("anon", "POST", "rpc/business_pins", merged(merged(box(), {{"p_limit", 10}}), params)).status, 401);
    QCOMPARE(rpc("sellerA", "business_pins", merged(merged(box(), {{"p_max_lat", QJsonValue::Null}, {"p_limit", 10}}), params)).status, 400);
}

void LeadProceduresTest::tagsAndCategories()
{
    // Businesses of their own box, far from the other tests' (and gone again at the end): 22 and
    // 24 are pharmacies, the rest cafés; 21 has both of team A's tags, 22 the hot one, 23 (team A's
    // client) and 28 (a chain) the later one; 25 has team B's own tag; 26 is on the do-not-call
    // list and 27 hidden for team A, both with the hot tag; 21 and 24 are new, 22 was new long ago.
    QVERIFY(m_backend.exec(QStringLiteral(
        "insert into businesses (id, name, category_id, area_id, lat, lng, is_chain, hidden, discovered, first_seen_at)"
        " select ('e2000000-0000-0000-0000-0000000000' || n)::uuid, 'Δοκιμή ' || n,"
        "        (case when n in (22, 24) then '%1' else '%2' end)::uuid, '%3', 40 + n * 1e-4, 22, n = 28, n = 26,"
        "        n in (21, 22, 24), now() - case when n = 22 then interval '40 days' else interval '1 day' end"
        " from generate_series(21, 28) n;"
        "insert into team_tags (id, team_id, name, color) values ('%6', '%5', 'Ομάδα Β', '#778899');"
        "insert into business_tags (team_id, business_id, tag_id)"
        " select case when n = 25 then '%5' else '%4' end::uuid, ('e2000000-0000-0000-0000-0000000000' || n)::uuid, t::uuid"
        " from (values (21, '%7'), (21, '%8'), (22, '%7'), (23, '%8'), (25, '%6'), (26, '%7'), (27, '%7'), (28, '%8')) v (n, t);"
        "insert into business_status (business_id, team_id, status, hidden) values"
        " ('e2000000-0000-0000-0000-000000000023', '%4', 'client', false),"
        " ('e2000000-0000-0000-0000-000000000027', '%4', 'open', true);")
                               .arg(kPharmacy, kCafe, kAthens, kTeamA, kTeamB, kTeamBTag, kHotTag, kLaterTag)));

    struct Case {
        const char *name;
        QString actor;
        Filters filters;
        QList<int> expected;
    };
    const QList<Case> cases{
        {"one tag", "sellerA", Filters{.tagIds = {kHotTag}}, {21, 22}},
        {"either tag, each business once", "sellerA", Filters{.tagIds = {kHotTag, kLaterTag}}, {21, 22, 23}},
        {"a tag with chains", "sellerA", Filters{.includeChains = true, .tagIds = {kLaterTag}}, {21, 23, 28}},
        {"tags and a status", "sellerA", Filters{.statuses = {LeadStatus::client}, .tagIds = {kHotTag, kLaterTag}}, {23}},
        {"tags and a category", "sellerA", Filters{.categoryIds = {kPharmacy}, .tagIds = {kHotTag, kLaterTag}}, {22}},
        {"tags and only new", "sellerA", Filters{.onlyNew = true, .tagIds = {kHotTag, kLaterTag}}, {21}},
        {"team B's own tag", "ownerB", Filters{.tagIds = {kTeamBTag}}, {25}},
        {"team A's tags for team B", "ownerB", Filters{.tagIds = {kHotTag, kLaterTag}}, {}},
        {"team B's tag for team A", "sellerA", Filters{.tagIds = {kTeamBTag}}, {}},
        {"a category", "sellerA", Filters{.categoryIds = {kPharmacy}}, {22, 24}},
        {"the other category", "sellerA", Filters{.categoryIds = {kCafe}}, {21, 23, 25}},
        {"a category with chains, for team B", "ownerB", Filters{.categoryIds = {kCafe}, .includeChains = true},
         {21, 23, 25, 27, 28}},
        {"only new", "sellerA", Filters{.onlyNew = true}, {21, 24}},
        {"only new in a category", "sellerA", Filters{.categoryIds = {kPharmacy}, .onlyNew = true}, {24}},
    };
    const QJsonObject here = box(40.0, 21.99, 40.01, 22.01);
    for (const Case &c : cases) {
        const QJsonObject params = merged(here, OrderedRows::toObject(c.filters.toRpcParams({})));
        QSet<QString> expected;
        for (int n : c.expected)
            expected.insert(id(n));
        // Every match once, in the pins and in the list.
        for (const char *name : {"business_pins", "businesses_in_bbox"}) {
            const QJsonArray answer = rows(c.actor, QLatin1String(name), merged(params, {{"p_limit", 3000}}));
            QVERIFY2(idsOf(answer) == expected, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), QLatin1String(name))));
            QVERIFY2(answer.size() == expected.size(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), QLatin1String(name))));
        }
        if (!expected.isEmpty())
            QVERIFY2(rows(c.actor, "business_pins", merged(params, {{"p_limit", 1}})).size() == 1, c.name);
    }

    QVERIFY(m_backend.exec(QStringLiteral("delete from businesses where id between '%1' and '%2';"
                                          "delete from team_tags where id = '%3';")
                               .arg(id(21), id(28), kTeamBTag)));
}

void LeadProceduresTest::businessById()
{
    const QJsonArray mine = rows("sellerA", "business_by_id", {{"p_id", id(1)}});
    QCOMPARE(mine.size(), 1);
    const Business business = Business::fromRow(mine.first().toObject());
    QCOMPARE(business.status, LeadStatus::client);
    QCOMPARE(business.notes, std::optional<QString>("note A"));
    QCOMPARE(business.dealValue, std::optional<double>(1500.0));
    QCOMPARE(business.dealStage, std::optional<QString>("won"));
    QVERIFY(business.callbackDate && !business.callbackDate->isUtc()); // a date alone

    const Business tagged = Business::fromRow(rows("sellerA", "business_by_id", {{"p_id", id(3)}}).first().toObject());
    QCOMPARE(tagged.tagIds, QStringList{kHotTag});
    QVERIFY(tagged.isNew());

    const Business forB = Business::fromRow(rows("ownerB", "business_by_id", {{"p_id", id(1)}}).first().toObject());
    QCOMPARE(forB.status, LeadStatus::open);
    QCOMPARE(forB.notes, std::nullopt);
    QVERIFY(forB.tagIds.isEmpty());

    QVERIFY(rows("sellerA", "business_by_id", {{"p_id", id(6)}}).isEmpty());   // do-not-call
    QVERIFY(rows("sellerA", "business_by_id", {{"p_id", id(7)}}).isEmpty());   // hidden for A
    QCOMPARE(rows("ownerB", "business_by_id", {{"p_id", id(7)}}).size(), 1);   // not for B
    QVERIFY(rows("sellerA", "business_by_id", {{"p_id", id(99)}}).isEmpty());  // unknown
    QVERIFY(rows("sellerA", "business_by_id", {{"p_id", "not-an-id"}}).isEmpty());
}

void LeadProceduresTest::search_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QSet<QString>>("expected");
    QTest::newRow("accents and case folded") << "sellerA" << "καφε" << ids({1, 2});
    QTest::newRow("capitals with accents") << "sellerA" << "  ΚΑΦΈ " << ids({1, 2});
    QTest::newRow("B also sees its own unhidden one") << "ownerB" << "καφε" << ids({1, 2, 7});
    QTest::newRow("a percent sign is literal") << "sellerA" << "100%" << ids({2});
    QTest::newRow("an underscore is literal") << "sellerA" << "κ_φ" << QSet<QString>{};
    QTest::newRow("phone digits, any spacing") << "sellerA" << "111 22" << ids({1});
    QTest::newRow("whole phone") << "sellerA" << "2103334444" << ids({2});
    QTest::newRow("international, +30") << "sellerA" << "+302103334444" << ids({2});
    QTest::newRow("international, +30 spaced") << "sellerA" << "+30 210 3334444" << ids({2});
    QTest::newRow("international, 0030") << "sellerA" << "00302103334444" << ids({2});
    QTest::newRow("country code without prefix") << "sellerA" << "302103334444" << ids({2});
    QTest::newRow("international in brackets") << "sellerA" << "(+30) 210 333 4444" << ids({2});
    QTest::newRow("start of an international number") << "sellerA" << "+30 210 333" << ids({2});
    QTest::newRow("one letter is too short") << "sellerA" << "κ" << QSet<QString>{};
    QTest::newRow("do-not-call never found") << "sellerA" << "έψιλον" << QSet<QString>{};
}

void LeadProceduresTest::search()
{
    QFETCH(QString, actor);
    QFETCH(QString, query);
    QFETCH(QSet<QString>, expected);
    const QJsonArray found = rows(actor, "search_businesses", {{"p_query", query}, {"p_limit", 12}});
    QCOMPARE(idsOf(found), expected);
    for (const QJsonValue &row : found) {
        const QJsonObject r = row.toObject();
        QVERIFY(r["lat"].isDouble() && r["lng"].isDouble());
        QVERIFY(r["category"].isString() && r["area"].isString() && r["status"].isString());
    }
}

void LeadProceduresTest::phoneKeys_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("key");
    QTest::newRow("national") << "693 358 4858" << "6933584858";
    QTest::newRow("+30") << "+306933584858" << "6933584858";
    QTest::newRow("0030") << "0030 693 3584858" << "6933584858";
    QTest::newRow("30 alone") << "306933584858" << "6933584858";
    QTest::newRow("(+30)") << "(+30) 693 3584858" << "6933584858";
    QTest::newRow("+357") << "+357 99 123456" << "35799123456";
    QTest::newRow("00357") << "00357 99123456" << "35799123456";
    QTest::newRow("no digits") << "—" << "";
}

void LeadProceduresTest::phoneKeys()
{
    QFETCH(QString, phone);
    QFETCH(QString, key);
    QString error;
    QCOMPARE(QString::fromUtf8(m_backend.value(QStringLiteral("select public.phone_digits($p$%1$p$)").arg(phone), &error)), key);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void LeadProceduresTest::exportPages()
{
    const QJsonObject params = OrderedRows::toObject(Filters{.includeChains = true}.toRpcParams({}));
    const QJsonArray all = rows("sellerA", "export_businesses", params);
    QCOMPARE(all.size(), 5);
    QStringList names;
    for (int offset = 0; offset < 6; offset += 2) {
        const QJsonArray page = rows("sellerA", "export_businesses", params,
                                     QStringLiteral("?offset=%1&limit=2").arg(offset));
        QCOMPARE(page.size(), offset < 4 ? 2 : 1);
        for (const QJsonValue &row : page)
            names.append(row["name"].toString());
    }
    QStringList allNames;
    for (const QJsonValue &row : all)
        allNames.append(row["name"].toString());
    QCOMPARE(names, allNames);

    QJsonObject gamma, alpha;
    for (const QJsonValue &row : all) {
        if (row["name"] == QStringLiteral("Φαρμακείο Γάμμα"))
            gamma = row.toObject();
        if (row["name"] == QStringLiteral("Καφέ Άλφα"))
            alpha = row.toObject();
    }
    QCOMPARE(gamma["tags"].toString(), QStringLiteral("Ζεστός"));
    QCOMPARE(gamma["section"].toString(), QStringLiteral("Υγεία"));
    QCOMPARE(gamma["area"].toString(), QStringLiteral("Αθήνα"));
    QCOMPARE(gamma["region"].toString(), QStringLiteral("Αττική"));
    QCOMPARE(alpha["status"].toString(), QStringLiteral("client"));
    QCOMPARE(alpha["deal_value"].toDouble(), 1500.0);
    QCOMPARE(alpha["notes"].toString(), QStringLiteral("note A"));
}

void LeadProceduresTest::exportKeyedPages()
{
    // Names that repeat, with the rights and the team's rows that decide what each reader sees:
    // 11 and 1 share a name and are team A's clients (11 tagged), 12 is hidden for team A, 13 is
    // on the do-not-call list, 14 and 15 repeat the name as open businesses, 16 and 17 repeat
    // another one. They lie far from the other tests' box and go again at the end.
    QVERIFY(m_backend.exec(QStringLiteral(
        "insert into businesses (id, name, category_id, area_id, lat, lng, is_chain, hidden)"
        " select ('e2000000-0000-0000-0000-0000000000' || n)::uuid, v.name, '%1', '%2', 39 + n * 1e-4, 21, n = 15, n = 13"
        " from (values (11, 'Καφέ Άλφα'), (12, 'Καφέ Άλφα'), (13, 'Καφέ Άλφα'), (14, 'Καφέ Άλφα'),"
        "              (15, 'Καφέ Άλφα'), (16, 'Ωμέγα'), (17, 'Ωμέγα')) v (n, name);"
        "insert into business_status (business_id, team_id, status, hidden) values"
        " ('%4', '%3', 'client', false), ('%5', '%3', 'open', true);"
        "insert into business_tags (team_id, business_id, tag_id) values ('%3', '%4', '%6');")
                               .arg(kCafe, kAthens, kTeamA, id(11), id(12), kHotTag)));

    struct Case {
        const char *name;
        QString actor;
        Filters filters;
        QList<int> pageSizes;
    };
    const QList<Case> cases{
        {"every business", "sellerA", Filters{.includeChains = true}, {1, 2, 3, 5, 100}},
        {"no chains", "sellerA", Filters{}, {1, 2}},
        {"clients only", "sellerA", Filters{.statuses = {LeadStatus::client}}, {1, 2}},
        {"a tag", "sellerA", Filters{.includeChains = true, .tagIds = {kHotTag}}, {1}},
        {"the other team", "ownerB", Filters{.includeChains = true}, {1, 3}},
    };
    for (const Case &c : cases) {
        const QJsonObject params = OrderedRows::toObject(c.filters.toRpcParams({}));
        const QJsonArray all = rows(c.actor, "export_businesses", params);
        QVERIFY2(!all.isEmpty(), c.name);
        for (int size : c.pageSizes) {
            // Pages as the export reads them: after the last row held, named by its name and the
            // number of rows of that name held.
            QJsonArray paged;
            for (;;) {
                QJsonObject page = merged(params, {{"p_limit", size}});
                if (!paged.isEmpty()) {
                    const QJsonValue last = paged.at(paged.size() - 1)["name"];
                    int same = 0;
                    for (qsizetype i = paged.size() - 1; i >= 0 && paged.at(i)["name"] == last; --i)
                        ++same;
                    page = merged(page, {{"p_after_name", last}, {"p_after_count", same}});
                }
                const QJsonArray answer = rows(c.actor, "export_businesses", page);
                QVERIFY2(answer.size() <= size, c.name);
                for (const QJsonValue &row : answer)
                    paged.append(row);
                if (answer.size() < size || paged.size() > all.size())
                    break;
            }
            QVERIFY2(paged == all, qPrintable(QStringLiteral("%1, pages of %2").arg(QLatin1String(c.name)).arg(size)));

            // Pages as the export reads them side by side: from one start to the next.
            const QJsonArray starts = rows(c.actor, "export_page_starts", merged(params, {{"p_page", size}, {"p_max", 1000}}));
            QCOMPARE(starts.size(), all.size() / size);
            QVERIFY2(boundedPages(c.actor, params, starts, size) == all, c.name);
        }
    }

    // Businesses that come and go between the starts and the pages: each row of the result at the
    // time of the pages is read once, though the pages are no longer of one size.
    {
        const QJsonObject params = OrderedRows::toObject(Filters{.includeChains = true}.toRpcParams({}));
        const QJsonArray starts = rows("sellerA", "export_page_starts", merged(params, {{"p_page", 2}, {"p_max", 1000}}));
        QVERIFY(m_backend.exec(QStringLiteral(
            "delete from businesses where id = '%1';"
            "insert into businesses (id, name, category_id, area_id, lat, lng)"
            " values ('%2', 'Καφέ Άλφα', '%3', '%4', 39.5, 21), ('%5', 'Ωμέγα', '%3', '%4', 39.6, 21);")
                                   .arg(id(14), id(18), kCafe, kAthens, id(19))));
        const QJsonArray all = rows("sellerA", "export_businesses", params);
        QVERIFY(boundedPages("sellerA", params, starts, 2) == all);
        // A bound needs its name and its id.
        const HttpAnswer refused = rpc("sellerA", "export_businesses", merged(params, {{"p_after_id", id(11)}}));
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.json()["code"].toString(), QStringLiteral("22023"));
    }

    // The repeated name reaches each reader with that reader's rights and columns.
    const QJsonArray seller = rows("sellerA", "export_businesses",
                                   OrderedRows::toObject(Filters{.includeChains = true}.toRpcParams({})));
    QStringList alphaStatuses, alphaTags;
    for (const QJsonValue &row : seller) {
        if (row["name"] == QStringLiteral("Καφέ Άλφα")) {
            alphaStatuses.append(row["status"].toString());
            alphaTags.append(row["tags"].toString());
        }
    }
    alphaStatuses.sort();
    alphaTags.sort();
    QCOMPARE(alphaStatuses, (QStringList{"client", "client", "open", "open"}));
    QCOMPARE(alphaTags, (QStringList{"", "", "", "Ζεστός"}));

    QVERIFY(m_backend.exec(QStringLiteral("delete from businesses where id between '%1' and '%2'").arg(id(11), id(19))));
}

void LeadProceduresTest::undo()
{
    const auto upsert = [this](const QString &actor, const QJsonObject &row) {
        return call(actor, "POST", "business_status?on_conflict=business_id,team_id", row, "resolution=merge-duplicates");
    };
    const auto statusOf = [this](const QString &column) {
        return QString::fromUtf8(m_backend.value(QStringLiteral("select %1::text from business_status where business_id = '%2' and team_id = '%3'")
                                                     .arg(column, id(2), kTeamA)));
    };
    const QString before = statusOf("callback_date");
    QVERIFY(!before.isEmpty());

    // A change of the callback day and the notes, then its undo with the row as statusRow wrote it.
    QCOMPARE(upsert("sellerA", {{"business_id", id(2)}, {"team_id", kTeamA}, {"callback_date", "2025-03-07"}, {"notes", "νέα"}}).status / 100, 2);
    const QJsonObject expected{{"callback_date", "2025-03-07"}, {"notes", "νέα"}};
    const QJsonObject previous{{"callback_date", before + "T00:00:00.000"}, {"notes", QJsonValue::Null}};
    const QJsonObject undoParams{{"p_id", id(2)}, {"p_team", kTeamA}, {"p_expected", expected}, {"p_before", previous}};
    QCOMPARE(scalar(rpc("ownerA", "undo_business_change", undoParams)), QJsonValue(true));
    QCOMPARE(statusOf("callback_date"), before);
    QCOMPARE(statusOf("notes"), QString());
    // Nothing left to undo: the row no longer holds the change.
    QCOMPARE(scalar(rpc("ownerA", "undo_business_change", undoParams)), QJsonValue(false));

    // A teammate's later edit wins over the undo.
    QCOMPARE(upsert("sellerA", {{"business_id", id(2)}, {"team_id", kTeamA}, {"notes", "πρώτη"}}).status / 100, 2);
    QCOMPARE(upsert("ownerA", {{"business_id", id(2)}, {"team_id", kTeamA}, {"notes", "δεύτερη"}}).status / 100, 2);
    QCOMPARE(scalar(rpc("sellerA", "undo_business_change",
                 {{"p_id", id(2)}, {"p_team", kTeamA}, {"p_expected", QJsonObject{{"notes", "πρώτη"}}},
                  {"p_before", QJsonObject{{"notes", QJsonValue::Null}}}})), QJsonValue(false));
    QCOMPARE(statusOf("notes"), QStringLiteral("δεύτερη"));

    // Instants and numbers compare by value, not by their text.
    QCOMPARE(scalar(rpc("sellerA", "undo_business_change",
                 {{"p_id", id(2)}, {"p_team", kTeamA},
                  {"p_expected", QJsonObject{{"appointment_at", "2026-03-01T12:00:00.000+02:00"}, {"status", "open"}}},
                  {"p_before", QJsonObject{{"appointment_at", QJsonValue::Null}, {"status", "client"}}}})),
             QJsonValue(true));
    QCOMPARE(statusOf("status"), QStringLiteral("client"));
    QCOMPARE(statusOf("appointment_at"), QString());
    QCOMPARE(upsert("sellerA", {{"business_id", id(1)}, {"team_id", kTeamA}, {"deal_value", 1500}}).status / 100, 2);
    QCOMPARE(scalar(rpc("sellerA", "undo_business_change",
                 {{"p_id", id(1)}, {"p_team", kTeamA}, {"p_expected", QJsonObject{{"deal_value", 1500.0}}},
                  {"p_before", QJsonObject{{"deal_value", 900}}}})), QJsonValue(true));
    QCOMPARE(QString::fromUtf8(m_backend.value(QStringLiteral("select deal_value::text from business_status where business_id = '%1' and team_id = '%2'").arg(id(1), kTeamA))),
             QStringLiteral("900.00"));

    // The team comes from the caller, and only the team's own columns can be put back.
    QCOMPARE(rpc("ownerB", "undo_business_change", undoParams).status, 403);
    QCOMPARE(rpc("loner", "undo_business_change", undoParams).status, 403);
    QCOMPARE(rpc("sellerA", "undo_business_change",
                 {{"p_id", id(2)}, {"p_team", kTeamA}, {"p_expected", QJsonObject{{"last_called_by", kSellerA}}},
                  {"p_before", QJsonObject{{"last_called_by", QJsonValue::Null}}}}).status, 400);
    QCOMPARE(rpc("sellerA", "undo_business_change",
                 {{"p_id", id(2)}, {"p_team", kTeamA}, {"p_expected", QJsonObject{{"notes", "x"}}},
                  {"p_before", QJsonObject{}}}).status, 400);
    // A business the team never touched has nothing to undo.
    QCOMPARE(scalar(rpc("sellerA", "undo_business_change",
                 {{"p_id", id(5)}, {"p_team", kTeamA}, {"p_expected", QJsonObject{{"notes", "x"}}},
                  {"p_before", QJsonObject{{"notes", QJsonValue::Null}}}})), QJsonValue(false));
}

void LeadProceduresTest::historyAndCalls()
{
    const HttpAnswer logged = call("sellerA", "POST", "call_log?select=id",
                                   {{"business_id", id(3)}, {"team_id", kTeamA}, {"outcome", "dialed"}},
                                   "return=representation");
    QCOMPARE(logged.status, 201);
    QCOMPARE(call("sellerA", "POST", "business_status?on_conflict=business_id,team_id",
                  {{"business_id", id(3)}, {"team_id", kTeamA}, {"status", "client"}}, "resolution=merge-duplicates").status / 100, 2);

    // The call marked the team's row with the caller; the other team's row is untouched.
    const Business forA = Business::fromRow(rows("sellerA", "business_by_id", {{"p_id", id(3)}}).first().toObject());
    QCOMPARE(forA.lastCalledBy, std::optional<QString>(kSellerA));
    QVERIFY(forA.lastCalledAt.has_value());
    const Business forB = Business::fromRow(rows("ownerB", "business_by_id", {{"p_id", id(3)}}).first().toObject());
    QCOMPARE(forB.lastCalledBy, std::nullopt);

    const QJsonArray history = rows("ownerA", "business_history", {{"p_business_id", id(3)}});
    QCOMPARE(history.size(), 2);
    QList<HistoryEntry> entries;
    for (const QJsonValue &row : history)
        entries.append(HistoryEntry::fromRow(row.toObject()));
    QVERIFY(entries[0].at >= entries[1].at);
    const HistoryEntry &change = entries[0].isCall() ? entries[1] : entries[0];
    const HistoryEntry &dial = entries[0].isCall() ? entries[0] : entries[1];
    QCOMPARE(change.oldStatus, std::optional<QString>("open"));
    QCOMPARE(change.newStatus, std::optional<QString>("client"));
    QCOMPARE(change.who, std::optional<QString>("Seller A"));
    QCOMPARE(dial.outcome, std::optional<QString>("dialed"));
    QCOMPARE(dial.who, std::optional<QString>("Seller A"));

    QVERIFY(rows("ownerB", "business_history", {{"p_business_id", id(3)}}).isEmpty());
    QVERIFY(rows("loner", "business_history", {{"p_business_id", id(3)}}).isEmpty());
}

void LeadProceduresTest::doNotCallAndErase()
{
    const QJsonObject params = merged(merged(box(), {{"p_limit", 3000}}), OrderedRows::toObject(Filters{}.toRpcParams({})));
    QVERIFY(idsOf(rows("ownerB", "business_pins", params)).contains(id(5)));
    QCOMPARE(rpc("sellerA", "mark_do_not_call", {{"p_business_id", id(5)}, {"p_reason", "Δεν θέλει"}}).status / 100, 2);
    QVERIFY(!idsOf(rows("sellerA", "business_pins", params)).contains(id(5)));
    QVERIFY(!idsOf(rows("ownerB", "business_pins", params)).contains(id(5)));
    QCOMPARE(rpc("ownerB", "status_counts", OrderedRows::toObject(Filters{}.toRpcParams({}))).json()["total"].toInt(), 4);
    QCOMPARE(m_backend.value(QStringLiteral("select reason from do_not_call where business_id = '%1'").arg(id(5))),
             QByteArray("Δεν θέλει"));
    QCOMPARE(rpc("sellerA", "mark_do_not_call", {{"p_business_id", id(99)}, {"p_reason", QJsonValue::Null}}).status, 400);
    QCOMPARE(rpc("loner", "mark_do_not_call", {{"p_business_id", id(4)}, {"p_reason", QJsonValue::Null}}).status, 403);

    QCOMPARE(rpc("ownerA", "erase_business", {{"p_business_id", id(4)}, {"p_reason", "λάθος"}}).status, 403);
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from businesses where id = '%1'").arg(id(4))), QByteArray("1"));
    QCOMPARE(rpc("admin", "erase_business", {{"p_business_id", QJsonValue::Null}, {"p_reason", "λάθος"}}).status, 400);
    QCOMPARE(rpc("admin", "erase_business", {{"p_business_id", id(4)}, {"p_reason", "λάθος"}}).status / 100, 2);
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from businesses where id = '%1'").arg(id(4))), QByteArray("0"));
    QCOMPARE(m_backend.value(QStringLiteral("select erased from do_not_call where business_id = '%1'").arg(id(4))), QByteArray("t"));
    // The grid lost it too.
    const QJsonObject withChains = OrderedRows::toObject(Filters{.includeChains = true}.toRpcParams({}));
    QCOMPARE(rpc("ownerB", "status_counts", withChains).json()["total"].toInt(), 4);
}

void LeadProceduresTest::googleLookups()
{
    QCOMPARE(scalar(rpc("sellerA", "register_google_lookup", {{"p_business_id", id(1)}})).toInt(-1), 99);
    QCOMPARE(scalar(rpc("sellerA", "register_google_lookup", {{"p_business_id", id(1)}})).toInt(-1), 98);
    QCOMPARE(scalar(rpc("ownerA", "register_google_lookup", {{"p_business_id", id(1)}})).toInt(-1), 99);
    QVERIFY(m_backend.exec(QStringLiteral("update google_lookups set lookups = 100 where user_id = '%1'").arg(kSellerA)));
    const HttpAnswer spent = rpc("sellerA", "register_google_lookup", {{"p_business_id", id(1)}});
    QCOMPARE(spent.status, 400);
    QVERIFY(spent.json()["message"].toString().contains("left"));
    QCOMPARE(rpc("sellerA", "register_google_lookup", {{"p_business_id", id(99)}}).status, 400);

    QCOMPARE(rpc("sellerA", "set_google_place_id", {{"p_business_id", id(1)}, {"p_place_id", "ChIJ_abc-123"}}).status / 100, 2);
    QCOMPARE(Business::fromRow(rows("ownerB", "business_by_id", {{"p_id", id(1)}}).first().toObject()).googlePlaceId,
             std::optional<QString>("ChIJ_abc-123"));
    for (const char *bad : {"../x", "a/b", "a?key=1", ""})
        QCOMPARE(rpc("sellerA", "set_google_place_id", {{"p_business_id", id(1)}, {"p_place_id", bad}}).status, 400);
    QCOMPARE(rpc("loner", "set_google_place_id", {{"p_business_id", id(1)}, {"p_place_id", "abc"}}).status, 403);
}

QTEST_GUILESS_MAIN(LeadProceduresTest)
#include "tst_lead_procedures.moc"
