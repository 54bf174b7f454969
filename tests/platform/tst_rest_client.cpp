/*
 * Runs a BackendClient against a scripted HTTP server and checks both directions: the requests it
 * sends, and the rows, values or typed errors it makes of the replies. A test sets the server's
 * handler, makes a call and then reads back the recorded requests. Calls that end by themselves go
 * through awaitTask or failureOf; calls that wait on a timer are started beside the test body,
 * which then moves the fake scheduler forward by hand. Many tests are table driven, and init()
 * gives every table row a new server, clock, scheduler, storage and client.
 */
#include "await_task.h"
#include "backend/async_wait.h"
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "backend_errors.h"
#include "connection.h"
#include "fake_clock.h"
#include "scripted_http_server.h"
#include "test_tokens.h"

#include <QNetworkProxy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Drops a task's result so that calls yielding rows, objects or plain values all fit the one
// std::function type in the "run" column. An exception from the inner task still reaches whoever
// awaits the outer one.
template<typename T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}
const QString anonKey = QStringLiteral("anon-key-value");
}

// Members are destroyed in reverse order of declaration. The client comes last because its config
// holds raw pointers to the storage, clock and scheduler, so it has to go before them.
class TestRestClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> server;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<FakeScheduler> scheduler;
    std::unique_ptr<MemorySessionStorage> storage;
    std::unique_ptr<BackendClient> client;

    // Builds a client on the current fixtures. A test may call it again after filling the storage,
    // as expiredTokenRefreshesAndReplaysOnce does; the new client is constructed before the
    // assignment destroys the old one.
    void makeClient()
    {
        BackendClient::Config config;
        config.baseUrl = server->baseUrl();
        config.anonKey = anonKey;
        config.sessionStorage = storage.get();
        config.clock = clock.get();
        config.scheduler = scheduler.get();
        // The retry tests compare scheduler->pending() with exact numbers, which a refresh timer
        // running in the background would upset.
        config.autoRefresh = false;
        client = std::make_unique<BackendClient>(config);
    }

private slots:
    // Runs once, before the first test, so that a proxy configured on the machine cannot come
    // between the client and the scripted server.
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    // Qt Test calls this before every test function and again for every data row. That is why
    // tests can expect exactly one recorded request or take requests().first() as their own.
    void init()
    {
        server = std::make_unique<ScriptedHttpServer>();
        clock = std::make_unique<FakeClock>();
        // Takes the raw clock pointer, so the clock has to be created first.
        scheduler = std::make_unique<FakeScheduler>(clock.get());
        storage = std::make_unique<MemorySessionStorage>();
        // An empty array is enough for tests that look only at the request; the others install
        // their own handler.
        server->setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, "[]"); });
        makeClient();
    }
    // The client goes first, while the server it talks to still exists, and before the next init()
    // replaces the clock, scheduler and storage it points to.
    void cleanup()
    {
        client.reset();
        server.reset();
    }

    // A row pairs a function that applies filters to a builder with the query it should yield. The
    // expected text is in decoded form, so it shows what the server reads rather than the
    // percent-encoded bytes that travel.
    void encodesFiltersIntoTheQuery_data()
    {
        QTest::addColumn<std::function<void(QueryBuilder &)>>("build");
        QTest::addColumn<QString>("expected");
        using B = std::function<void(QueryBuilder &)>;
        // With nothing applied, a read still asks for all columns explicitly.
        QTest::newRow("default select") << B([](QueryBuilder &) {}) << "select=*";
        // Blanks after commas disappear, also inside the nested businesses(...) list, but the
        // blank within the double-quoted name "my col" belongs to the name and stays.
        QTest::newRow("select blanks dropped")
            << B([](QueryBuilder &q) { q.select(QStringLiteral("id, kind, businesses(name, phone), \"my col\"")); })
            << "select=id,kind,businesses(name,phone),\"my col\"";
        // Form decoding turns a bare plus into a blank, which would ruin the +00:00 offset of a
        // timestamp.
        QTest::newRow("eq keeps plus")
            << B([](QueryBuilder &q) { q.eq(QStringLiteral("at"), QStringLiteral("2024-01-01T00:00:00+00:00")); })
            << "select=*&at=eq.2024-01-01T00:00:00+00:00";
        QTest::newRow("eq number and bool")
            << B([](QueryBuilder &q) { q.eq(QStringLiteral("n"), 5).eq(QStringLiteral("b"), true); })
            << "select=*&n=eq.5&b=eq.true";
        // This is 2^53 + 1, the first positive integer a double cannot hold. A detour through
        // double would send 9007199254740992 and match a different row.
        QTest::newRow("eq big int8")
            << B([](QueryBuilder &q) { q.eq(QStringLiteral("id"), qint64(9007199254740993)); })
            << "select=*&id=eq.9007199254740993";
        // In SQL a comparison with null by equality matches no row, so a null value has to switch
        // the operator from eq to is.
        QTest::newRow("eq null is is.null")
            << B([](QueryBuilder &q) { q.eq(QStringLiteral("category_id"), QJsonValue::Null); })
            << "select=*&category_id=is.null";
        QTest::newRow("is null") << B([](QueryBuilder &q) { q.isNull(QStringLiteral("resolved_at")); })
                                 << "select=*&resolved_at=is.null";
        QTest::newRow("in plain")
            << B([](QueryBuilder &q) { q.in(QStringLiteral("id"), QStringList{QStringLiteral("a1"), QStringLiteral("b-2")}); })
            << "select=*&id=in.(a1,b-2)";
        // Commas, quotes, backslashes, parentheses, dots and a leading blank cause an element to
        // be quoted; inside the quotes, a quote or backslash gets a backslash in front. Without
        // this, "a,b" would read as two elements.
        QTest::newRow("in reserved characters quoted and escaped")
            << B([](QueryBuilder &q) {
                   q.in(QStringLiteral("name"), QStringList{QStringLiteral("a,b"), QStringLiteral("Quote:\""),
                                                            QStringLiteral("Back\\"), QStringLiteral("(x)"),
                                                            QStringLiteral(" pad"), QStringLiteral("1.5")});
               })
            << "select=*&name=in.(\"a,b\",\"Quote:\\\"\",\"Back\\\\\",\"(x)\",\" pad\",\"1.5\")";
        // Only text is quoted: the number 2.5 goes out bare, whereas the string "1.5" in the row
        // above is wrapped in quotes.
        QTest::newRow("in numbers unquoted")
            << B([](QueryBuilder &q) { q.in(QStringLiteral("n"), QJsonArray{1, 2.5}); })
            << "select=*&n=in.(1,2.5)";
        // Both conditions must survive, giving 18 <= age < 65. Keeping parameters in a map with
        // unique keys would lose one of them.
        QTest::newRow("repeated column")
            << B([](QueryBuilder &q) { q.gte(QStringLiteral("age"), 18).lt(QStringLiteral("age"), 65); })
            << "select=*&age=gte.18&age=lt.65";
        QTest::newRow("order defaults to descending nulls last")
            << B([](QueryBuilder &q) { q.order(QStringLiteral("created_at")); })
            << "select=*&order=created_at.desc.nullslast";
        // The first option selects ascending order and the second puts nulls first, so {true,
        // false} gives asc.nullslast. Repeated calls extend a single order parameter, in call
        // order, instead of adding another one.
        QTest::newRow("orders chain")
            << B([](QueryBuilder &q) {
                   q.order(QStringLiteral("section"), OrderOptions{true, false})
                       .order(QStringLiteral("name"), OrderOptions{true, true});
               })
            << "select=*&order=section.asc.nullslast,name.asc.nullsfirst";
        // Offset is written before limit although limit() was called first; the comparison depends
        // on this fixed order.
        QTest::newRow("limit and offset")
            << B([](QueryBuilder &q) { q.limit(500).offset(1000); }) << "select=*&offset=1000&limit=500";
        // The expected text stands for two pairs, not three: select=*, then a key that is the
        // whole string "a&select=secret" with the value eq.x. The & and = in the name must be
        // encoded to stay part of the key.
        QTest::newRow("column name cannot smuggle parameters")
            << B([](QueryBuilder &q) { q.eq(QStringLiteral("a&select=secret"), QStringLiteral("x")); })
            << "select=*&a&select=secret=eq.x";
    }
    // Applies the row's function to a new builder, sends it as a read and joins the recorded query
    // pairs again in the order received, so parameter order is checked along with content.
    void encodesFiltersIntoTheQuery()
    {
        QFETCH(std::function<void(QueryBuilder &)>, build);
        QFETCH(QString, expected);
        QueryBuilder q = client->from(QStringLiteral("business_reports"));
        build(q);
        awaitTask(q.rows());
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest &r = server->requests().first();
        QCOMPARE(r.path, QStringLiteral("/rest/v1/business_reports"));
        QStringList decoded;
        for (const auto &[k, v] : r.query())
            decoded << k + u'=' + v;
        QCOMPARE(decoded.join(u'&'), expected);
        // Every byte the server could misread travels encoded: a "+" only ever as %2B.
        QVERIFY(!r.rawQuery.contains('+'));
        // A bare blank would end the target in the HTTP request line, and a bare quote is not a
        // legal URL character.
        QVERIFY(!r.rawQuery.contains(' '));
        QVERIFY(!r.rawQuery.contains('"'));
    }

    // One row describes a complete request. An empty prefer column expects no such preference, and
    // an empty accept column expects no PostgREST vendor type, whatever ordinary type is sent.
    void sendsTheProtocolHeadersAndBodies_data()
    {
        QTest::addColumn<std::function<QCoro::Task<void>(BackendClient &)>>("run");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("prefer");
        QTest::addColumn<QByteArray>("accept");
        // Names the header that must carry the schema "public": Accept-Profile for the GET rows,
        // Content-Profile for the other methods.
        QTest::addColumn<QByteArray>("profileHeader");
        QTest::addColumn<QByteArray>("body");
        using R = std::function<QCoro::Task<void>(BackendClient &)>;
        QTest::newRow("select")
            << R([](BackendClient &c) { return discard(c.from(QStringLiteral("areas")).order(QStringLiteral("name"), OrderOptions{true, false}).rows()); })
            << QByteArray("GET") << "/rest/v1/areas" << "select=*&order=name.asc.nullslast" << QByteArray() << QByteArray()
            << QByteArray("Accept-Profile") << QByteArray();
        // The object media type makes the server itself insist on exactly one row; it then answers
        // with a bare object instead of an array.
        QTest::newRow("single")
            << R([](BackendClient &c) { return discard(c.from(QStringLiteral("team_members")).eq(QStringLiteral("user_id"), QStringLiteral("u1")).limit(1).single()); })
            << QByteArray("GET") << "/rest/v1/team_members" << "select=*&user_id=eq.u1&limit=1" << QByteArray()
            << QByteArray("application/vnd.pgrst.object+json") << QByteArray("Accept-Profile") << QByteArray();
        // Adding select() to a write asks for the written row back, so Prefer changes from
        // return=minimal to return=representation.
        QTest::newRow("insert returning id")
            << R([](BackendClient &c) {
                   return discard(c.from(QStringLiteral("call_log")).insert(QJsonObject{{QStringLiteral("outcome"), QStringLiteral("dialed")}}).select(QStringLiteral("id")).single());
               })
            << QByteArray("POST") << "/rest/v1/call_log" << "select=id" << QByteArray("return=representation")
            << QByteArray("application/vnd.pgrst.object+json") << QByteArray("Content-Profile") << QByteArray(R"({"outcome":"dialed"})");
        // The columns parameter is the union of the keys of all objects, quoted and sorted. The
        // second object lacks area_id, yet the column is still listed; the single object in the
        // row above needs no such list.
        QTest::newRow("insert many names columns")
            << R([](BackendClient &c) {
                   return discard(c.from(QStringLiteral("area_assignments"))
                       .insert(QJsonArray{QJsonObject{{QStringLiteral("member_id"), QStringLiteral("m")}, {QStringLiteral("area_id"), QStringLiteral("a")}},
                                          QJsonObject{{QStringLiteral("member_id"), QStringLiteral("m")}}})
                       .execute());
               })
            << QByteArray("POST") << "/rest/v1/area_assignments" << "columns=\"area_id\",\"member_id\"" << QByteArray("return=minimal")
            << QByteArray() << QByteArray("Content-Profile") << QByteArray(R"([{"area_id":"a","member_id":"m"},{"member_id":"m"}])");
        // The conflict target goes into the URL, and both preferences share one Prefer header. The
        // null for notes has to stay in the body, since leaving the key out would not clear the
        // column.
        QTest::newRow("upsert with target")
            << R([](BackendClient &c) {
                   return discard(c.from(QStringLiteral("business_status"))
                       .upsert(QJsonObject{{QStringLiteral("business_id"), QStringLiteral("b")}, {QStringLiteral("notes"), QJsonValue::Null}},
                               UpsertOptions{QStringLiteral("business_id,team_id"), false})
                       .execute());
               })
            << QByteArray("POST") << "/rest/v1/business_status" << "on_conflict=business_id,team_id"
            << QByteArray("resolution=merge-duplicates, return=minimal") << QByteArray() << QByteArray("Content-Profile")
            << QByteArray(R"({"business_id":"b","notes":null})");
        QTest::newRow("update")
            << R([](BackendClient &c) {
                   return discard(c.from(QStringLiteral("notifications")).update(QJsonObject{{QStringLiteral("read_at"), QStringLiteral("2026-01-15T09:00:00.000Z")}})
                       .in(QStringLiteral("id"), QStringList{QStringLiteral("n1"), QStringLiteral("n2")}).execute());
               })
            << QByteArray("PATCH") << "/rest/v1/notifications" << "id=in.(n1,n2)" << QByteArray("return=minimal") << QByteArray()
            << QByteArray("Content-Profile") << QByteArray(R"({"read_at":"2026-01-15T09:00:00.000Z"})");
        QTest::newRow("delete")
            << R([](BackendClient &c) {
                   return discard(c.from(QStringLiteral("business_tags")).remove().eq(QStringLiteral("business_id"), QStringLiteral("B")).eq(QStringLiteral("tag_id"), QStringLiteral("T")).execute());
               })
            << QByteArray("DELETE") << "/rest/v1/business_tags" << "business_id=eq.B&tag_id=eq.T" << QByteArray("return=minimal")
            << QByteArray() << QByteArray("Content-Profile") << QByteArray();
        // Paging goes into the URL and the arguments into the JSON body, where the plus in "a+b"
        // needs no encoding.
        QTest::newRow("rpc with paging")
            << R([](BackendClient &c) {
                   return discard(c.rpc(QStringLiteral("export_businesses"), QJsonObject{{QStringLiteral("p_query"), QStringLiteral("a+b")}}, RpcOptions{5000, 5000, std::nullopt}));
               })
            << QByteArray("POST") << "/rest/v1/rpc/export_businesses" << "offset=5000&limit=5000" << QByteArray() << QByteArray()
            << QByteArray("Content-Profile") << QByteArray(R"({"p_query":"a+b"})");
        // A call without arguments still posts an empty JSON object, not an empty body.
        QTest::newRow("rpc without parameters")
            << R([](BackendClient &c) { return discard(c.rpc(QStringLiteral("database_ping"))); })
            << QByteArray("POST") << "/rest/v1/rpc/database_ping" << "" << QByteArray() << QByteArray()
            << QByteArray("Content-Profile") << QByteArray("{}");
    }
    // Runs the row's call and compares the one recorded request with the columns. The handler
    // matches its reply to the Accept header because single() needs an object, while the other
    // calls here can take an empty array.
    void sendsTheProtocolHeadersAndBodies()
    {
        QFETCH(std::function<QCoro::Task<void>(BackendClient &)>, run);
        server->setHandler([](const RecordedRequest &r) {
            if (r.header("Accept").contains("object"))
                return ScriptedReply::json(200, R"({"id":"x"})");
            return ScriptedReply::json(200, "[]");
        });
        awaitTask(run(*client));
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest &r = server->requests().first();
        QTEST(r.method, "method");
        QTEST(r.path, "path");
        QStringList decoded;
        for (const auto &[k, v] : r.query())
            decoded << k + u'=' + v;
        QTEST(decoded.join(u'&'), "query");
        QTEST(r.header("Prefer"), "prefer");
        // Ordinary media types are reduced to an empty value, so the table pins the header only
        // where the vendor type matters.
        QTEST(r.header("Accept").contains("vnd.pgrst") ? r.header("Accept") : QByteArray(), "accept");
        QFETCH(QByteArray, profileHeader);
        QCOMPARE(r.header(profileHeader), QByteArray("public"));
        QTEST(r.body, "body");
        QCOMPARE(r.header("apikey"), anonKey.toUtf8());
        // No session has been loaded here, so the anon key serves as the bearer token as well as
        // the apikey.
        QCOMPARE(r.header("Authorization"), "Bearer " + anonKey.toUtf8());
        // Expected on every method but GET, which includes the DELETE row although its body is
        // empty.
        QCOMPARE(r.hasHeader("Content-Type"), r.method != "GET");
    }

    // Covers the reply body together with the Content-Range header, whose part after the slash is
    // the total: "0-0/3573458" means one row delivered out of 3573458.
    void decodesAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<qint64>("count"); // -1: none
        QTest::newRow("rows with total") << 206 << QByteArray(R"([{"id":1}])") << QByteArray("0-0/3573458")
                                         << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}) << qint64(3573458);
        // A total of 0 is a real count and must stay distinct from a missing one.
        QTest::newRow("no rows with count") << 200 << QByteArray("[]") << QByteArray("*/0") << QJsonValue(QJsonArray()) << qint64(0);
        // The star in place of the total means the server does not know it, so no count is
        // reported even though a range is given.
        QTest::newRow("unknown total") << 200 << QByteArray("[]") << QByteArray("0-9/*") << QJsonValue(QJsonArray()) << qint64(-1);
        QTest::newRow("no header") << 200 << QByteArray("[]") << QByteArray() << QJsonValue(QJsonArray()) << qint64(-1);
        // A 204 has no body to parse; the result is a null value, not a parse error.
        QTest::newRow("empty write") << 204 << QByteArray() << QByteArray("*/*") << QJsonValue() << qint64(-1);
        QTest::newRow("big int8 survives") << 200 << QByteArray(R"([{"id":9007199254740993}])") << QByteArray()
                                           << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("id"), qint64(9007199254740993)}}}) << qint64(-1);
    }
    void decodesAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);
        server->setHandler([&](const RecordedRequest &) {
            ScriptedReply r = ScriptedReply::json(status, body);
            if (!contentRange.isEmpty())
                r.headers.emplaceBack("Content-Range", contentRange);
            return r;
        });
        // The handler adds Content-Range only when the row has one, so the "no header" case really
        // lacks it. Asking for an exact count is expected to be the read's only preference.
        const QueryResult result = awaitTask(client->from(QStringLiteral("t")).count(CountMethod::Exact).execute());
        QCOMPARE(server->requests().first().header("Prefer"), QByteArray("count=exact"));
        QCOMPARE(result.status, status);
        QTEST(result.data, "data");
        QFETCH(qint64, count);
        // Turns the table's -1 into an empty optional, while 0 stays a present count.
        QCOMPARE(result.count, count < 0 ? std::nullopt : std::optional<qint64>(count));
        if (result.data.isArray() && !result.data.toArray().isEmpty())
            QCOMPARE(result.data.toArray().first().toObject().value(u"id").toInteger(), body.contains("9007") ? qint64(9007199254740993) : 1);
    }

    // A procedure may return any JSON value, so scalars at the top level have to come back as they
    // are, neither wrapped in an array nor refused.
    void procedureAnswersKeepTheirShape_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QJsonValue>("expected");
        QTest::newRow("boolean") << 200 << QByteArray("true") << QJsonValue(true);
        QTest::newRow("number") << 200 << QByteArray("3") << QJsonValue(3);
        QTest::newRow("text") << 200 << QByteArray("\"ABC123\"") << QJsonValue(QStringLiteral("ABC123"));
        QTest::newRow("null") << 200 << QByteArray("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("void 204") << 204 << QByteArray() << QJsonValue();
        QTest::newRow("object") << 200 << QByteArray(R"({"total":3})") << QJsonValue(QJsonObject{{QStringLiteral("total"), 3}});
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << QJsonValue(QJsonArray{1, 2});
    }
    void procedureAnswersKeepTheirShape()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QJsonValue, expected);
        server->setHandler([&](const RecordedRequest &) { return ScriptedReply::json(status, body); });
        const QJsonValue value = awaitTask(client->rpc(QStringLiteral("f")));
        // Undefined and null both count as "no value" here, so the 204 row passes with either.
        QCOMPARE(value.type() == QJsonValue::Undefined ? QJsonValue() : value,
                 expected.type() == QJsonValue::Undefined ? QJsonValue() : expected);
    }

    // Builds 20000 small rows, just under 900 kB since each Greek letter takes two bytes in UTF-8,
    // to push the reply over the client's size limit for decoding on another thread.
    void largeAnswersDecodeOffThread()
    {
        QByteArray body = "[";
        for (int i = 0; i < 20000; ++i)
            body += QByteArray(i ? "," : "") + "{\"id\":\"" + QByteArray::number(i) + "\",\"name\":\"Επιχείρηση\"}";
        body += "]";
        // If the limit is ever raised above this size, the test fails here instead of quietly
        // exercising the path for small replies.
        QVERIFY(body.size() > BackendClient::offThreadDecodeBytes);
        server->setHandler([&](const RecordedRequest &) { return ScriptedReply::json(200, body); });
        const QJsonArray rows = awaitTask(client->from(QStringLiteral("t")).rows());
        QCOMPARE(rows.size(), 20000);
        // Looking at the last row shows that the whole body was decoded and that non-ASCII text
        // came through intact.
        QCOMPARE(rows.last().toObject().value(u"name").toString(), QStringLiteral("Επιχείρηση"));
    }

    // The code in the JSON error body wins over the HTTP status. The HTML page has no such field,
    // so there the status itself, as the text "502", becomes the code.
    void errorsCarryTheServersCode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("not single") << 406 << QByteArray(R"({"code":"PGRST116","message":"Cannot coerce","details":"The result contains 0 rows","hint":null})") << "PGRST116";
        QTest::newRow("rls") << 403 << QByteArray(R"({"code":"42501","message":"new row violates row-level security policy"})") << "42501";
        QTest::newRow("unique") << 409 << QByteArray(R"({"code":"23505","message":"duplicate"})") << "23505";
        QTest::newRow("raise") << 400 << QByteArray(R"({"code":"P0001","message":"Submission limit reached"})") << "P0001";
        QTest::newRow("proxy page") << 502 << QByteArray("<html>bad gateway</html>") << "502";
    }
    void errorsCarryTheServersCode()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        server->setHandler([&](const RecordedRequest &) { return ScriptedReply::json(status, body); });
        // Nothing advances the scheduler in this test, so these statuses must fail on the first
        // answer; a retry would leave the call waiting for its timer.
        const std::exception_ptr error = failureOf(client->from(QStringLiteral("t")).single());
        try {
            std::rethrow_exception(error);
        } catch (const DatabaseError &e) {
            QCOMPARE(e.code(), code);
            QCOMPARE(e.httpStatus(), status);
        } catch (...) {
            QFAIL("expected a DatabaseError");
        }
    }

    // Zero rows is a normal empty result and one row is the value; only two or more are an error.
    void maybeSingle_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome"); // 0 none, 1 row, 2 error
        QTest::newRow("no row") << QByteArray("[]") << 0;
        QTest::newRow("one row") << QByteArray(R"([{"user_id":"u9"}])") << 1;
        QTest::newRow("two rows") << QByteArray(R"([{"user_id":"u9"},{"user_id":"u8"}])") << 2;
    }
    void maybeSingle()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        server->setHandler([&](const RecordedRequest &) { return ScriptedReply::json(200, body); });
        std::optional<QJsonObject> row;
        bool failed = false;
        try {
            row = awaitTask(client->from(QStringLiteral("business_assignments")).select(QStringLiteral("user_id")).maybeSingle());
        } catch (const DatabaseError &e) {
            // The server answered 200, so this code comes from the client, which reports surplus
            // rows with the same code the server uses for a failed single().
            failed = e.code() == u"PGRST116";
        }
        QCOMPARE(failed, outcome == 2);
        QCOMPARE(row.has_value(), outcome == 1);
        // The plain array type is needed: with the object type the server would answer an empty
        // result with an error instead of [].
        QVERIFY(!server->requests().first().header("Accept").contains("vnd.pgrst"));
    }

    // A failed write may already have taken effect on the server, so repeating it could apply it
    // twice. Reads have no such risk and are tried again.
    void readsRetryTransientFailuresWritesDoNot_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("failure"); // 503, 520, drop
        QTest::newRow("read 503") << false << "503";
        QTest::newRow("read 520") << false << "520";
        QTest::newRow("read network") << false << "drop";
        QTest::newRow("write 503") << true << "503";
        QTest::newRow("write network") << true << "drop";
    }
    // The server fails until phase 2, so a read takes three requests with two waits between them,
    // while a write must give up after its first failure.
    void readsRetryTransientFailuresWritesDoNot()
    {
        QFETCH(bool, write);
        QFETCH(QString, failure);
        int phase = 0; // the server fails until the test moves it to phase 2
        server->setHandler([&](const RecordedRequest &) {
            if (phase < 2) {
                if (failure == u"drop")
                    return ScriptedReply::drop();
                return ScriptedReply::json(failure.toInt(), "{}");
            }
            return ScriptedReply::json(200, "[]");
        });
        QueryBuilder q = client->from(QStringLiteral("t"));
        // update() changes the builder in place, so the same q.rows() call below sends a write.
        if (write)
            q.update(QJsonObject{{QStringLiteral("a"), 1}});
        std::exception_ptr error;
        bool done = false;
        // Started without awaitTask because a read cannot finish until the test below advances the
        // scheduler. The outcome is left in error and done for the test to poll.
        auto task = [&]() -> QCoro::Task<void> {
            try {
                co_await q.rows();
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        }();
        // The write ends by itself with an error, and no pending timer means no retry was planned.
        if (write) {
            QTRY_VERIFY(done);
            QVERIFY(error);
            QCOMPARE(scheduler->pending(), 0);
            return;
        }
        // QTRY macros run the event loop until the condition holds. The failed reply has to arrive
        // before a timer exists, so advancing earlier would find nothing to fire.
        QTRY_COMPARE(scheduler->pending(), 1);
        QCOMPARE(scheduler->nextDue(), 1000);
        phase = 1;
        scheduler->advance(1s);
        QTRY_COMPARE(scheduler->pending(), 1);
        QCOMPARE(scheduler->nextDue(), 2000);
        phase = 2;
        scheduler->advance(2s);
        QTRY_VERIFY(done);
        QVERIFY(!error);
        // The header counts repeats, not requests: the first request has none, and the third
        // carries 2.
        QCOMPARE(server->requests().last().header("X-Retry-Count"), QByteArray("2"));
        QVERIFY(!server->requests().first().hasHeader("X-Retry-Count"));
    }

    // The server's 7 seconds replace the usual first delay of 1000 ms, so the timer has to fall
    // due at 7000.
    void retryAfterIsHonoured()
    {
        int calls = 0;
        server->setHandler([&](const RecordedRequest &) {
            if (++calls == 1) {
                ScriptedReply r = ScriptedReply::json(503, "{}");
                r.headers.emplaceBack("Retry-After", "7");
                return r;
            }
            return ScriptedReply::json(200, "[]");
        });
        bool done = false;
        auto task = [&]() -> QCoro::Task<void> {
            co_await client->from(QStringLiteral("t")).rows();
            done = true;
        }();
        QTRY_COMPARE(scheduler->pending(), 1);
        QCOMPARE(scheduler->nextDue(), 7000);
        scheduler->advance(7s);
        QTRY_VERIFY(done);
    }

    // The error code in the 401 decides whether a refresh can help. Two codes lead to a new token
    // and a second attempt; PGRST302 goes straight back to the caller.
    void expiredTokenRefreshesAndReplaysOnce_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("replayed");
        QTest::newRow("PGRST303 expired") << "PGRST303" << true;
        QTest::newRow("PGRST301 undecodable") << "PGRST301" << true;
        QTest::newRow("PGRST302 anonymous disabled") << "PGRST302" << false;
    }
    void expiredTokenRefreshesAndReplaysOnce()
    {
        QFETCH(QString, code);
        QFETCH(bool, replayed);
        // The stored token lasts another hour by the fake clock, so the client has no reason to
        // refresh on its own; the server's 401 is what sets the refresh off.
        const qint64 far = clock->now().toSecsSinceEpoch() + 3600;
        storage->persistSession(QString::fromUtf8(compact(sessionAnswer(QStringLiteral("old"), far))));
        // The session has to be in storage before initialize() runs, which makes it the current
        // session read on the next line.
        makeClient();
        awaitTask(client->initialize());
        const QString oldToken = client->auth().currentSession()->accessToken();
        QString newToken;
        // Plays both the token endpoint and the REST endpoint. Only the old token is turned away,
        // so the insert succeeds only if the replay carries the new one.
        server->setHandler([&](const RecordedRequest &r) {
            if (r.path == u"/auth/v1/token") {
                const QJsonObject s = sessionAnswer(QStringLiteral("new"), far + 3600);
                newToken = s.value(u"access_token").toString();
                return ScriptedReply::json(200, compact(s));
            }
            if (r.header("Authorization") == "Bearer " + oldToken.toUtf8())
                return ScriptedReply::json(401, QStringLiteral(R"({"code":"%1","message":"JWT expired"})").arg(code).toUtf8());
            return ScriptedReply::json(201, "");
        });
        const std::exception_ptr error = failureOf(
            client->from(QStringLiteral("call_log")).insert(QJsonObject{{QStringLiteral("outcome"), QStringLiteral("dialed")}}).execute());
        // A null exception pointer means the insert succeeded, which is expected exactly when the
        // code allows a replay.
        QCOMPARE(!error, replayed);
        const auto rest = server->requestsTo(QStringLiteral("/rest/v1/call_log"));
        // With a replay there are two inserts and one token request; without it, one insert and no
        // token request.
        QCOMPARE(rest.size(), replayed ? 2 : 1);
        QCOMPARE(server->requestsTo(QStringLiteral("/auth/v1/token")).size(), replayed ? 1 : 0);
        if (replayed) {
            QCOMPARE(rest.at(1).header("Authorization"), "Bearer " + newToken.toUtf8());
            // The replay must repeat the payload unchanged. Sending an insert again is acceptable
            // here because a 401 refuses the request before anything is written.
            QCOMPARE(rest.at(1).body, rest.at(0).body);
            // The refreshed session must also reach storage, or the next start would load the old
            // one.
            QVERIFY(storage->value()->contains(u"rt-new"));
        }
    }

    // The same five-second limit is tried with a prompt reply and with a request left unanswered.
    void deadlineEndsASlowCall_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("answer in time") << true;
        QTest::newRow("no answer") << false;
    }
    void deadlineEndsASlowCall()
    {
        QFETCH(bool, answers);
        server->setHandler([&](const RecordedRequest &) {
            return answers ? ScriptedReply::json(200, "true") : ScriptedReply::hold();
        });
        std::optional<QJsonValue> value;
        std::exception_ptr error;
        bool done = false;
        auto task = [&]() -> QCoro::Task<void> {
            try {
                // The limit runs on the fake scheduler, so five seconds pass only when the test
                // advances it, and the test itself takes no real time to wait.
                value = co_await withTimeout(client->rpc(QStringLiteral("database_ping")), 5s, *scheduler);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        }();
        // Makes sure the request is really under way before time moves, so that the deadline cuts
        // off a call in progress.
        QTRY_COMPARE(server->requests().size(), 1);
        if (answers) {
            QTRY_VERIFY(done);
            QCOMPARE(value, QJsonValue(true));
            return;
        }
        // Checks the boundary from both sides: 4999 ms must not end the call, one more must.
        // Processing events in between gives an early finish the chance to show itself.
        scheduler->advance(4999ms);
        QCoreApplication::processEvents();
        QVERIFY(!done);
        scheduler->advance(1ms);
        QTRY_VERIFY(done);
        // Callers sort failures by this classification, so an expired deadline must count as a
        // timeout and not as some other connection error.
        QCOMPARE(classifyConnectionError(error), ConnectionFailure::timeout);
    }

    // Uses its own client, since the fixture's points to the scripted server. The call must fail
    // with a NetworkError, and isSecureBaseUrl() must agree by rejecting the same address.
    void plainHttpToARemoteHostIsRefused()
    {
        BackendClient::Config config;
        config.baseUrl = QUrl(QStringLiteral("http://backend.example.gr"));
        config.anonKey = anonKey;
        config.clock = clock.get();
        config.scheduler = scheduler.get();
        config.autoRefresh = false;
        BackendClient remote(config);
        const std::exception_ptr error = failureOf(remote.rpc(QStringLiteral("database_ping")));
        try {
            std::rethrow_exception(error);
        } catch (const NetworkError &) {
        } catch (...) {
            QFAIL("expected a NetworkError");
        }
        QVERIFY(!BackendClient::isSecureBaseUrl(config.baseUrl));
    }
};

// Starts a QCoreApplication without a GUI, which supplies the event loop that networking and the
// QTRY macros need and lets the tests run without a display.
QTEST_GUILESS_MAIN(TestRestClient)
#include "tst_rest_client.moc"
