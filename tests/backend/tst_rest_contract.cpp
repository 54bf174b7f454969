// The REST data API of the local gateway, over raw HTTP against a fresh database.
#include "http_probe.h"
#include "jwt.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// Gives the fixture's SQL text, or an empty string when the file cannot be opened. An empty result
// is the sole sign of failure, so initTestCase() checks for it before it starts the backend.
QString fixtureSql()
{
    QFile file(QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/rest_fixture.sql"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}


// Collects the ids in the order of the rows, so a comparison with an expected list checks sorting
// as well as membership. A document that is not an array, such as an error object, gives an empty
// list, and a row without a numeric id gives 0. Callers therefore compare the status first.
QList<int> idsOf(const QJsonDocument &doc)
{
    QList<int> ids;
    for (const QJsonValue &row : doc.array())
        ids << row.toObject().value(QStringLiteral("id")).toInt();
    return ids;
}

} // namespace

// Table-driven contract tests: QtTest calls each slot ending in _data to fill a table, then runs
// its partner once per row. Slots run in the order of declaration and share one database. The
// filter, order, count and embed tests come first and rely on the untouched fixture of eight items
// and three owners. The writing tests reset their rows at the start of a run, not at the end, so a
// new test placed after them must know what the last run left behind.
class RestContractTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void filters_data();
    void filters();
    void ordering_data();
    void ordering();
    void counting_data();
    void counting();
    void embedding_data();
    void embedding();
    void writes_data();
    void writes();
    void upsert_data();
    void upsert();
    void singleObject_data();
    void singleObject();
    void rpc_data();
    void rpc();
    void errors_data();
    void errors();
    void keysAndTokens_data();
    void keysAndTokens();
    void bigIntegersStayExact();
    void survivesALostDatabaseConnection();
    void maxRowsCapsReads();

private:
    // An empty token stands for the anonymous key, so a test passes one only when it wants to act
    // as a signed-in user.
    HttpAnswer call(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                    HeaderPairs extra = {}, const QByteArray &token = {});
    void resetItems();

    // Started once for the whole class, because every table row works against the same gateway and
    // database.
    TestBackend m_backend;
};

// A failed check here makes QtTest skip all the test functions, which is right since none of them
// can work without the backend.
void RestContractTest::initTestCase()
{
    const QString fixture = fixtureSql();
    // Checked separately so that an unreadable fixture shows up as such, and not later as a run of
    // unknown-table errors.
    QVERIFY(!fixture.isEmpty());
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
}

void RestContractTest::cleanupTestCase()
{
    m_backend.stop();
}

// Sends a request with the headers of an ordinary client: the anonymous key as apikey and a bearer
// token, which is the same key unless the caller gives another. keysAndTokens() does not use it,
// because it has to leave out or spoil these very headers.
HttpAnswer RestContractTest::call(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
                                  HeaderPairs extra, const QByteArray &token)
{
    HeaderPairs headers{{"apikey", m_backend.anonKey()}};
    headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + (token.isEmpty() ? m_backend.anonKey() : token)));
    // Only a GET without a body goes out without a content type. HEAD, DELETE and a POST with an
    // empty body still carry it.
    if (!body.isEmpty() || method != "GET")
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    headers += extra;
    return httpRequest(method, m_backend.restUrl(pathAndQuery), headers, body);
}

// Brings back the state that the write tests expect: items 1 to 8, owners 1 to 3, note 'n1' on
// item 1 and no note on item 2. It does not restore other columns or other rows, so a new test
// that changes, say, a rank must extend it. A failed QVERIFY here marks the test as failed but
// leaves just this helper; the calling test runs on.
void RestContractTest::resetItems()
{
    QVERIFY(m_backend.exec(QStringLiteral(
        "delete from public.items where id > 8; update public.items set note = 'n1' where id = 1;"
        "update public.items set note = null where id = 2; delete from public.owners where id > 3;")));
}

// Each query is appended to a select of ids sorted by id, so the expected lists are in ascending
// order. The names of items 1 to 8 are chosen for their awkward characters: plus, comma, quote,
// backslash, parentheses, dot and blank.
void RestContractTest::filters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("ids");

    QTest::newRow("eq plain") << "name=eq.plain" << QList<int>{1};
    QTest::newRow("eq with %2B is a plus") << "name=eq.a%2Bb" << QList<int>{2};
    // A raw plus in a query string decodes to a blank, so this looks for "a b", which no item is
    // called. The row above sends %2B and finds "a+b".
    QTest::newRow("eq with raw + is a blank") << "name=eq.a+b" << QList<int>{};
    // Only the first dot separates the operator from its value: "eq.dot.ted" is eq with the value
    // "dot.ted".
    QTest::newRow("eq keeps dots") << "name=eq.dot.ted" << QList<int>{7};
    QTest::newRow("eq keeps commas") << "name=eq.x,y" << QList<int>{3};
    QTest::newRow("eq with a blank") << "name=eq.with%20space" << QList<int>{8};
    // In SQL a comparison with null is not true, so items 4 and 7, which have no rank, drop out
    // along with items 2 and 5, whose rank is 2.
    QTest::newRow("neq leaves out nulls") << "rank=neq.2" << QList<int>{1, 3, 6, 8};
    QTest::newRow("gt") << "rank=gt.3" << QList<int>{6, 8};
    // The same column appears twice in the query, so parameters must be kept as a list. A map by
    // name would lose one bound and return too many rows.
    QTest::newRow("gte and lte on one column") << "rank=gte.2&rank=lte.3" << QList<int>{2, 3, 5};
    QTest::newRow("lt") << "rank=lt.2" << QList<int>{1};
    QTest::newRow("in unquoted") << "id=in.(1,3,99)" << QList<int>{1, 3};
    // The quotes keep the comma inside a value. The list has two entries, "x,y" and "plain", which
    // are items 3 and 1; split at each comma it would have three.
    QTest::newRow("in quoted comma") << "name=in.(%22x,y%22,plain)" << QList<int>{1, 3};
    // %5C is a backslash and %22 a quote, so the gateway sees "quo\"te" in the list and must
    // unescape it to quo"te.
    QTest::newRow("in escaped quote") << "name=in.(%22quo%5C%22te%22)" << QList<int>{4};
    QTest::newRow("in escaped backslash") << "name=in.(%22back%5C%5Cslash%22)" << QList<int>{5};
    QTest::newRow("in quoted parentheses") << "name=in.(%22(paren)%22)" << QList<int>{6};
    QTest::newRow("in quoted dot") << "name=in.(%22dot.ted%22)" << QList<int>{7};
    // An empty list is valid and selects no rows. Passed on as it stands it would be a syntax
    // error in SQL, so the gateway has to treat it as a case of its own.
    QTest::newRow("in empty matches nothing") << "id=in.()" << QList<int>{};
    // Items 4 and 7 are missing here too: a null rank is neither in the list nor outside it.
    QTest::newRow("not in") << "rank=not.in.(1,2,3)" << QList<int>{6, 8};
    QTest::newRow("is null") << "note=is.null" << QList<int>{2, 4, 6, 8};
    QTest::newRow("not is null") << "note=not.is.null" << QList<int>{1, 3, 5, 7};
    // Only the operator "is" knows null. With eq the word is ordinary text, and no note holds it.
    QTest::newRow("eq.null is the text null") << "note=eq.null" << QList<int>{};
    QTest::newRow("is null on a foreign key") << "owner_id=is.null" << QList<int>{6};
    // The star takes the place of the SQL percent sign, which would need escaping in a URL. The
    // five names found all contain a lower-case "a".
    QTest::newRow("like with stars") << "name=like.*a*" << QList<int>{1, 2, 5, 6, 8};
    QTest::newRow("ilike") << "name=ilike.PLAIN" << QList<int>{1};
    // Owner 3 has items 5, 7 and 8; of these only item 8 has no note.
    QTest::newRow("filters combine with and") << "owner_id=eq.3&note=is.null" << QList<int>{8};
}

void RestContractTest::filters()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, ids);
    // The fixed order makes the result repeatable, since idsOf() keeps the order of the rows and
    // SQL promises none without a sort.
    const HttpAnswer answer = call("GET", QStringLiteral("items?select=id&order=id&") + query);
    // Must come before the ids are compared: an error answer also yields an empty list and would
    // pass in the rows that expect no match.
    QCOMPARE(answer.status, 200);
    QCOMPARE(idsOf(answer.json()), ids);
}

// The expected Content-Range gives the first and last row as zero-based positions. The total after
// the slash is a star because these requests do not ask for a count.
void RestContractTest::ordering_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QByteArray>("contentRange");

    // Items 2 and 5 share rank 2, and items 4 and 7 have none, so id is needed as a second key to
    // make their order certain.
    QTest::newRow("asc puts nulls last by default") << "order=rank.asc,id" << QList<int>{1, 2, 5, 3, 8, 6, 4, 7} << QByteArray("0-7/*");
    QTest::newRow("asc nullsfirst") << "order=rank.asc.nullsfirst,id" << QList<int>{4, 7, 1, 2, 5, 3, 8, 6} << QByteArray("0-7/*");
    QTest::newRow("desc nullslast") << "order=rank.desc.nullslast,id.desc" << QList<int>{6, 8, 3, 5, 2, 1, 7, 4} << QByteArray("0-7/*");
    QTest::newRow("desc puts nulls first by default") << "order=rank.desc,id" << QList<int>{4, 7, 6, 8, 3, 2, 5, 1} << QByteArray("0-7/*");
    // The owners come in the order 1, 2, 3, none, which gives the groups 2,1 then 4,3 then 7,8,5
    // then 6. Within a group the rank falls, and a missing rank leads, which puts 4 before 3 and 7
    // before 8.
    QTest::newRow("several columns") << "order=owner_id.asc.nullslast,rank.desc.nullsfirst" << QList<int>{2, 1, 4, 3, 7, 8, 5, 6} << QByteArray("0-7/*");
    QTest::newRow("limit") << "order=id&limit=3" << QList<int>{1, 2, 3} << QByteArray("0-2/*");
    // Skipping five rows puts item 6 at position 5, so two rows make the range 5-6.
    QTest::newRow("limit and offset") << "order=id&limit=2&offset=5" << QList<int>{6, 7} << QByteArray("5-6/*");
    // A page beyond the last row is still a success. With no rows there is no first or last
    // position, hence the star in place of the range.
    QTest::newRow("offset past the end") << "order=id&offset=50" << QList<int>{} << QByteArray("*/*");
}

void RestContractTest::ordering()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, ids);
    QFETCH(QByteArray, contentRange);
    const HttpAnswer answer = call("GET", QStringLiteral("items?select=id&") + query);
    QCOMPARE(answer.status, 200);
    QCOMPARE(idsOf(answer.json()), ids);
    QCOMPARE(answer.headers.value("content-range"), contentRange);
}

// With an exact count the total replaces the star, and the status tells whether the answer is
// complete: 200 when all matching rows are in it, 206 when it is a part of them.
void RestContractTest::counting_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");

    QTest::newRow("whole result") << "order=id" << 200 << QByteArray("0-7/8");
    QTest::newRow("a page of it") << "order=id&limit=3" << 206 << QByteArray("0-2/8");
    // Three rows are asked for from position 6, but only positions 6 and 7 exist. It is still a
    // partial answer, because the six rows before it are left out.
    QTest::newRow("a later page") << "order=id&limit=3&offset=6" << 206 << QByteArray("6-7/8");
    // The total counts the rows that pass the filter, not the table. Items 6 and 8 match, so this
    // is 0-1 of 2 and complete.
    QTest::newRow("filtered") << "rank=gt.3" << 200 << QByteArray("0-1/2");
    QTest::newRow("nothing") << "id=eq.99" << 200 << QByteArray("*/0");
}

void RestContractTest::counting()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    const HttpAnswer answer = call("GET", QStringLiteral("items?select=id&") + query, {}, {{"Prefer", "count=exact"}});
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.headers.value("content-range"), contentRange);
    // HEAD must report the same status and range as GET but send no rows, so that a client can
    // count without loading anything.
    const HttpAnswer head = call("HEAD", QStringLiteral("items?") + query, {}, {{"Prefer", "count=exact"}});
    QCOMPARE(head.status, status);
    QCOMPARE(head.headers.value("content-range"), contentRange);
    QVERIFY(head.body.isEmpty());
}

// An empty expected value marks a query that must be refused; embedding() then checks for an error
// instead of a result.
void RestContractTest::embedding_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("to-one as an object")
        << "items?select=id,name,owners(name,phone)&id=eq.1"
        << QByteArray(R"([{"id":1,"name":"plain","owners":{"name":"Άλφα","phone":"+30 210 1111111"}}])");
    // Item 6 has no owner. A plain embed keeps the row and shows null, in contrast to the inner
    // embed further down.
    QTest::newRow("to-one without a parent is null")
        << "items?select=id,owners(name)&id=eq.6" << QByteArray(R"([{"id":6,"owners":null}])");
    QTest::newRow("aliases on columns and embeds")
        << "items?select=key:id,owner:owners(label:name)&id=eq.3"
        << QByteArray(R"([{"key":3,"owner":{"label":"Beta"}}])");
    QTest::newRow("to-many as an array")
        << "owners?select=id,items(id)&id=eq.2" << QByteArray(R"([{"id":2,"items":[{"id":3},{"id":4}]}])");
    QTest::newRow("filters on an embed are refused")
        << "owners?select=id,items(id)&items.id=eq.1" << QByteArray();
    // Item 6 falls away because it has no owner, which leaves 1, 2, 3, 4, 5, 7, 8. Position 5 in
    // that list is item 7. If the join were applied after paging, or not at all, item 6 or no row
    // would be at this place.
    QTest::newRow("inner embed drops parents without a match")
        << "items?select=id,owners!inner(name)&order=id&limit=1&offset=5"
        << QByteArray(R"([{"id":7,"owners":{"name":"Gamma"}}])");
    // With no columns named, the embed restricts the rows but adds no "owners" key to them.
    QTest::newRow("an empty inner embed only filters")
        << "items?select=id,owners!inner()&owner_id=eq.3&order=id"
        << QByteArray(R"([{"id":5},{"id":7},{"id":8}])");
    QTest::newRow("star with an embed")
        << "owners?select=*,items(name)&id=eq.3&order=id"
        << QByteArray(R"([{"id":3,"name":"Gamma","phone":"2310","items":[{"name":"back\\slash"},{"name":"dot.ted"},{"name":"with space"}]}])");
}

void RestContractTest::embedding()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, expected);
    const HttpAnswer answer = call("GET", query);
    if (expected.isEmpty()) {
        // filters on embedded resources are not offered: a clear refusal, not a wrong answer
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.json().object().value("code").toString(), QStringLiteral("PGRST100"));
        return;
    }
    QCOMPARE(answer.status, 200);
    // Parsed documents are compared, so blanks and the order of keys do not matter, while the
    // order of array elements does.
    QCOMPARE(answer.json(), QJsonDocument::fromJson(expected));
}

// Besides the answer, every row names a query that reads the database afterwards, so a correct
// reply cannot hide a write that did not take place.
void RestContractTest::writes_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("prefer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::addColumn<QString>("checkSql");
    QTest::addColumn<QByteArray>("checkValue");

    QTest::newRow("insert one, minimal")
        << QByteArray("POST") << "items" << QByteArray(R"({"id":20,"name":"new one","owner_id":1})") << QByteArray()
        << 201 << QByteArray() << "select name from public.items where id = 20" << QByteArray("new one");
    // The select shapes the row that a write returns, embeds included. The name holds a plus and a
    // comma because a JSON body, unlike a query string, must take them literally.
    QTest::newRow("insert one, representation shaped by select")
        << QByteArray("POST") << "items?select=id,name,owners(name)" << QByteArray(R"({"id":21,"name":"a+b,c","owner_id":2})")
        << QByteArray("return=representation") << 201
        << QByteArray(R"([{"id":21,"name":"a+b,c","owners":{"name":"Beta"}}])")
        << "select count(*) from public.items where id = 21" << QByteArray("1");
    // The two objects have different keys. The columns come from the batch as a whole, so the
    // second row gets a null note instead of causing an error or shifting its values.
    QTest::newRow("insert an array; missing keys become null")
        << QByteArray("POST") << "items?select=id,note" << QByteArray(R"([{"id":22,"name":"p","note":"x"},{"id":23,"name":"q"}])")
        << QByteArray("return=representation") << 201 << QByteArray(R"([{"id":22,"note":"x"},{"id":23,"note":null}])")
        << "select count(*) from public.items where id in (22, 23)" << QByteArray("2");
    QTest::newRow("update, minimal")
        << QByteArray("PATCH") << "items?id=eq.2" << QByteArray(R"({"note":"changed"})") << QByteArray()
        << 204 << QByteArray() << "select note from public.items where id = 2" << QByteArray("changed");
    QTest::newRow("update, representation")
        << QByteArray("PATCH") << "items?select=id,note&id=in.(1,2)&order=id" << QByteArray(R"({"note":null})")
        << QByteArray("return=representation") << 200 << QByteArray(R"([{"id":1,"note":null},{"id":2,"note":null}])")
        << "select count(*) from public.items where id in (1, 2) and note is null" << QByteArray("2");
    // No matching row gives 200 with an empty array, since the caller asked for a representation.
    // The check also proves that no other item was changed.
    QTest::newRow("update matching nothing is not an error")
        << QByteArray("PATCH") << "items?id=eq.999" << QByteArray(R"({"note":"x"})") << QByteArray("return=representation")
        << 200 << QByteArray("[]") << "select count(*) from public.items where note = 'x'" << QByteArray("0");
    // Owner 4 is put in by writes() before every row. Deleting it leaves the three of the fixture.
    QTest::newRow("delete with filters")
        << QByteArray("DELETE") << "owners?id=eq.4" << QByteArray() << QByteArray() << 204 << QByteArray()
        << "select count(*) from public.owners" << QByteArray("3");
    QTest::newRow("delete, representation")
        << QByteArray("DELETE") << "owners?id=eq.4&select=name" << QByteArray() << QByteArray("return=representation")
        << 200 << QByteArray(R"([{"name":"extra"}])") << "select count(*) from public.owners" << QByteArray("3");
}

void RestContractTest::writes()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, prefer);
    QFETCH(int, status);
    QFETCH(QByteArray, expectedBody);
    QFETCH(QString, checkSql);
    QFETCH(QByteArray, checkValue);
    // The reset has to come before the insert: it removes the owner 4 that the previous row may
    // have left, which would otherwise clash with the new one.
    resetItems();
    QVERIFY(m_backend.exec(QStringLiteral("insert into public.owners values (4, 'extra', null)")));
    HeaderPairs extra;
    if (!prefer.isEmpty())
        extra.append({"Prefer", prefer});
    const HttpAnswer answer = call(method, query, body, extra);
    QCOMPARE(answer.status, status);
    // An expected empty body is checked byte for byte, because an empty text is not a JSON
    // document and could not be compared as one.
    if (expectedBody.isEmpty())
        QVERIFY2(answer.body.isEmpty(), answer.body.constData());
    else
        QCOMPARE(answer.json(), QJsonDocument::fromJson(expectedBody));
    QCOMPARE(m_backend.value(checkSql), checkValue);
}

// The status tells what happened to the rows: 201 as soon as one of them is new, 200 when all of
// them existed already.
void RestContractTest::upsert_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("prefer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("checkSql");
    QTest::addColumn<QByteArray>("checkValue");

    const QByteArray merge("resolution=merge-duplicates, return=representation");
    // The body does not mention rank, so it must stay 1, and the check reads "merged|1". Had the
    // merge set missing columns to null, the joined text would be null as a whole.
    QTest::newRow("merge on the primary key updates the sent columns only")
        << "items" << QByteArray(R"({"id":1,"name":"plain","note":"merged"})") << merge << 200
        << "select note || '|' || rank from public.items where id = 1" << QByteArray("merged|1");
    QTest::newRow("merge inserts a new row")
        << "items" << QByteArray(R"({"id":30,"name":"fresh"})") << merge << 201
        << "select name from public.items where id = 30" << QByteArray("fresh");
    // Here the pair of owner and name decides what counts as a duplicate, instead of the primary
    // key. Owner 1 with the name "plain" is item 1, so that row is updated.
    QTest::newRow("merge on a named conflict target")
        << "items?on_conflict=owner_id,name" << QByteArray(R"({"id":1,"owner_id":1,"name":"plain","note":"by target"})")
        << merge << 200 << "select note from public.items where id = 1" << QByteArray("by target");
    // Item 1 exists and item 31 does not. The one new row is enough for 201, and the count of 2
    // shows that both halves of the batch were carried out.
    QTest::newRow("mixed batch counts as inserted")
        << "items" << QByteArray(R"([{"id":1,"name":"plain","note":"again"},{"id":31,"name":"other"}])") << merge << 201
        << "select count(*) from public.items where id in (1, 31) and (note = 'again' or id = 31)" << QByteArray("2");
    // The note stays 'n1', the value that resetItems() has just set, although the request sends
    // another one. Skipping the row is a success, not a conflict.
    QTest::newRow("ignore duplicates keeps the old row")
        << "items" << QByteArray(R"({"id":1,"name":"plain","note":"ignored"})")
        << QByteArray("resolution=ignore-duplicates, return=representation") << 200
        << "select note from public.items where id = 1" << QByteArray("n1");
    QTest::newRow("a duplicate without a resolution is a conflict")
        << "items" << QByteArray(R"({"id":1,"name":"plain"})") << QByteArray() << 409
        << "select note from public.items where id = 1" << QByteArray("n1");
    QTest::newRow("minimal upsert of an existing row")
        << "items" << QByteArray(R"({"id":1,"name":"plain","note":"quiet"})") << QByteArray("resolution=merge-duplicates")
        << 200 << "select note from public.items where id = 1" << QByteArray("quiet");
    QTest::newRow("minimal upsert of a new row")
        << "items" << QByteArray(R"({"id":32,"name":"new quiet"})") << QByteArray("resolution=merge-duplicates")
        << 201 << "select name from public.items where id = 32" << QByteArray("new quiet");
}

void RestContractTest::upsert()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, prefer);
    QFETCH(int, status);
    QFETCH(QString, checkSql);
    QFETCH(QByteArray, checkValue);
    resetItems();
    HeaderPairs extra;
    if (!prefer.isEmpty())
        extra.append({"Prefer", prefer});
    const HttpAnswer answer = call("POST", query, body, extra);
    QCOMPARE(answer.status, status);
    // 23505 is the PostgreSQL code for a unique violation; the gateway passes it on so that
    // clients can tell it from other conflicts.
    if (status == 409)
        QCOMPARE(answer.json().object().value("code").toString(), QStringLiteral("23505"));
    QCOMPARE(m_backend.value(checkSql), checkValue);
}

// An empty details column belongs to a success, and an empty check query means that there is
// nothing to look up afterwards.
void RestContractTest::singleObject_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("checkSql");
    QTest::addColumn<QByteArray>("checkValue");

    QTest::newRow("read of one row") << QByteArray("GET") << "items?select=id,name&id=eq.3" << QByteArray() << 200
                                     << QString() << QString() << QByteArray();
    // When the caller insists on one object, no row at all is an error, where a normal read would
    // answer 200 with an empty array.
    QTest::newRow("read of no row") << QByteArray("GET") << "items?id=eq.99" << QByteArray() << 406
                                    << "The result contains 0 rows" << QString() << QByteArray();
    QTest::newRow("read of two rows") << QByteArray("GET") << "items?id=in.(1,2)" << QByteArray() << 406
                                      << "The result contains 2 rows" << QString() << QByteArray();
    QTest::newRow("insert returning its id") << QByteArray("POST") << "items?select=id" << QByteArray(R"({"id":40,"name":"single"})")
                                             << 201 << QString() << "select count(*) from public.items where id = 40" << QByteArray("1");
    // The number of rows is known only after the update has run, so the refusal has to undo it.
    // The count of 0 proves that neither item kept the new note.
    QTest::newRow("update of two rows is refused and rolled back")
        << QByteArray("PATCH") << "items?id=in.(1,2)" << QByteArray(R"({"note":"both"})") << 406
        << "The result contains 2 rows" << "select count(*) from public.items where note = 'both'" << QByteArray("0");
}

void RestContractTest::singleObject()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, details);
    QFETCH(QString, checkSql);
    QFETCH(QByteArray, checkValue);
    resetItems();
    // The Accept header asks for a bare object instead of an array. The Prefer header is there for
    // the writes, which would otherwise return no row to count or show.
    const HttpAnswer answer = call(method, query, body,
                                   {{"Accept", "application/vnd.pgrst.object+json"}, {"Prefer", "return=representation"}});
    QCOMPARE(answer.status, status);
    if (status < 300) {
        QVERIFY(answer.json().isObject());
        QVERIFY(answer.headers.value("content-type").startsWith("application/vnd.pgrst.object+json"));
    } else {
        const QJsonObject error = answer.json().object();
        QCOMPARE(error.value("code").toString(), QStringLiteral("PGRST116"));
        QCOMPARE(error.value("details").toString(), details);
    }
    if (!checkSql.isEmpty())
        QCOMPARE(m_backend.value(checkSql), checkValue);
}

// The meaning of the expected column depends on the status: JSON text for a success, an error code
// from 400 upwards, and empty for 204.
void RestContractTest::rpc_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("scalar") << QByteArray("POST") << "rpc/add_numbers" << QByteArray(R"({"a":1,"b":2})") << 200 << QByteArray("3");
    // The answer 11 shows that the omitted argument b was filled with its default of 10. An
    // argument may be left out only if it has one, as the row with just b shows.
    QTest::newRow("scalar with a default argument") << QByteArray("POST") << "rpc/add_numbers" << QByteArray(R"({"a":1})") << 200 << QByteArray("11");
    QTest::newRow("scalar text") << QByteArray("POST") << "rpc/greeting" << QByteArray(R"({"p_name":"Νίκο"})") << 200 << QByteArray(R"("Γεια Νίκο")");
    // A function that returns null still answers 200 with the JSON word null, which sets it apart
    // from a void function and its 204.
    QTest::newRow("scalar null") << QByteArray("POST") << "rpc/nothing_found" << QByteArray("{}") << 200 << QByteArray("null");
    QTest::newRow("scalar by GET") << QByteArray("GET") << "rpc/add_numbers?a=4&b=5" << QByteArray() << 200 << QByteArray("9");
    QTest::newRow("json object with arrays and booleans")
        << QByteArray("POST") << "rpc/as_object" << QByteArray(R"({"p_tags":["a","b,c"],"p_flag":true})") << 200
        << QByteArray(R"({"tags":["a","b,c"],"flag":true,"count":2})");
    QTest::newRow("one row as an object") << QByteArray("POST") << "rpc/one_owner" << QByteArray(R"({"p_id":2})") << 200
                                          << QByteArray(R"({"id":2,"name":"Beta","phone":null})");
    QTest::newRow("set of rows") << QByteArray("POST") << "rpc/all_owners?select=id" << QByteArray("{}") << 200
                                 << QByteArray(R"([{"id":1},{"id":2},{"id":3}])");
    QTest::newRow("set of rows paged") << QByteArray("POST") << "rpc/all_owners?select=id&offset=1&limit=1" << QByteArray("{}") << 200
                                       << QByteArray(R"([{"id":2}])");
    // For a POST the arguments come from the body, so the query string is free for select, filters
    // and order, which work on the result as on a table.
    QTest::newRow("set of rows filtered and ordered") << QByteArray("POST") << "rpc/all_owners?select=name&id=gte.2&order=id.desc"
                                                      << QByteArray("{}") << 200 << QByteArray(R"([{"name":"Gamma"},{"name":"Beta"}])");
    QTest::newRow("set of rows embeds along keys") << QByteArray("POST") << "rpc/all_owners?select=id,items(id)&id=eq.1"
                                                   << QByteArray("{}") << 200 << QByteArray(R"([{"id":1,"items":[{"id":1},{"id":2}]}])");
    // The five numbers are paged like rows, but appear as plain values: skipping 1 and 2 leaves 3
    // and 4 for a limit of two.
    QTest::newRow("set of scalars paged") << QByteArray("POST") << "rpc/numbers?offset=2&limit=2" << QByteArray(R"({"n":5})") << 200
                                          << QByteArray("[3,4]");
    QTest::newRow("returns table") << QByteArray("POST") << "rpc/pairs" << QByteArray() << 200
                                   << QByteArray(R"([{"k":1,"label":"one"},{"k":2,"label":"two"}])");
    QTest::newRow("empty set") << QByteArray("POST") << "rpc/numbers" << QByteArray(R"({"n":0})") << 200 << QByteArray("[]");
    QTest::newRow("void") << QByteArray("POST") << "rpc/touch" << QByteArray("{}") << 204 << QByteArray();
    QTest::newRow("unknown function") << QByteArray("POST") << "rpc/missing_fn" << QByteArray("{}") << 404 << QByteArray("PGRST202");
    // A function is looked up by its name together with its argument names, so a wrong or missing
    // argument means that no such function is found: 404, not 400.
    QTest::newRow("unknown argument name") << QByteArray("POST") << "rpc/add_numbers" << QByteArray(R"({"c":1})") << 404 << QByteArray("PGRST202");
    QTest::newRow("missing required argument") << QByteArray("POST") << "rpc/add_numbers" << QByteArray(R"({"b":1})") << 404 << QByteArray("PGRST202");
    // A GET must not change data. PostgreSQL reports 25006 when a statement tries to write in a
    // read-only transaction, and the gateway turns that into 405.
    QTest::newRow("writing through GET") << QByteArray("GET") << "rpc/write_owner?p_id=9" << QByteArray() << 405 << QByteArray("25006");
    QTest::newRow("argument of the wrong type") << QByteArray("POST") << "rpc/add_numbers" << QByteArray(R"({"a":"x"})") << 400 << QByteArray("22P02");
}

void RestContractTest::rpc()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, expected);
    const HttpAnswer answer = call(method, query, body);
    QCOMPARE(answer.status, status);
    if (status == 204) {
        QVERIFY(answer.body.isEmpty());
    } else if (status >= 400) {
        QCOMPARE(answer.json().object().value("code").toString(), QString::fromUtf8(expected));
    } else {
        QJsonParseError error;
        // A function may return a bare number, text or null, which QJsonDocument cannot hold at
        // the top level. Brackets on both sides turn an answer of 3 into [3] and let one
        // comparison serve all shapes.
        const QJsonDocument actual = QJsonDocument::fromJson("[" + answer.body + "]", &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(actual, QJsonDocument::fromJson("[" + expected + "]"));
    }
}

// Codes of five characters come from PostgreSQL and pass through unchanged; those that begin with
// PGRST are raised by the gateway itself, for requests that it cannot parse or match to the
// schema.
void RestContractTest::errors_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    QTest::newRow("raise exception") << QByteArray("POST") << "rpc/refuse" << QByteArray(R"({"p_reason":"Already submitted"})") << false << 400 << "P0001";
    QTest::newRow("unique violation") << QByteArray("POST") << "owners" << QByteArray(R"({"id":1,"name":"dup"})") << false << 409 << "23505";
    QTest::newRow("foreign key violation") << QByteArray("POST") << "items" << QByteArray(R"({"id":50,"name":"z","owner_id":77})") << false << 409 << "23503";
    QTest::newRow("not null violation") << QByteArray("POST") << "owners" << QByteArray(R"({"id":60})") << false << 400 << "23502";
    QTest::newRow("invalid text for a number") << QByteArray("GET") << "items?id=eq.abc" << QByteArray() << false << 400 << "22P02";
    QTest::newRow("unknown column in a filter") << QByteArray("GET") << "items?nope=eq.1" << QByteArray() << false << 400 << "42703";
    QTest::newRow("unknown column in select") << QByteArray("GET") << "items?select=nope" << QByteArray() << false << 400 << "42703";
    QTest::newRow("unknown column in order") << QByteArray("GET") << "items?order=nope.asc" << QByteArray() << false << 400 << "42703";
    // An unknown key in a body has a code of its own, unlike the unknown columns in a filter,
    // select or order above, which carry the database's 42703.
    QTest::newRow("unknown column in a body") << QByteArray("POST") << "owners" << QByteArray(R"({"id":61,"nope":1})") << false << 400 << "PGRST204";
    QTest::newRow("unknown table") << QByteArray("GET") << "nothing_here" << QByteArray() << false << 404 << "PGRST205";
    QTest::newRow("no relationship") << QByteArray("GET") << "owners?select=secrets(id)" << QByteArray() << false << 400 << "PGRST200";
    QTest::newRow("bad json") << QByteArray("POST") << "owners" << QByteArray("{nope") << false << 400 << "PGRST102";
    // If the text were cut at the NUL, the filter would become "plain" and find item 1 with status
    // 200.
    QTest::newRow("NUL in a value is refused, not cut short") << QByteArray("GET") << "items?name=eq.plain%00tail" << QByteArray() << false << 400 << "22021";
    QTest::newRow("bad operator") << QByteArray("GET") << "items?id=between.1" << QByteArray() << false << 400 << "PGRST100";
    QTest::newRow("bad select") << QByteArray("GET") << "items?select=id,(" << QByteArray() << false << 400 << "PGRST100";
    QTest::newRow("bad limit") << QByteArray("GET") << "items?limit=-1" << QByteArray() << false << 400 << "PGRST100";
    // The database error is the same in this row and the next. The status differs because signing
    // in could help an anonymous caller (401) but not a user who is already known (403).
    QTest::newRow("no right, anonymous") << QByteArray("GET") << "secrets" << QByteArray() << false << 401 << "42501";
    QTest::newRow("no right, signed in") << QByteArray("GET") << "secrets" << QByteArray() << true << 403 << "42501";
    // Decoded, this reads id",(select 1) as "x. The stray quote does not fit the select grammar,
    // so it is refused before any SQL is built.
    QTest::newRow("select text cannot break out") << QByteArray("GET") << "items?select=id%22,(select%201)%20as%20%22x" << QByteArray() << false << 400 << "PGRST100";
    // Inside a quoted name a doubled quote stands for one quote. The whole text is thus a single,
    // strange column name, and the error is an unknown column, not a syntax error or a result.
    QTest::newRow("a quoted name stays one name") << QByteArray("GET") << "items?select=%22id%22%22%20from%20items%20--%22" << QByteArray() << false << 400 << "42703";
    // The same rule for the name of a filter. %3D keeps the inner equals sign from ending the
    // parameter name, so all of it up to the real one is looked up as one column.
    QTest::newRow("a filter column stays one name") << QByteArray("GET") << "items?%22id%22%22%3D1%20or%20%22%22id%22=eq.1" << QByteArray() << false << 400 << "42703";
}

void RestContractTest::errors()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(bool, asUser);
    QFETCH(int, status);
    QFETCH(QString, code);
    const QByteArray token = asUser ? m_backend.userToken(QStringLiteral("00000000-0000-0000-0000-00000000000a")) : QByteArray();
    const HttpAnswer answer = call(method, query, body, {}, token);
    QCOMPARE(answer.status, status);
    const QJsonObject error = answer.json().object();
    QCOMPARE(error.value("code").toString(), code);
    // All the fields must be present even when they have nothing to say, so that clients can read
    // them without testing for them.
    QVERIFY(error.contains("message") && error.contains("details") && error.contains("hint"));
    // For an exception raised by a function, its own message, detail and hint must reach the
    // client unchanged, as an application may show them to its users.
    if (code == QLatin1String("P0001")) {
        QCOMPARE(error.value("message").toString(), QStringLiteral("Already submitted"));
        QCOMPARE(error.value("details").toString(), QStringLiteral("more about it"));
        QCOMPARE(error.value("hint").toString(), QStringLiteral("try again"));
    }
}

// A message that begins with PGRST is compared with the error code, any other with the message
// text. The first kind is a bad token, the second a bad api key. The keys exist at this point
// because initTestCase() runs before any table is filled.
void RestContractTest::keysAndTokens_data()
{
    QTest::addColumn<QByteArray>("apikey");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QByteArray secret = m_backend.jwtSecret();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray anon = m_backend.anonKey();
    const QByteArray valid = m_backend.userToken(QStringLiteral("00000000-0000-0000-0000-00000000000b"));
    // The negative lifetime gives a token that is properly signed but has already run out, so
    // expiry is the one thing wrong with it.
    const QByteArray expired = m_backend.userToken(QStringLiteral("00000000-0000-0000-0000-00000000000b"), -10);
    // The claims are in order and still valid for 100 seconds, which leaves the signature as the
    // sole reason to refuse it.
    const QByteArray otherSecret = gateway::signHs256(
        QJsonObject{{"sub", "x"}, {"role", "authenticated"}, {"exp", now + 100}}, QByteArray("some other secret"));
    QByteArray tampered = valid;
    // Changes the third character of the claims part, after the first dot. Choosing between A and
    // B makes sure that the text really differs and stays within the base64url alphabet, so the
    // signature no longer fits.
    tampered[tampered.indexOf('.') + 3] = tampered[tampered.indexOf('.') + 3] == 'A' ? 'B' : 'A';

    QTest::newRow("anon key, no token") << anon << QByteArray() << 200 << QString();
    QTest::newRow("anon key as the bearer") << anon << "Bearer " + anon << 200 << QString();
    QTest::newRow("service key") << m_backend.serviceKey() << "Bearer " + m_backend.serviceKey() << 200 << QString();
    QTest::newRow("user token") << anon << "Bearer " + valid << 200 << QString();
    QTest::newRow("no api key") << QByteArray() << "Bearer " + valid << 401 << "No API key found in request";
    QTest::newRow("wrong api key") << QByteArray("nope") << "Bearer " + valid << 401 << "Invalid authentication credentials";
    // The api key has to be one of the gateway's own keys. A valid signature alone does not make a
    // token one.
    QTest::newRow("a user token is no api key") << valid << "Bearer " + valid << 401 << "Invalid authentication credentials";
    QTest::newRow("expired token") << anon << "Bearer " + expired << 401 << "PGRST303";
    QTest::newRow("signed with another secret") << anon << "Bearer " + otherSecret << 401 << "PGRST301";
    QTest::newRow("tampered claims") << anon << "Bearer " + tampered << 401 << "PGRST301";
    QTest::newRow("not a token") << anon << QByteArray("Bearer abc") << 401 << "PGRST301";
    // The header claims that no signature is needed, and the part after the last dot is empty. It
    // must be refused even though its claims name a powerful role.
    QTest::newRow("unsigned token") << anon
        << "Bearer " + gateway::base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + '.'
               + gateway::base64UrlEncode(R"({"role":"service_role"})") + '.'
        << 401 << "PGRST301";
}

// Builds its headers by hand, since a missing header is itself one of the cases and call() would
// fill it in.
void RestContractTest::keysAndTokens()
{
    QFETCH(QByteArray, apikey);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    QFETCH(QString, message);
    HeaderPairs headers;
    if (!apikey.isEmpty())
        headers.append({"apikey", apikey});
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    const HttpAnswer answer = httpRequest("GET", m_backend.restUrl(QStringLiteral("owners?select=id")), headers);
    QCOMPARE(answer.status, status);
    if (status == 200)
        return;
    const QJsonObject error = answer.json().object();
    if (message.startsWith(QLatin1String("PGRST"))) {
        QCOMPARE(error.value("code").toString(), message);
        // A refused token also has to name the expected scheme in WWW-Authenticate, as HTTP
        // requires with a 401.
        QVERIFY(answer.headers.value("www-authenticate").startsWith("Bearer"));
    } else {
        QCOMPARE(error.value("message").toString(), message);
    }
}

// The numbers lie just above 2 to the power of 53, where a double can hold only even integers:
// 9007199254740993 would come out as 9007199254740992. The raw bytes are checked because
// QJsonDocument might round the value itself and blur the result.
void RestContractTest::bigIntegersStayExact()
{
    const HttpAnswer row = call("GET", QStringLiteral("items?select=big&id=eq.1"));
    QCOMPARE(row.status, 200);
    QVERIFY2(row.body.contains("9007199254740993"), row.body.constData());
    const HttpAnswer scalar = call("POST", QStringLiteral("rpc/huge"), "{}");
    QCOMPARE(scalar.body, QByteArray("9007199254740993"));
    resetItems();
    const HttpAnswer written = call("POST", QStringLiteral("items?select=big"), R"({"id":70,"name":"big","big":9007199254740995})",
                                    {{"Prefer", "return=representation"}});
    QCOMPARE(written.status, 201);
    // Read from the database as text, which shows that the body was not passed through a double on
    // its way in; ...995 would have become ...996.
    QCOMPARE(m_backend.value(QStringLiteral("select big from public.items where id = 70")), QByteArray("9007199254740995"));
}

void RestContractTest::survivesALostDatabaseConnection()
{
    // Ends the gateway's session from the server side. The count of 1 proves that there was a
    // connection to lose; with 0 the rest of the test would show nothing.
    QCOMPARE(m_backend.value(QStringLiteral(
                 "select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = 'authenticator'")),
             QByteArray("1"));
    // One call without a second try: the gateway has to notice the dead connection and open a new
    // one within the same request.
    const HttpAnswer answer = call("GET", QStringLiteral("owners?select=id&order=id"));
    QCOMPARE(answer.status, 200);
    // The extra parentheses keep the commas of the list from being read as further arguments of
    // the macro.
    QCOMPARE(idsOf(answer.json()), (QList<int>{1, 2, 3}));
}

// Needs a backend of its own, because the cap is a setting given before the start, and on the
// shared one it would cut the results of the other tests.
void RestContractTest::maxRowsCapsReads()
{
    TestBackend capped;
    capped.setGatewaySetting(QStringLiteral("BRONTAVELA_MAX_ROWS"), QStringLiteral("3"));
    QVERIFY2(capped.start(fixtureSql()), qPrintable(capped.errorString()));
    const HeaderPairs headers{{"apikey", capped.anonKey()}};
    // With a cap of 3 the first query loses five of its eight rows, and the second keeps its own
    // smaller limit. In the third the limit of 10 is cut to 3, but after six skipped rows only
    // items 7 and 8 are left.
    const struct {
        const char *query;
        QList<int> ids;
    } cases[] = {{"items?select=id&order=id", {1, 2, 3}},
                 {"items?select=id&order=id&limit=2", {1, 2}},
                 {"items?select=id&order=id&limit=10&offset=6", {7, 8}}};
    for (const auto &c : cases) {
        const HttpAnswer answer = httpRequest("GET", capped.restUrl(QString::fromLatin1(c.query)), headers);
        // Reaching the cap is not an error: the answer is simply shorter, with the usual status.
        QCOMPARE(answer.status, 200);
        QCOMPARE(idsOf(answer.json()), c.ids);
    }
}

// Runs with an event loop but without a display, so the test also works on a machine that has no
// screen.
QTEST_GUILESS_MAIN(RestContractTest)
#include "tst_rest_contract.moc"
