// The browse controller against a fresh local backend (one for the whole program) with a small
// catalogue, the application's own backend client and a fake scheduler for its timers.
#include "app_cache.h"
#include "await_task.h"
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "backend/realtime_client.h"
#include "browse_controller.h"
#include "fake_clock.h"
#include "google_places.h"
#include "memory_preference_store.h"
#include "scripted_http_server.h"
#include "test_backend.h"
#include "repository_clients.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kTeam = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kSeller = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kOwner = QStringLiteral("a0000000-0000-0000-0000-000000000001");
const QString kMate = QStringLiteral("a0000000-0000-0000-0000-000000000003");
const QString kAthens = QStringLiteral("e0000000-0000-0000-0000-000000000002");
const QString kCafe = QStringLiteral("e1000000-0000-0000-0000-000000000001");
const QString kBakery = QStringLiteral("e1000000-0000-0000-0000-000000000002");
const QString kOne = QStringLiteral("e2000000-0000-0000-0000-000000000001");
const QString kTwo = QStringLiteral("e2000000-0000-0000-0000-000000000002");
const QString kThree = QStringLiteral("e2000000-0000-0000-0000-000000000003");
const QString kFour = QStringLiteral("e2000000-0000-0000-0000-000000000004"); // read slowly
const QString kFive = QStringLiteral("e2000000-0000-0000-0000-000000000005");

// Boxes around the fixture's groups.
const Bbox kCentre{37.975, 23.715, 37.990, 23.730, 16};
const Bbox kLarisa{39.59, 22.39, 39.64, 22.43, 16};
const Bbox kKozani{40.29, 21.77, 40.33, 21.80, 16};

Bbox atZoom(Bbox box, double zoom)
{
    box.zoom = zoom;
    return box;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList pinIds(const QList<MapPin> &pins)
{
    QStringList ids;
    for (const MapPin &pin : pins)
        ids.append(pin.id);
    return sorted(ids);
}

std::optional<LeadStatus> pinStatus(const BrowseController &controller, const QString &id)
{
    for (const MapPin &pin : controller.mapPins()) {
        if (pin.id == id)
            return pin.status;
    }
    return std::nullopt;
}

} // namespace

class BrowseControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startsFromTheCacheThenFreshData_data();
    void startsFromTheCacheThenFreshData();
    void startFailureAndRetry();
    void connectionCheck_data();
    void connectionCheck();
    void filtersReachTheQueries_data();
    void filtersReachTheQueries();
    void levelChoice_data();
    void levelChoice();
    void staleAnswersNeverReachTheResults();
    void selectionAndLookups();
    void optimisticEditSavesOrReverts();
    void undo_data();
    void undo();
    void teammateChangeRecoloursOnePin();
    void hiddenRowRemovesTheBusiness();
    void unreadCount();
    void repeatedStartReplacesEachChannelAfterItsLeave();
    void callingSession_data();
    void callingSession();
    void dayFiguresAfterALoggedCall();
    void disposeSilencesEverything();
    void destroyedRightAfterStart();
    void droppedWithRealTimersInFlight_data();
    void droppedWithRealTimersInFlight();
    void googleDetails_data();
    void googleDetails();
    void googleDetailsRefused();

private:
    BackendClient *clientFor(const QString &userId);
    std::unique_ptr<BrowseController> controller(const QString &userId = kSeller);
    // A started controller of the seller, its box set and its first answers in.
    std::unique_ptr<BrowseController> started(Filters filters = {}, Bbox box = kCentre);
    void settle(BrowseController &c);
    // Waits until a backend call sleeps in the slow path.
    void waitForSleepingCall();
    void waitForNoSleepingCall();
    QString sql(const QString &query);

    TestBackend m_backend;
    FakeClock m_clock;
    std::unique_ptr<FakeScheduler> m_scheduler;
    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::unique_ptr<ScopedPreferenceStore> m_storeScope;
    RepositoryClients m_signIns{m_backend};
    std::map<QString, std::unique_ptr<BackendClient>> m_clients;
};

BackendClient *BrowseControllerTest::clientFor(const QString &userId)
{
    auto &client = m_clients[userId];
    if (!client)
        client = m_signIns.clientFor(userId);
    return client.get();
}

std::unique_ptr<BrowseController> BrowseControllerTest::controller(const QString &userId)
{
    return std::make_unique<BrowseController>(LeadRepository(clientFor(userId)), m_clock, *m_scheduler);
}

std::unique_ptr<BrowseController> BrowseControllerTest::started(Filters filters, Bbox box)
{
    auto c = controller();
    c->setBbox(box);
    awaitTask(c->init(std::move(filters)));
    [&] { QVERIFY2(c->loaded() && !c->error(), qPrintable(c->error().value_or(QString()))); }();
    settle(*c);
    return c;
}

void BrowseControllerTest::settle(BrowseController &c)
{
    // The box debounce and the queries the start began, then whatever they started in turn.
    m_scheduler->advance(BrowseController::kBoxDebounce);
    awaitTask(c.reload());
    QTRY_VERIFY_WITH_TIMEOUT(!c.loading(), 10000);
}

QString BrowseControllerTest::sql(const QString &query)
{
    QString error;
    const QByteArray value = m_backend.value(query, &error);
    if (!error.isEmpty())
        qWarning() << error;
    return QString::fromUtf8(value);
}

void BrowseControllerTest::waitForSleepingCall()
{
    QTRY_VERIFY_WITH_TIMEOUT(sql(QStringLiteral("select count(*) from pg_stat_activity where wait_event = 'PgSleep'")) != u"0",
                             10000);
}

void BrowseControllerTest::waitForNoSleepingCall()
{
    QTRY_VERIFY_WITH_TIMEOUT(sql(QStringLiteral("select count(*) from pg_stat_activity where wait_event = 'PgSleep'")) == u"0",
                             10000);
}

void BrowseControllerTest::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QFile fixture(QStringLiteral(CONTROLLER_FIXTURE));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QVERIFY2(m_backend.start(QString::fromUtf8(fixture.readAll())), qPrintable(m_backend.errorString()));
}

void BrowseControllerTest::cleanupTestCase()
{
    m_clients.clear();
    m_backend.stop();
}

void BrowseControllerTest::init()
{
    m_scheduler = std::make_unique<FakeScheduler>(&m_clock);
    m_store = std::make_shared<MemoryPreferenceStore>();
    m_storeScope = std::make_unique<ScopedPreferenceStore>(m_store);
    AppCache::init();
    QVERIFY(AppCache::isOpen());
}

void BrowseControllerTest::cleanup()
{
    AppCache::reset();
    m_storeScope.reset();
    QVERIFY(m_backend.exec(QStringLiteral("delete from public.test_slow_ping; delete from public.notifications;"
                                          "delete from public.business_status where business_id <> '%1';"
                                          "delete from public.call_log;")
                               .arg(kFive)));
    waitForNoSleepingCall();
}

// ---------------------------------------------------------------- start

void BrowseControllerTest::startsFromTheCacheThenFreshData_data()
{
    QTest::addColumn<bool>("cachedCategories");
    QTest::addColumn<bool>("cachedAreas");
    QTest::newRow("both cached: fast start") << true << true;
    QTest::newRow("only categories: no fast start") << true << false;
    QTest::newRow("nothing cached") << false << false;
}

void BrowseControllerTest::startsFromTheCacheThenFreshData()
{
    QFETCH(bool, cachedCategories);
    QFETCH(bool, cachedAreas);
    if (cachedCategories)
        AppCache::writeJson(QStringLiteral("categories"),
                            QJsonArray{QJsonObject{{"id", kCafe}, {"name", "Παλιό όνομα"}, {"section", "Εστίαση"}}});
    if (cachedAreas)
        AppCache::writeJson(QStringLiteral("areas"),
                            QJsonArray{QJsonObject{{"id", kAthens}, {"name", "Αθήνα"}, {"region", "Αττική"},
                                                   {"center_lat", 37.98}, {"center_lng", 23.72}}});
    const bool fast = cachedCategories && cachedAreas;

    auto c = controller();
    c->setBbox(kCentre);
    QSignalSpy changed(c.get(), &BrowseController::changed);
    auto start = c->init(Filters{.view = ViewMode::map});

    // What the start did before any answer of the backend.
    QCOMPARE(c->loaded(), fast);
    QCOMPARE(c->loading(), fast);
    if (fast) {
        QCOMPARE(c->categories().size(), 1);
        QCOMPARE(c->categories().first().name, QStringLiteral("Παλιό όνομα"));
        QVERIFY(!c->team());
        QVERIFY(changed.size() >= 2); // loaded, then the map query started
    } else {
        QVERIFY(changed.isEmpty());
    }

    awaitTask(std::move(start));
    QVERIFY(c->loaded());
    QVERIFY(!c->error());
    QCOMPARE(c->categories().size(), 2);
    QCOMPARE(c->category(kCafe)->name, QStringLiteral("Καφετέρια"));
    QCOMPARE(c->areas().size(), 4);
    QVERIFY(c->team());
    QCOMPARE(c->team()->me.displayName, QStringLiteral("Seller A"));
    QCOMPARE(c->teamVariant().value(QStringLiteral("displayName")).toString(), QStringLiteral("Seller A"));
    QCOMPARE(c->myAreaIds(), QStringList{kAthens});
    QCOMPARE(c->scripts().size(), 2);
    QVERIFY(!c->isAppAdmin());
    QVERIFY(!c->needsInit());
    settle(*c);
    QCOMPARE(pinIds(c->pins()), sorted({kOne, kTwo, kThree, kFour, kFive}));
    QCOMPARE(c->total(), std::optional<qint64>(3006));
    // The day figures are asked for without waiting at the end of the start.
    QTRY_COMPARE_WITH_TIMEOUT(c->agendaCount(), 1, 10000);
}

void BrowseControllerTest::startFailureAndRetry()
{
    // A user without a team row cannot start: the start fails once, with a sentence.
    // (an account whose address was never confirmed: every confirmed one has a team of its own)
    const QString stranger = m_backend.createUser(QStringLiteral("stranger@test"), false);
    auto c = controller(stranger);
    awaitTask(c->init(Filters{}));
    QVERIFY(!c->loaded());
    QVERIFY(c->error());
    QVERIFY(!c->error()->isEmpty());

    // Given a team, the retry starts again (there is still no team in the controller).
    QVERIFY(m_backend.exec(QStringLiteral("insert into public.team_members (team_id, user_id, display_name, role) "
                                          "values ('%1', '%2', 'Νέος', 'seller')")
                               .arg(kTeam, stranger)));
    awaitTask(c->retryConnection());
    QVERIFY(c->loaded());
    QVERIFY(!c->error());
    QCOMPARE(c->team()->me.displayName, QStringLiteral("Νέος"));
    QCOMPARE(c->online(), std::optional<bool>(true));
    QVERIFY(m_backend.exec(QStringLiteral("delete from public.team_members where user_id = '%1'").arg(stranger)));
}

void BrowseControllerTest::connectionCheck_data()
{
    QTest::addColumn<bool>("slowPing");
    QTest::addColumn<bool>("online");
    QTest::newRow("answers") << false << true;
    QTest::newRow("no answer within 5 s") << true << false;
}

void BrowseControllerTest::connectionCheck()
{
    QFETCH(bool, slowPing);
    QFETCH(bool, online);
    auto c = controller();
    QVERIFY(!c->online());
    if (slowPing)
        QVERIFY(m_backend.exec(QStringLiteral("insert into public.test_slow_ping values (true)")));

    QSignalSpy changed(c.get(), &BrowseController::changed);
    auto check = c->checkConnection();
    awaitTask(c->checkConnection()); // a second check while one runs does nothing
    if (slowPing) {
        waitForSleepingCall();
        m_scheduler->advance(BrowseController::kPingTimeout);
    }
    awaitTask(std::move(check));
    QCOMPARE(c->online(), std::optional<bool>(online));
    QCOMPARE(changed.size(), 1);
}

// ---------------------------------------------------------------- map queries

void BrowseControllerTest::filtersReachTheQueries_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<qint64>("total");

    QTest::newRow("everything") << "/" << QStringList{kOne, kTwo, kThree, kFour, kFive} << qint64(3006);
    QTest::newRow("one category") << "/?cat=" + kBakery << QStringList{kTwo, kFive} << qint64(1503);
    QTest::newRow("only my areas") << "/?mine=1" << QStringList{kOne, kTwo, kThree} << qint64(3);
    QTest::newRow("my areas and a category") << "/?cat=" + kCafe + "&mine=1" << QStringList{kOne, kThree} << qint64(2);
    QTest::newRow("callbacks of today") << "/?cb=today" << QStringList{kFive} << qint64(1);
    QTest::newRow("a status nobody has") << "/?status=client" << QStringList{} << qint64(0);
}

void BrowseControllerTest::filtersReachTheQueries()
{
    QFETCH(QString, location);
    QFETCH(QStringList, pins);
    QFETCH(qint64, total);

    // Through the location form, as the shell hands it over.
    auto c = controller();
    c->setBbox(kCentre);
    QUrlQuery query(QUrl(location).query());
    QVariantMap keys;
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        keys.insert(name, value);
    awaitTask(c->init(Filters::fromQuery([&] {
        QMap<QString, QString> m;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            m.insert(it.key(), it.value().toString());
        return m;
    }())));
    settle(*c);
    QCOMPARE(c->location(), location);
    QCOMPARE(pinIds(c->pins()), sorted(pins));
    QCOMPARE(c->total(), std::optional<qint64>(total));

    // The same filters set later give the same answers.
    auto later = started();
    later->setFilters(keys);
    QTRY_COMPARE_WITH_TIMEOUT(pinIds(later->pins()), sorted(pins), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(later->total(), std::optional<qint64>(total), 10000);
}

void BrowseControllerTest::levelChoice_data()
{
    QTest::addColumn<Bbox>("box");
    QTest::addColumn<bool>("list");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("count");

    QTest::newRow("1500 below zoom 16: pins") << atZoom(kLarisa, 15.9) << false << "pins" << 1500;
    QTest::newRow("1501 below zoom 16: clusters") << atZoom(kKozani, 15.9) << false << "clusters" << 1501;
    QTest::newRow("1501 at zoom 16: pins") << atZoom(kKozani, 16) << false << "pins" << 1501;
    QTest::newRow("few at zoom 10: pins") << atZoom(kCentre, 10) << false << "pins" << 5;
    QTest::newRow("list view") << atZoom(kKozani, 12) << true << "list" << 1501;
}

void BrowseControllerTest::levelChoice()
{
    QFETCH(Bbox, box);
    QFETCH(bool, list);
    QFETCH(QString, level);
    QFETCH(int, count);

    auto c = started(Filters{.view = list ? ViewMode::list : ViewMode::map}, box);

    QString shown;
    qint64 n = 0;
    if (!c->clusters().isEmpty()) {
        shown = QStringLiteral("clusters");
        for (const MapCluster &cluster : c->clusters())
            n += cluster.total;
    } else if (!c->businesses().isEmpty()) {
        shown = QStringLiteral("list");
        n = c->businesses().size();
    } else {
        shown = QStringLiteral("pins");
        n = c->pins().size();
    }
    QCOMPARE(shown, level);
    QCOMPARE(n, qint64(count));
    QVERIFY(!c->hitLimit());
    // Only one kind of result is held at a time.
    const int kinds = int(!c->clusters().isEmpty()) + int(!c->businesses().isEmpty()) + int(!c->pins().isEmpty());
    QCOMPARE(kinds, 1);
}

void BrowseControllerTest::staleAnswersNeverReachTheResults()
{
    auto c = started();
    const quint64 mapDropped = c->mapAnswersDropped();
    const quint64 dropped = c->staleAnswersDropped();

    // The first filters are answered slowly (map and counts alike), the second at once.
    Filters slow;
    slow.stages = {QStringLiteral("slow")};
    c->setFilters(slow);
    QVERIFY(c->loading());
    waitForSleepingCall();
    Filters bakeries;
    bakeries.categoryIds = {kBakery};
    c->setFilters(bakeries);
    QTRY_COMPARE_WITH_TIMEOUT(pinIds(c->pins()), sorted({kTwo, kFive}), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!c->loading(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(c->total(), std::optional<qint64>(1503), 10000);

    // The slow answers arrive last and change nothing.
    QSignalSpy results(c.get(), &BrowseController::resultsChanged);
    waitForNoSleepingCall();
    // The map and the counts at least: on a loaded machine an answer of the start may be overtaken too.
    QTRY_VERIFY_WITH_TIMEOUT(c->staleAnswersDropped() >= dropped + 2, 10000);
    QVERIFY(c->mapAnswersDropped() >= mapDropped + 1);
    QCOMPARE(pinIds(c->pins()), sorted({kTwo, kFive}));
    QCOMPARE(c->total(), std::optional<qint64>(1503));
    QVERIFY(!c->loading());
    QVERIFY(results.isEmpty());

    // Selection: a slow read of one business is overtaken by the next selection.
    Filters first = bakeries;
    first.selectedId = kFour;
    c->setFilters(first);
    waitForSleepingCall();
    Filters second = bakeries;
    second.selectedId = kTwo;
    c->setFilters(second);
    QTRY_VERIFY_WITH_TIMEOUT(c->selectedBusiness() && c->selectedBusiness()->id == kTwo, 10000);
    const quint64 beforeSelection = c->staleAnswersDropped();
    waitForNoSleepingCall();
    QTRY_VERIFY_WITH_TIMEOUT(c->staleAnswersDropped() >= beforeSelection + 1, 10000);
    QCOMPARE(c->selectedBusiness()->id, kTwo);
    QCOMPARE(c->selectedIdText(), kTwo);
}

void BrowseControllerTest::selectionAndLookups()
{
    auto c = started(Filters{.view = ViewMode::list}, kCentre);
    QCOMPARE(c->businesses().size(), 5);

    // A listed business is selected at once; one outside the list is read; an unknown id ends empty.
    Filters f = c->filters();
    f.selectedId = kOne;
    QSignalSpy results(c.get(), &BrowseController::resultsChanged);
    c->setFilters(f);
    QVERIFY(c->selectedBusiness());
    QCOMPARE(c->selectedBusiness()->id, kOne);
    QCOMPARE(results.size(), 1);

    // A reload picks the selection from the list it still holds; the newer list then puts it right
    // (a catalogue change, which no change feed reports).
    const QString email = sql(QStringLiteral("select coalesce(email, '') from public.businesses where id = '%1'").arg(kOne));
    QVERIFY(m_backend.exec(QStringLiteral("update public.businesses set email = 'info@allou.gr' where id = '%1'").arg(kOne)));
    awaitTask(c->reload());
    QCOMPARE(c->selectedBusiness()->email, std::optional<QString>(QStringLiteral("info@allou.gr")));
    QCOMPARE(c->businesses().size(), 5);
    QVERIFY(m_backend.exec(QStringLiteral("update public.businesses set email = nullif('%1', '') where id = '%2'").arg(email, kOne)));

    auto map = started(Filters{}, kLarisa);
    Filters elsewhere;
    elsewhere.selectedId = kThree;
    map->setFilters(elsewhere);
    QTRY_VERIFY_WITH_TIMEOUT(map->selectedBusiness(), 10000);
    QCOMPARE(map->mapPins().size(), map->pins().size() + 1); // the selected one is always on the map
    elsewhere.selectedId = QStringLiteral("e2000000-0000-0000-0000-0000000000ff");
    map->setFilters(elsewhere);
    QTRY_VERIFY_WITH_TIMEOUT(!map->selectedBusiness(), 10000);

    // Lookups.
    QCOMPARE(c->scriptFor(kCafe), std::optional<QString>(QStringLiteral("Για καφέ")));
    QCOMPARE(c->scriptFor(kBakery), std::optional<QString>(QStringLiteral("Γενικό")));
    QCOMPARE(c->draftScopeId(), std::optional<QString>(kSeller + QLatin1Char(':') + kTeam));
    QCOMPARE(controller()->draftScopeId(), std::nullopt);
    QCOMPARE(c->describeFilters(), QStringLiteral("Χωρίς αλυσίδες"));
    QCOMPARE(c->areaName(kAthens), QStringLiteral("Αθήνα"));
    c->focusOn(kTwo, 37.981, 23.721);
    QCOMPARE(c->takePendingFocus(), std::optional<FocusRecord>(FocusRecord{kTwo, 37.981, 23.721}));
    QVERIFY(!c->pendingFocus());
}

// ---------------------------------------------------------------- edits

void BrowseControllerTest::optimisticEditSavesOrReverts()
{
    Filters f;
    f.selectedId = kOne;
    auto c = started(f);
    QCOMPARE(pinStatus(*c, kOne), std::optional<LeadStatus>(LeadStatus::open));

    // Success: shown at once, written, one undo entry.
    auto save = c->setStatus(kOne, LeadStatus::client);
    QCOMPARE(c->selectedBusiness()->status, LeadStatus::client);
    QCOMPARE(pinStatus(*c, kOne), std::optional<LeadStatus>(LeadStatus::client));
    awaitTask(std::move(save));
    QCOMPARE(sql(QStringLiteral("select status from public.business_status where business_id = '%1'").arg(kOne)),
             QStringLiteral("client"));
    QVERIFY(c->lastChange());
    QCOMPARE(OrderedRows::value(c->lastChange()->before, QStringLiteral("status")).toString(), QStringLiteral("open"));
    QCOMPARE(OrderedRows::value(c->lastChange()->expected, QStringLiteral("status")).toString(), QStringLiteral("client"));
    QVERIFY(!c->error());

    // Failure: shown at once, then the previous values come back and the failure is said.
    QSignalSpy saved(c.get(), &BrowseController::statusSaved);
    auto failing = c->updateStatus(kOne, OrderedRow{{QStringLiteral("status"), QStringLiteral("rejected")},
                                                    {QStringLiteral("notes"), QStringLiteral("σπάει")}});
    QCOMPARE(c->selectedBusiness()->status, LeadStatus::rejected);
    QCOMPARE(pinStatus(*c, kOne), std::optional<LeadStatus>(LeadStatus::rejected));
    QVERIFY(failureOf(std::move(failing)));
    QCOMPARE(c->selectedBusiness()->status, LeadStatus::client);
    QCOMPARE(c->selectedBusiness()->notes, std::nullopt);
    QCOMPARE(pinStatus(*c, kOne), std::optional<LeadStatus>(LeadStatus::client));
    QVERIFY(c->error());
    QVERIFY(saved.isEmpty());
    QCOMPARE(OrderedRows::value(c->lastChange()->expected, QStringLiteral("status")).toString(), QStringLiteral("client"));
    QCOMPARE(sql(QStringLiteral("select status from public.business_status where business_id = '%1'").arg(kOne)),
             QStringLiteral("client"));

    // A failure started from QML reaches the screen as a signal, not as an exception.
    QSignalSpy failed(c.get(), &BrowseController::actionFailed);
    c->requestUpdateStatus(kOne, {{QStringLiteral("notes"), QStringLiteral("σπάει")}});
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QCOMPARE(c->selectedBusiness()->notes, std::nullopt);

    // Who called last is the database's to write: an edit carrying it is refused and reverted.
    QVERIFY(failureOf(c->updateStatus(kOne, OrderedRow{{QStringLiteral("notes"), QStringLiteral("σημείωση")},
                                                       {QStringLiteral("last_called_at"), QStringLiteral("2026-01-15T09:00:00Z")}})));
    QCOMPARE(c->selectedBusiness()->notes, std::nullopt);

    // A saved edit becomes the undo entry; a business that is not loaded is not written.
    awaitTask(c->updateStatus(kOne, OrderedRow{{QStringLiteral("notes"), QStringLiteral("σημείωση")}}));
    QCOMPARE(c->lastChange()->expected.size(), 1);
    QCOMPARE(c->lastChange()->expected.first().first, QStringLiteral("notes"));
    awaitTask(c->setStatus(kThree, LeadStatus::rejected));
    QCOMPARE(sql(QStringLiteral("select count(*) from public.business_status where business_id = '%1'").arg(kThree)),
             QStringLiteral("0"));
}

void BrowseControllerTest::undo_data()
{
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::newRow("accepted") << false;
    QTest::newRow("refused: the row changed meanwhile") << true;
}

void BrowseControllerTest::undo()
{
    QFETCH(bool, changedMeanwhile);
    Filters f;
    f.selectedId = kTwo;
    auto c = started(f);
    QVERIFY(!c->canUndo());
    QCOMPARE(awaitTask(c->undoLastChange()), false); // nothing to undo

    awaitTask(c->setStatus(kTwo, LeadStatus::rejected));
    QVERIFY(c->canUndo());
    if (changedMeanwhile) {
        QVERIFY(m_backend.exec(QStringLiteral("update public.business_status set status = 'client' where business_id = '%1'").arg(kTwo)));
        QTRY_COMPARE_WITH_TIMEOUT(c->selectedBusiness()->status, LeadStatus::client, 10000);
    }

    QSignalSpy finished(c.get(), &BrowseController::undoFinished);
    c->requestUndo();
    QVERIFY(c->undoing());
    QVERIFY(!c->canUndo());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.first().first().toBool(), !changedMeanwhile);
    QVERIFY(!c->undoing());
    QVERIFY(!c->lastChange());

    const QString stored = sql(QStringLiteral("select status from public.business_status where business_id = '%1'").arg(kTwo));
    if (changedMeanwhile) {
        // The teammate's value stays, on the backend and on screen.
        QCOMPARE(stored, QStringLiteral("client"));
        QCOMPARE(c->selectedBusiness()->status, LeadStatus::client);
    } else {
        QCOMPARE(stored, QStringLiteral("open"));
        QTRY_COMPARE_WITH_TIMEOUT(c->selectedBusiness()->status, LeadStatus::open, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(pinStatus(*c, kTwo), std::optional<LeadStatus>(LeadStatus::open), 10000);
    }
}

// ---------------------------------------------------------------- live updates

void BrowseControllerTest::teammateChangeRecoloursOnePin()
{
    auto c = started();
    QTRY_VERIFY_WITH_TIMEOUT(c->liveUpdatesJoined(), 20000);
    const qint64 clientsBefore = c->counts().value(QStringLiteral("client"));

    LeadRepository mate(clientFor(kMate));
    awaitTask(mate.saveStatus(kTeam, kThree, OrderedRow{{QStringLiteral("status"), QStringLiteral("client")}}));

    QTRY_COMPARE_WITH_TIMEOUT(pinStatus(*c, kThree), std::optional<LeadStatus>(LeadStatus::client), 20000);
    for (const QString &other : {kOne, kTwo, kFour, kFive})
        QCOMPARE(pinStatus(*c, other), std::optional<LeadStatus>(LeadStatus::open));
    QTRY_COMPARE_WITH_TIMEOUT(c->counts().value(QStringLiteral("client")), clientsBefore + 1, 10000);
}

void BrowseControllerTest::hiddenRowRemovesTheBusiness()
{
    Filters f;
    f.view = ViewMode::list;
    f.selectedId = kFour;
    auto c = started(f);
    QTRY_VERIFY_WITH_TIMEOUT(c->liveUpdatesJoined(), 20000);
    QCOMPARE(c->businesses().size(), 5);
    QCOMPARE(c->selectedBusiness()->id, kFour);

    // A teammate's note replaces the loaded business; a row marked hidden takes it off everywhere.
    QVERIFY(m_backend.exec(QStringLiteral("insert into public.business_status (business_id, team_id, notes) values ('%1', '%2', 'από συνάδελφο')")
                               .arg(kFour, kTeam)));
    QTRY_COMPARE_WITH_TIMEOUT(c->selectedBusiness()->notes, std::optional<QString>(QStringLiteral("από συνάδελφο")), 20000);
    QVERIFY(m_backend.exec(QStringLiteral("update public.business_status set hidden = true where business_id = '%1'").arg(kFour)));
    QTRY_VERIFY_WITH_TIMEOUT(!c->selectedBusiness(), 20000);
    QCOMPARE(c->businesses().size(), 4);
    QVERIFY(!c->byId(kFour));
}

void BrowseControllerTest::unreadCount()
{
    auto c = started();
    QTRY_VERIFY_WITH_TIMEOUT(c->liveUpdatesJoined(), 20000);
    QCOMPARE(c->unreadCount(), 0);

    // New notifications arrive on the user's channel and are read again.
    QVERIFY(m_backend.exec(QStringLiteral("insert into public.notifications (user_id, business_id) values ('%1', '%2'), ('%1', '%3')")
                               .arg(kSeller, kOne, kTwo)));
    QTRY_COMPARE_WITH_TIMEOUT(c->unreadCount(), 2, 20000);
    QCOMPARE(c->notifications().size(), 2);

    awaitTask(c->markRead({c->notifications().first().id}));
    QCOMPARE(c->unreadCount(), 1);
    QCOMPARE(sql(QStringLiteral("select count(*) from public.notifications where read_at is null")), QStringLiteral("1"));
}

void BrowseControllerTest::repeatedStartReplacesEachChannelAfterItsLeave()
{
    RealtimeClient &realtime = clientFor(kSeller)->realtime();
    QTRY_VERIFY_WITH_TIMEOUT(realtime.channels().isEmpty(), 10000); // what earlier tests left
    auto c = started();
    QTRY_VERIFY_WITH_TIMEOUT(c->liveUpdatesJoined(), 20000);
    const QList<RealtimeChannel *> first = realtime.channels();
    QCOMPARE(first.size(), 2);

    // When an old channel's leave ends, no successor of its kind may have been opened yet.
    const auto ofKind = [&realtime](const QString &topic) {
        return std::count_if(realtime.channels().cbegin(), realtime.channels().cend(),
                             [&topic](const RealtimeChannel *ch) { return ch->topic() == topic; });
    };
    QMap<QString, qsizetype> sameKindAtClose;
    QList<QPointer<RealtimeChannel>> earlier; // a new channel may take a deleted one's address
    for (RealtimeChannel *old : first) {
        earlier << old;
        connect(old, &RealtimeChannel::stateChanged, this, [&, old](ChannelState state) {
            if (state == ChannelState::Closed)
                sameKindAtClose.insert(old->topic(), ofKind(old->topic()));
        });
    }
    awaitTask(c->init(Filters{}));
    QCOMPARE(sameKindAtClose.size(), 2);
    for (auto it = sameKindAtClose.cbegin(); it != sameKindAtClose.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    QTRY_VERIFY_WITH_TIMEOUT(c->liveUpdatesJoined(), 20000);
    QCOMPARE(realtime.channels().size(), 2);
    for (const QPointer<RealtimeChannel> &old : earlier)
        QVERIFY(!old || !realtime.channels().contains(old.data()));

    // Disposed, the controller leaves both and opens nothing more.
    c->dispose();
    QTRY_VERIFY_WITH_TIMEOUT(realtime.channels().isEmpty(), 10000);
}

// ---------------------------------------------------------------- calling session and day

void BrowseControllerTest::callingSession_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("ended");

    QTest::newRow("empty list: no session") << 0 << 0 << 0 << -1 << "" << false;
    QTest::newRow("start of three") << 3 << 0 << 0 << 0 << "1 / 3" << false;
    QTest::newRow("second of five") << 5 << 0 << 1 << 1 << "2 / 5" << false;
    QTest::newRow("started at the tapped entry") << 5 << 3 << 1 << 4 << "5 / 5" << false;
    QTest::newRow("past the last entry") << 3 << 0 << 3 << -1 << "" << true;
}

void BrowseControllerTest::callingSession()
{
    QFETCH(int, entries);
    QFETCH(int, start);
    QFETCH(int, steps);
    QFETCH(int, index);
    QFETCH(QString, label);
    QFETCH(bool, ended);

    auto c = controller();
    QList<SessionEntry> list;
    for (int i = 0; i < entries; ++i)
        list.append(SessionEntry{QString::number(i), 38.0, 23.7});
    c->startSession(list, start);
    QSignalSpy end(c.get(), &BrowseController::sessionEnded);
    std::optional<SessionEntry> last;
    for (int i = 0; i < steps; ++i)
        last = c->nextInSession();

    QCOMPARE(c->sessionIndex(), index);
    QCOMPARE(c->sessionLabel(), label);
    QCOMPARE(c->inSession(), index >= 0);
    QCOMPARE(end.size(), ended ? 1 : 0);
    if (ended)
        QVERIFY(!last);
    else if (steps > 0)
        QCOMPARE(last->id, QString::number(index));

    // Choosing a session business by hand moves the session there.
    if (entries == 5 && index >= 0) {
        c->syncSession(QStringLiteral("2"));
        QCOMPARE(c->sessionIndex(), 2);
        c->syncSession(QStringLiteral("unknown"));
        QCOMPARE(c->sessionIndex(), 2);
        c->stopSession();
        QVERIFY(!c->inSession());
    }
}

void BrowseControllerTest::dayFiguresAfterALoggedCall()
{
    Filters f;
    f.selectedId = kOne;
    auto c = started(f);
    QTRY_VERIFY_WITH_TIMEOUT(c->myDay().contains(QStringLiteral("calls_today")), 10000);
    const int before = c->myDay().value(QStringLiteral("calls_today")).toInt();

    auto logging = c->logCall(kOne);
    QCOMPARE(c->selectedBusiness()->lastCalledBy, std::optional<QString>(kSeller));
    const std::optional<QString> callLogId = awaitTask(std::move(logging));
    QVERIFY(callLogId);
    QTRY_COMPARE_WITH_TIMEOUT(c->myDay().value(QStringLiteral("calls_today")).toInt(), before + 1, 10000);
    awaitTask(c->setCallOutcome(*callLogId, CallOutcome::interested));
    QCOMPARE(sql(QStringLiteral("select outcome from public.call_log where id = '%1'").arg(*callLogId)),
             QStringLiteral("interested"));

    // A callback date moves the agenda.
    const int agenda = c->agendaCount();
    awaitTask(c->updateStatus(kOne, OrderedRow{{QStringLiteral("callback_date"),
                                                 sql(QStringLiteral("select public.team_local_day()::text"))}}));
    QTRY_COMPARE_WITH_TIMEOUT(c->agendaCount(), agenda + 1, 10000);

    // Only the owner sets the goal: the seller's attempt fails and changes nothing.
    const int goal = c->myDay().value(QStringLiteral("goal")).toInt();
    QVERIFY(failureOf(c->setDailyCallGoal(goal + 5)));
    QCOMPARE(c->myDay().value(QStringLiteral("goal")).toInt(), goal);
    auto owner = controller(kOwner);
    awaitTask(owner->init(Filters{}));
    awaitTask(owner->setDailyCallGoal(goal + 5));
    QCOMPARE(owner->myDay().value(QStringLiteral("goal")).toInt(), goal + 5);
}

void BrowseControllerTest::disposeSilencesEverything()
{
    auto c = started();
    QVERIFY(m_scheduler->pending() > 0); // the 20 s check at least
    // The start's own check has answered; the next one starts now and is still in flight when the
    // controller goes, and its late answer must change nothing.
    QTRY_VERIFY_WITH_TIMEOUT(c->online().has_value(), 10000);
    m_scheduler->advance(BrowseController::kConnectionInterval);
    c->dispose();
    QSignalSpy changed(c.get(), &BrowseController::changed);
    // Only the in-flight check's deadline may remain, and only until that check answers.
    QTRY_COMPARE_WITH_TIMEOUT(m_scheduler->pending(), 0, 10000);
    awaitTask(c->reload());
    awaitTask(c->refreshDay());
    m_scheduler->advance(BrowseController::kConnectionInterval * 2);
    QVERIFY(changed.isEmpty());
}

void BrowseControllerTest::destroyedRightAfterStart()
{
    // The shell drops its controller as soon as the user leaves: the start's follow-up requests and
    // the timers still pending must then find nothing of it to touch.
    for (int round = 0; round < 3; ++round) {
        auto c = controller();
        QSignalSpy started(c.get(), &BrowseController::startFinished);
        c->initAt(QStringLiteral("/"));
        QVERIFY(started.wait(20000));
        c.reset();
        for (int i = 0; i < 30; ++i) {
            m_scheduler->advance(std::chrono::milliseconds(500));
            QTest::qWait(50);
        }
    }
}

void BrowseControllerTest::droppedWithRealTimersInFlight_data()
{
    QTest::addColumn<int>("afterMs"); // how long the controller lives after its start was asked for
    QTest::addColumn<bool>("disposeFirst");
    QTest::newRow("at once: every start request still out") << 0 << false;
    QTest::newRow("mid-start") << 40 << false;
    QTest::newRow("mid-start, disposed first (the shell's way)") << 40 << true;
    QTest::newRow("just after the first answers") << 250 << false;
}

void BrowseControllerTest::droppedWithRealTimersInFlight()
{
    // As the shell does when a sign-in goes on to the second factor: the controller starts on the
    // process's own clock and timers and is dropped while its requests are out. Their answers,
    // the connection check and the retries must find nothing of it to touch.
    QFETCH(int, afterMs);
    QFETCH(bool, disposeFirst);
    for (int round = 0; round < 3; ++round) {
        auto c = std::make_unique<BrowseController>(LeadRepository(clientFor(kSeller)), Clock::instance(), Scheduler::instance());
        c->setBbox(kCentre);
        c->initAt(QStringLiteral("/"));
        if (afterMs > 0)
            QTest::qWait(afterMs);
        if (disposeFirst)
            c->dispose();
        c.reset();
        QTest::qWait(400);
    }
    // The backend still answers the next one in full.
    auto c = std::make_unique<BrowseController>(LeadRepository(clientFor(kSeller)), Clock::instance(), Scheduler::instance());
    QSignalSpy started(c.get(), &BrowseController::startFinished);
    c->initAt(QStringLiteral("/"));
    QVERIFY(started.wait(20000));
    QVERIFY(c->loaded());
}

void BrowseControllerTest::googleDetails_data()
{
    QTest::addColumn<QString>("storedId");    // the business's place id before; empty for none
    QTest::addColumn<QByteArray>("search");   // the text search's answer
    QTest::addColumn<QStringList>("paths");   // what reached the place service, in order
    QTest::addColumn<bool>("details");
    QTest::addColumn<QString>("storedAfter"); // the place id stored afterwards
    QTest::addColumn<bool>("fails");
    const QString detailsOf = QStringLiteral("/v1/places/");
    const QString search = QStringLiteral("/v1/places:searchText");
    QTest::newRow("stored place id: no search")
        << "ChIJstored_1" << QByteArray() << QStringList{detailsOf + "ChIJstored_1"} << true << "ChIJstored_1" << false;
    QTest::newRow("found by the search, stored, then read")
        << "" << QByteArray(R"({"places":[{"id":"ChIJfound_2"}]})") << QStringList{search, detailsOf + "ChIJfound_2"}
        << true << "ChIJfound_2" << false;
    QTest::newRow("no place found") << "" << QByteArray(R"({})") << QStringList{search} << false << "" << false;
    QTest::newRow("a found id of a foreign form is neither stored nor asked for")
        << "" << QByteArray(R"({"places":[{"id":"../admin?x=1"}]})") << QStringList{search} << false << "" << true;
}

void BrowseControllerTest::googleDetails()
{
    QFETCH(QString, storedId);
    QFETCH(QByteArray, search);
    QFETCH(QStringList, paths);
    QFETCH(bool, details);
    QFETCH(QString, storedAfter);
    QFETCH(bool, fails);
    sql(QStringLiteral("delete from public.google_lookups"));
    sql(QStringLiteral("update public.businesses set google_place_id = %1 where id = '%2'")
            .arg(storedId.isEmpty() ? QStringLiteral("null") : QLatin1Char('\'') + storedId + QLatin1Char('\''), kOne));

    ScriptedHttpServer server;
    server.setHandler([&](const RecordedRequest &r) {
        if (r.path.endsWith(QStringLiteral(":searchText")))
            return ScriptedReply::json(200, search);
        return ScriptedReply::json(200, R"({"id":"x","displayName":{"text":"Καφέ Ένα"},"nationalPhoneNumber":"210 100 0001"})");
    });
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    GooglePlaces places(QStringLiteral("test-key"), server.baseUrl(), &nam, m_scheduler.get());

    auto c = started(Filters{.selectedId = kOne});
    QVERIFY(c->byId(kOne));
    std::optional<GoogleLookup> lookup;
    bool failed = false;
    try {
        lookup = awaitTask(c->googleDetails(places, kOne));
    } catch (const std::exception &) {
        failed = true;
    }
    QCOMPARE(failed, fails);
    QStringList seen;
    for (const RecordedRequest &r : server.requests())
        seen.append(r.path);
    QCOMPARE(seen, paths);
    // The lookup is counted whatever the place service answered.
    QCOMPARE(sql(QStringLiteral("select lookups from public.google_lookups")), QStringLiteral("1"));
    QCOMPARE(sql(QStringLiteral("select coalesce(google_place_id, '') from public.businesses where id = '%1'").arg(kOne)),
             storedAfter);
    QCOMPARE(c->byId(kOne)->googlePlaceId.value_or(QString()), storedAfter);
    if (fails)
        return;
    QCOMPARE(lookup->remaining, 99);
    QCOMPARE(lookup->details.has_value(), details);
    if (details)
        QCOMPARE(lookup->details->phone, std::optional(QStringLiteral("210 100 0001")));
}

// Nothing goes to the place service for a business that is not loaded, or once the day's lookups
// are used up; neither counts a lookup.
void BrowseControllerTest::googleDetailsRefused()
{
    sql(QStringLiteral("delete from public.google_lookups"));
    ScriptedHttpServer server;
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, R"({})"); });
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    GooglePlaces places(QStringLiteral("test-key"), server.baseUrl(), &nam, m_scheduler.get());
    auto c = started(Filters{.selectedId = kOne});

    QString message;
    try {
        awaitTask(c->googleDetails(places, kFive));
    } catch (const BrowseStateError &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, QStringLiteral("Η επιχείρηση δεν είναι φορτωμένη"));
    QCOMPARE(sql(QStringLiteral("select count(*) from public.google_lookups")), QStringLiteral("0"));

    sql(QStringLiteral("insert into public.google_lookups (user_id, day, lookups) values ('%1', public.lead_today(), "
                       "public.google_lookup_daily_quota())").arg(kSeller));
    bool refused = false;
    try {
        awaitTask(c->googleDetails(places, kOne));
    } catch (const BackendError &) {
        refused = true;
    }
    QVERIFY(refused);
    QVERIFY(server.requests().isEmpty());
    sql(QStringLiteral("delete from public.google_lookups"));
}

QTEST_GUILESS_MAIN(BrowseControllerTest)
#include "tst_browse_controller.moc"
