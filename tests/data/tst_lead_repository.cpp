// LeadRepository against a fresh local backend with a small two-team catalogue, through the
// application's own backend client.
#include "backend_errors.h"
#include "lead_repository.h"
#include "repository_clients.h"
#include "scripted_http_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtTest>

#include <QCoroTask>

namespace {

// Pads the number with zeros to the twelve digits of the last group, so id(5) gives
// e2000000-0000-0000-0000-000000000005.
QString id(int n)
{
    return QStringLiteral("e2000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// These values go to the backend as they stand, so they have to agree with the rows that
// lead_fixture.sql loads.
const QString kTeamA = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kSellerA = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kOwnerB = QStringLiteral("b0000000-0000-0000-0000-000000000001");
const QString kHotTag = QStringLiteral("da000000-0000-0000-0000-000000000001");

// Latitude 37.9 to 38.0 and longitude 23.6 to 23.8. The businesses exportPaging inserts lie at
// latitude 39 and longitude 21, so they cannot turn up in a reading of this box.
const Bbox kAttica{37.9, 23.6, 38.0, 23.8, 12.7};


// A set ignores order and folds duplicates, so a comparison with it checks which ids came back and
// says nothing about their sequence.
QSet<QString> idSet(std::initializer_list<int> numbers)
{
    QSet<QString> set;
    for (int n : numbers)
        set.insert(id(n));
    return set;
}

} // namespace

namespace {

// What a page handler throws to stop an export's reading.
struct StopReading
{
};

// Whether the reading ended with the handler's StopReading (waitFor itself never sees an exception).
QCoro::Task<bool> stoppedByTheHandler(QCoro::Task<int> reading)
{
    // The catch has to sit inside a coroutine because co_await is the place where the awaited
    // task's exception is thrown again. An exception of another type is not caught here and passes
    // on to whoever awaits this task.
    try {
        // The task is a by-value parameter, so it lives in this coroutine's frame until the
        // reading has ended.
        co_await std::move(reading);
    } catch (const StopReading &) {
        co_return true;
    }
    // Reached when the reading ran to its end without a throw, which the caller treats as a failed
    // test.
    co_return false;
}

} // namespace

// The slots share one backend and two signed-in clients, and each slot builds its own
// LeadRepository over a client. What a slot writes stays in the database for the slots after it.
class LeadRepositoryTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order they are declared, and the expected numbers rely on it.
    // mapReads counts four businesses with empty filters before exportPaging adds thousands, and
    // it expects business 3 on the map before doNotCallHistoryLookups hides it.
    void initTestCase();
    void cleanupTestCase();
    void mapReads();
    void businessAndSearch();
    void exportPaging_data();
    void exportPaging();
    void exportFromAnOffsetPagedBackend();
    void statusWritesAndUndo();
    void callsTagsFavourites();
    void doNotCallHistoryLookups();
    void errorsReachTheCaller();

private:
    std::unique_ptr<BackendClient> clientFor(const QString &userId) { return m_clients.clientFor(userId); }

    // Declared before m_clients, which is constructed from it. Members are destroyed in reverse
    // order, so the backend also outlives the clients.
    TestBackend m_backend;
    RepositoryClients m_clients{m_backend};
    // The repositories in the tests get a raw pointer from these, so both clients have to stay
    // alive until cleanupTestCase.
    std::unique_ptr<BackendClient> m_sellerA;
    std::unique_ptr<BackendClient> m_ownerB;
};

void LeadRepositoryTest::initTestCase()
{
    // Checked before the start, so that a fixture that could not be read is reported here and not
    // later as missing rows. A failure in this slot makes Qt Test skip the test slots.
    const QString fixture = readFile(QStringLiteral("lead_fixture.sql"));
    QVERIFY(!fixture.isEmpty());
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
    m_sellerA = clientFor(kSellerA);
    m_ownerB = clientFor(kOwnerB);
    // Confirms that the sign-in took effect; the row rules the tests rely on depend on who is
    // asking.
    QVERIFY(m_sellerA->auth().currentUser());
}

// The clients go first, so none of them is left pointing at a backend that has stopped.
void LeadRepositoryTest::cleanupTestCase()
{
    m_sellerA.reset();
    m_ownerB.reset();
    m_backend.stop();
}

void LeadRepositoryTest::mapReads()
{
    LeadRepository repo(m_sellerA.get());
    QSet<QString> pinIds;
    for (const MapPin &pin : run(repo.pins(kAttica, Filters{}, {})))
        pinIds.insert(pin.id);
    QCOMPARE(pinIds, idSet({1, 2, 3, 5}));

    // The filter and the flag have to agree: the one pin that onlyNew lets through must carry
    // isNew itself.
    const QList<MapPin> newOnes = run(repo.pins(kAttica, Filters{.onlyNew = true}, {}));
    QCOMPARE(newOnes.size(), 1);
    QVERIFY(newOnes.first().isNew);

    // Adds up the clusters' totals and not the number of clusters, so the check holds however the
    // points are grouped. The sum is the four pins found above.
    qint64 total = 0;
    for (const MapCluster &cluster : run(repo.clusters(kAttica, Filters{}, {})))
        total += cluster.total;
    QCOMPARE(total, 4);

    const QList<Business> listed = run(repo.inBbox(kAttica, Filters{.statuses = {LeadStatus::client}}, {}));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().id, id(1));
    QCOMPARE(listed.first().notes, std::optional<QString>("note A"));

    // The statuses add up to the total, 3 open and 1 client making 4. The one under "new" is
    // counted a second time there, because being new is not a status.
    const QHash<QString, qint64> counts = run(repo.statusCounts(Filters{}, {}));
    QCOMPARE(counts.value("total"), 4);
    QCOMPARE(counts.value("open"), 3);
    QCOMPARE(counts.value("client"), 1);
    QCOMPARE(counts.value("new"), 1);
    // Only my own areas, none assigned: nothing.
    QCOMPARE(run(repo.statusCounts(Filters{.mine = true}, {})).value("total"), 0);

    // Status belongs to a team and not to the shared catalogue: owner B finds one rejected
    // business where seller A finds none.
    LeadRepository forB(m_ownerB.get());
    QCOMPARE(run(forB.statusCounts(Filters{.statuses = {LeadStatus::rejected}}, {})).value("total"), 1);
    QCOMPARE(run(repo.statusCounts(Filters{.statuses = {LeadStatus::rejected}}, {})).value("total"), 0);
}

void LeadRepositoryTest::businessAndSearch()
{
    LeadRepository repo(m_sellerA.get());
    // businessById answers with an optional. An unknown id and a do-not-call business both come
    // back empty and not as an error, so a caller cannot tell the two apart.
    const std::optional<Business> alpha = run(repo.businessById(id(1)));
    QVERIFY(alpha);
    QCOMPARE(alpha->status, LeadStatus::client);
    QCOMPARE(run(repo.businessById(id(99))), std::nullopt);
    // The catalogue keeps social links as jsonb, which writes "x" before "facebook".
    QVERIFY(m_backend.exec(QStringLiteral("update public.businesses set social = "
                                          "'{\"facebook\": \"https://fb.com/alfa\", \"x\": \"https://x.com/alfa\"}' "
                                          "where id = '%1'").arg(id(1))));
    // A list of pairs, because the order is part of the check. The update above writes "facebook"
    // first and jsonb puts shorter keys first, while QJsonObject sorts its keys and would lose
    // that order. The single read and the map list both have to keep it.
    const QList<QPair<QString, QString>> social{{"x", "https://x.com/alfa"}, {"facebook", "https://fb.com/alfa"}};
    QCOMPARE(run(repo.businessById(id(1)))->social, social);
    QCOMPARE(run(repo.inBbox(kAttica, Filters{.statuses = {LeadStatus::client}}, {})).value(0).social, social);
    QCOMPARE(run(repo.businessById(id(6))), std::nullopt); // do-not-call

    // The query has spaces around it, is in lower case and carries no accent, and it still has to
    // find both businesses.
    const QList<QJsonObject> found = run(repo.searchBusinesses(QStringLiteral(" καφε ")));
    QSet<QString> ids;
    for (const QJsonObject &row : found)
        ids.insert(row.value("id").toString());
    QCOMPARE(ids, idSet({1, 2}));
    QCOMPARE(found.first().value("category").toString(), QStringLiteral("Καφετέρια"));
}

void LeadRepositoryTest::exportPaging_data()
{
    // matching is how many businesses are inserted, sameName how many consecutive ones share a
    // name, and progress the running totals the export has to report.
    QTest::addColumn<int>("matching");
    QTest::addColumn<int>("sameName");
    QTest::addColumn<QList<int>>("progress");
    // A full page does not show that it was the last one, so one more page is read. It is empty,
    // and 5000 is reported a second time.
    QTest::newRow("exactly one page") << 5000 << 3 << QList<int>{5000, 5000};
    // The third page holds 2345 rows. Being short, it ends the reading without a further report.
    QTest::newRow("three pages") << 12345 << 3 << QList<int>{5000, 10000, 12345};
    // After ten full pages the reading stops at 50000 and leaves ten rows unread. There is no
    // extra empty page here, so 50000 appears once.
    QTest::newRow("stops at ten pages") << 50010 << 3 << QList<int>{5000, 10000, 15000, 20000, 25000, 30000, 35000, 40000, 45000, 50000};
    // Whole pages of one name: the next page's key counts the rows of that name on every page.
    QTest::newRow("one name over three pages") << 15000 << 12000 << QList<int>{5000, 10000, 15000, 15000};
}

// Reads one set of businesses in several ways, by exportRows, by offset, by exportPages and by
// exportPagesInTurn, and holds the others against the rows of the first.
void LeadRepositoryTest::exportPaging()
{
    // The insert below starts by deleting what the previous data row left in this category, so
    // matching is the exact number present.
    QFETCH(int, matching);
    // The name comes from the integer division g / sameName. With 12000, g from 1 to 11999 gives
    // name 0 and the other 3001 rows name 1, so pages one and two hold a single name and page
    // three starts with the last 1999 rows of it. With 3, two of the rows named "Export 003333"
    // close page two and the third opens page three.
    QFETCH(int, sameName);
    QFETCH(QList<int>, progress);
    // A category of its own with exactly that many businesses, far from the other tests' box. Names
    // come in runs (of three, or longer than a page), so runs of one name straddle the page boundaries.
    QVERIFY(m_backend.exec(QStringLiteral(
        "delete from businesses where category_id = 'e1000000-0000-0000-0000-00000000ee01';"
        "insert into categories (id, name, section) values ('e1000000-0000-0000-0000-00000000ee01', 'Εξαγωγή', 'Δοκιμή') on conflict do nothing;"
        "insert into businesses (name, category_id, area_id, lat, lng)"
        " select 'Export ' || lpad((g / %2)::text, 6, '0'), 'e1000000-0000-0000-0000-00000000ee01',"
        " 'e0000000-0000-0000-0000-000000000002', 39 + g * 1e-6, 21 from generate_series(1, %1) g;").arg(matching).arg(sameName)));
    LeadRepository repo(m_sellerA.get());
    QList<int> reported;
    const QList<QJsonObject> rows = run(repo.exportRows(Filters{.categoryIds = {"e1000000-0000-0000-0000-00000000ee01"}}, {},
                                                        [&](int n) { reported.append(n); }));
    QCOMPARE(reported, progress);
    // The export is capped at ten pages of 5000, so 50010 matching businesses give 50000 rows.
    QCOMPARE(int(rows.size()), std::min(matching, 50000));
    // Pages fit together: no row twice (each has its own latitude), in the backend's order.
    QSet<double> latitudes;
    for (const QJsonObject &row : rows)
        latitudes.insert(row.value("lat").toDouble());
    // As many latitudes as rows means no row came twice. With the size checked above, it also
    // means that none was skipped when the set is below the cap.
    QCOMPARE(int(latitudes.size()), int(rows.size()));
    // Equal neighbours are allowed because names repeat. The numbers are padded to six digits, so
    // comparing text gives the same order as comparing numbers.
    for (qsizetype i = 1; i < rows.size(); ++i)
        QVERIFY(rows[i - 1].value("name").toString() <= rows[i].value("name").toString());
    QCOMPARE(rows.first().value("name").toString(), QStringLiteral("Export 000000"));
    // Row n in name order has the number n / sameName: 12345 / 3 gives 004115, the capped 50000 /
    // 3 gives 016666, and 15000 / 12000 gives 000001.
    QCOMPARE(rows.last().value("name").toString(), QStringLiteral("Export %1").arg(std::min(matching, 50000) / sameName, 6, 10, QLatin1Char('0')));

    // The documented form, the filters alone paged by offset and limit, gives the same pages.
    const QJsonObject onlyFilters{{"p_category_ids", QJsonArray{"e1000000-0000-0000-0000-00000000ee01"}}};
    // With 5000 matching rows the second offset lies at the end, and the clamp expects an empty
    // page.
    for (int offset : {0, 5000}) {
        const QJsonArray page = run(m_sellerA->rpc(QStringLiteral("export_businesses"), onlyFilters,
                                                   RpcOptions{.offset = offset, .limit = 5000})).toArray();
        QCOMPARE(int(page.size()), std::clamp(matching - offset, 0, 5000));
        // Compares a sample, since whole pages would be slow: a full page is checked at 0, 997,
        // 1994, 2991, 3988 and 4985.
        for (qsizetype i = 0; i < page.size(); i += 997)
            QCOMPARE(page[i].toObject(), rows.value(offset + i));
    }

    // Page by page, the same rows in the same pages; a throw from the page's handler (how a
    // cancelled export stops) ends the reading there and reaches the caller.
    QList<QJsonObject> paged;
    QList<int> pageEnds;
    // The handler gets the page and the total including it. When the last page with rows was full,
    // it is called once more with an empty page, which is why pageEnds equals progress. The
    // returned value is the number of rows read.
    const int read = run(repo.exportPages(Filters{.categoryIds = {"e1000000-0000-0000-0000-00000000ee01"}}, {},
                                          [&](const QList<QJsonObject> &page, int rowsSoFar) {
                                              paged.append(page);
                                              pageEnds.append(rowsSoFar);
                                          }));
    QCOMPARE(read, int(rows.size()));
    QCOMPARE(pageEnds, progress);
    QVERIFY(paged == rows);
    // Read one page after another (as from a backend that cannot say where its pages start),
    // the same pages again.
    QList<QJsonObject> inTurn;
    QList<int> inTurnEnds;
    // Must match exportPages in rows, page ends and result, so that a caller sees no difference
    // between the two ways of reading.
    QCOMPARE(run(repo.exportPagesInTurn(Filters{.categoryIds = {"e1000000-0000-0000-0000-00000000ee01"}}, {},
                                        [&](const QList<QJsonObject> &page, int rowsSoFar) {
                                            inTurn.append(page);
                                            inTurnEnds.append(rowsSoFar);
                                        })),
             int(rows.size()));
    QCOMPARE(inTurnEnds, progress);
    QVERIFY(inTurn == rows);
    int pagesSeen = 0;
    // Each data row expects at least two reports, so a count of one shows that the throw ended the
    // reading and not that the pages ran out.
    QVERIFY(run(stoppedByTheHandler(repo.exportPages(Filters{.categoryIds = {"e1000000-0000-0000-0000-00000000ee01"}}, {},
                                                     [&](const QList<QJsonObject> &, int) {
                                                         ++pagesSeen;
                                                         throw StopReading{};
                                                     }))));
    QCOMPARE(pagesSeen, 1);
}

void LeadRepositoryTest::exportFromAnOffsetPagedBackend()
{
    // A backend whose procedure takes only the filters: the paging keys are an unknown signature
    // there, and its rows are paged by the offset and limit of the query.
    const int total = 12345;
    // Stands in for the backend, so the test decides which procedures exist and can look at the
    // requests afterwards.
    ScriptedHttpServer server;
    server.setHandler([&](const RecordedRequest &r) {
        // PGRST202 is PostgREST's code for a function it cannot find under that name and those
        // parameters. It is the signal to fall back to paging by offset.
        if (r.path == u"/rest/v1/rpc/export_page_starts")
            return ScriptedReply::json(404, R"({"code":"PGRST202","message":"Could not find the function"})");
        if (r.path != u"/rest/v1/rpc/export_businesses")
            return ScriptedReply::json(404, "{}");
        // The keyed call gets the same refusal, recognised by the paging parameters in its body.
        if (r.json().contains(QStringLiteral("p_limit")) || r.json().contains(QStringLiteral("p_after_name")))
            return ScriptedReply::json(404, R"({"code":"PGRST202","message":"Could not find the function"})");
        // toInt gives 0 for a missing value, so a request without a limit would get an empty page
        // and fail the counts below.
        const int offset = r.queryValue(QStringLiteral("offset")).toInt();
        const int limit = r.queryValue(QStringLiteral("limit")).toInt();
        QJsonArray page;
        for (int i = offset; i < std::min(total, offset + limit); ++i)
            page.append(QJsonObject{{"name", QStringLiteral("Row %1").arg(i, 5, 10, QLatin1Char('0'))}});
        return ScriptedReply::json(200, QJsonDocument(page).toJson(QJsonDocument::Compact));
    });
    const std::unique_ptr<BackendClient> client = m_clients.clientFor(kSellerA, server.baseUrl());
    LeadRepository repo(client.get());
    QList<int> reported;
    const QList<QJsonObject> rows = run(repo.exportRows(Filters{.onlyNew = true}, {}, [&](int n) { reported.append(n); }));
    QCOMPARE(reported, (QList<int>{5000, 10000, 12345}));
    QCOMPARE(int(rows.size()), total);
    // The first row of the second page. Its number shows that the pages meet without a gap or an
    // overlap.
    QCOMPARE(rows[5000].value("name").toString(), QStringLiteral("Row 05000"));
    QCOMPARE(rows.last().value("name").toString(), QStringLiteral("Row 12344"));
    const QList<RecordedRequest> calls = server.requestsTo(QStringLiteral("/rest/v1/rpc/export_businesses"));
    // One keyed call that is refused, then three by offset. The refusal is remembered for the rest
    // of the export, otherwise each page would cost an extra request.
    QCOMPARE(calls.size(), 4);
    QStringList offsets;
    for (const RecordedRequest &call : calls.mid(1)) {
        offsets << call.queryValue(QStringLiteral("offset"));
        QCOMPARE(call.queryValue(QStringLiteral("limit")), QStringLiteral("5000"));
        // The filters stay in the body of every page's request while offset and limit travel in
        // the query.
        QCOMPARE(call.json().value(QStringLiteral("p_only_new")), QJsonValue(true));
    }
    QCOMPARE(offsets, (QStringList{"0", "5000", "10000"}));

    // Any other refusal still ends the export with its error.
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(400, R"({"code":"22023","message":"bad"})"); });
    // 22023 is not the unknown-function code, so there is no fallback and the code arrives
    // unchanged.
    QCOMPARE(run(errorCodeOf(repo.exportRows(Filters{}, {}, {}))), QStringLiteral("22023"));
}

void LeadRepositoryTest::statusWritesAndUndo()
{
    LeadRepository repo(m_sellerA.get());
    // Kept as the state the undo has to restore; the check below makes sure it starts out open.
    const Business before = *run(repo.businessById(id(5)));
    QCOMPARE(before.status, LeadStatus::open);

    // Only the notes: every other column keeps its value.
    run(repo.saveStatus(kTeamA, id(1), {{"notes", "μόνο σημείωση"}}));
    const Business noted = *run(repo.businessById(id(1)));
    QCOMPARE(noted.notes, std::optional<QString>("μόνο σημείωση"));
    QCOMPARE(noted.status, LeadStatus::client);
    QCOMPARE(noted.dealValue, std::optional<double>(1500.0));
    // An explicit null clears the column, whereas a column left out of the row, as in the notes
    // write above, keeps its value.
    run(repo.saveStatus(kTeamA, id(1), {{"callback_date", QJsonValue::Null}}));
    QCOMPARE(run(repo.businessById(id(1)))->callbackDate, std::nullopt);

    // A status change with a callback and an appointment, undone from the old statusRow.
    const OrderedRow change{{"status", "client"}, {"callback_date", "2026-04-02"},
                            {"appointment_at", "2026-04-03T07:30:00.000Z"}};
    run(repo.saveStatus(kTeamA, id(5), change));
    const Business changed = *run(repo.businessById(id(5)));
    QCOMPARE(changed.status, LeadStatus::client);
    QCOMPARE(changed.callbackDate->date(), QDate(2026, 4, 2));
    // The undo row takes just the three columns the change touched, with their earlier values, so
    // the other columns are left out of the undo.
    OrderedRow previous;
    for (const auto &[key, value] : before.statusRow()) {
        if (key == QLatin1String("status") || key == QLatin1String("callback_date") || key == QLatin1String("appointment_at"))
            previous.append({key, value});
    }
    QVERIFY(run(repo.undoChange(id(5), kTeamA, change, previous)));
    QCOMPARE(run(repo.businessById(id(5)))->status, LeadStatus::open);
    // The same undo a second time returns false: the record no longer holds what change wrote, so
    // there is nothing to take back.
    QVERIFY(!run(repo.undoChange(id(5), kTeamA, change, previous)));

    // Read back, merged into the record and written again, the dates keep their instants.
    const Business reread = changed.withStatusRow(changed.statusRow());
    // The appointment was written as an instant in UTC. A slip in the time zone on the way through
    // statusRow would show up here as a shifted time.
    QCOMPARE(reread.appointmentAt, changed.appointmentAt);
}

void LeadRepositoryTest::callsTagsFavourites()
{
    LeadRepository repo(m_sellerA.get());
    // The returned id is what setCallOutcome needs to find this call again.
    const QString callId = run(repo.logCall(kTeamA, id(2)));
    QVERIFY(!callId.isEmpty());
    const Business called = *run(repo.businessById(id(2)));
    QCOMPARE(called.lastCalledBy, std::optional<QString>(kSellerA));
    run(repo.setCallOutcome(callId, QStringLiteral("callback"), QStringLiteral("μετά τις 5")));
    // Read straight from the table, past the repository. In SQL a null on either side of || makes
    // the whole text null, so both columns have to be filled.
    QCOMPARE(m_backend.value(QStringLiteral("select outcome || '/' || note from call_log where id = '%1'").arg(callId)),
             QByteArray("callback/μετά τις 5"));
    // Leaving out the note clears the earlier one and does not keep it. coalesce turns the null
    // into text that can be compared.
    run(repo.setCallOutcome(callId, QStringLiteral("no_answer"), std::nullopt));
    QCOMPARE(m_backend.value(QStringLiteral("select coalesce(note, 'NULL') from call_log where id = '%1'").arg(callId)),
             QByteArray("NULL"));

    // The spaces around the name are trimmed before it is stored, and the color keeps its letter
    // case.
    const TeamTag tag = run(repo.createTag(kTeamA, QStringLiteral("  Νέα ετικέτα  "), QStringLiteral("#A1B2C3")));
    QCOMPARE(tag.name, QStringLiteral("Νέα ετικέτα"));
    QCOMPARE(tag.color, QStringLiteral("#A1B2C3"));
    run(repo.setBusinessTag(kTeamA, id(2), tag.id, true));
    run(repo.setBusinessTag(kTeamA, id(2), tag.id, true)); // twice is still one tag
    QCOMPARE(run(repo.businessById(id(2)))->tagIds, QStringList{tag.id});
    run(repo.setBusinessTag(kTeamA, id(2), tag.id, false));
    QVERIFY(run(repo.businessById(id(2)))->tagIds.isEmpty());
    run(repo.deleteTag(tag.id));
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from team_tags where id = '%1'").arg(tag.id)), QByteArray("0"));

    // Marking the same favourite twice has to leave one row and raise no error.
    run(repo.setFavorite(id(2), true));
    run(repo.setFavorite(id(2), true));
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from business_favorites where user_id = '%1'").arg(kSellerA)), QByteArray("1"));
    run(repo.setFavorite(id(2), false));
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from business_favorites where user_id = '%1'").arg(kSellerA)), QByteArray("0"));

    run(repo.reportBusiness(kTeamA, id(2), QStringLiteral("wrong_phone"), std::nullopt));
    QCOMPARE(m_backend.value(QStringLiteral("select kind from business_reports where business_id = '%1'").arg(id(2))), QByteArray("wrong_phone"));
}

void LeadRepositoryTest::doNotCallHistoryLookups()
{
    LeadRepository repo(m_sellerA.get());
    QCOMPARE(run(repo.registerGoogleLookup(id(3))), 99);
    run(repo.saveGooglePlaceId(id(3), QStringLiteral("ChIJplace")));
    QCOMPARE(run(repo.businessById(id(3)))->googlePlaceId, std::optional<QString>("ChIJplace"));

    // The first history entry has to be this change. History is kept per team, so owner B gets an
    // empty list for the same business.
    run(repo.saveStatus(kTeamA, id(3), {{"status", "rejected"}}));
    const QList<HistoryEntry> history = run(repo.history(id(3)));
    QVERIFY(!history.isEmpty());
    QCOMPARE(history.first().newStatus, std::optional<QString>("rejected"));
    LeadRepository forB(m_ownerB.get());
    QVERIFY(run(forB.history(id(3))).isEmpty());

    // Unlike a status, this mark reaches across teams: the business disappears for seller A and
    // for owner B.
    run(repo.markDoNotCall(id(3), QStringLiteral("Ζήτησε να μην ξανακληθεί")));
    QCOMPARE(run(repo.businessById(id(3))), std::nullopt);
    QCOMPARE(run(forB.businessById(id(3))), std::nullopt);
}

// Checks that the SQLSTATE code of a refusal arrives unchanged: 42501 for missing privilege, 22023
// for an invalid parameter value.
void LeadRepositoryTest::errorsReachTheCaller()
{
    LeadRepository repo(m_sellerA.get());
    // Only administrators erase; the backend's refusal arrives as it is.
    QCOMPARE(run(errorCodeOf(repo.eraseBusiness(id(1), QStringLiteral("λάθος")))), QStringLiteral("42501"));
    // The team of an undo is the caller's, whatever the request says.
    QCOMPARE(run(errorCodeOf(repo.undoChange(id(1), QStringLiteral("bb000000-0000-0000-0000-000000000000"),
                                             {{"notes", "x"}}, {{"notes", QJsonValue::Null}}))),
             QStringLiteral("42501"));
    QCOMPARE(run(errorCodeOf(repo.saveGooglePlaceId(id(1), QStringLiteral("../../x")))), QStringLiteral("22023"));
    // Another team's id in a write is refused by the row rules.
    QCOMPARE(run(errorCodeOf(repo.saveStatus(QStringLiteral("bb000000-0000-0000-0000-000000000000"), id(1),
                                             {{"notes", "ξένη"}}))),
             QStringLiteral("42501"));
}

// Starts a QCoreApplication, which gives the coroutines an event loop without needing a display.
QTEST_GUILESS_MAIN(LeadRepositoryTest)
#include "tst_lead_repository.moc"
