// LeadRepository's team, reference-data and team-screen operations against a fresh local backend
// with two teams, through the application's own backend client.
#include "app_cache.h"
#include "backend_errors.h"
#include "lead_repository.h"
#include "memory_preference_store.h"
#include "repository_clients.h"

#include <QJsonDocument>
#include <QtTest>

#include <QCoroTask>

namespace {

// The ids have to match the rows of the team fixture. Those starting with a0, b0 and c0 are users
// who sign in, those with e0 are areas, and kCafe is a category.
const QString kTeamA = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kOwnerA = QStringLiteral("a0000000-0000-0000-0000-000000000001");
const QString kSellerA = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kSeller2A = QStringLiteral("a0000000-0000-0000-0000-000000000003");
const QString kOwnerB = QStringLiteral("b0000000-0000-0000-0000-000000000001");
const QString kAdmin = QStringLiteral("c0000000-0000-0000-0000-000000000001");
const QString kCafe = QStringLiteral("e1000000-0000-0000-0000-000000000001");
const QString kAthens = QStringLiteral("e0000000-0000-0000-0000-000000000003");
const QString kZografou = QStringLiteral("e0000000-0000-0000-0000-000000000004");
const QString kUnit = QStringLiteral("e0000000-0000-0000-0000-000000000002");

// The failure's message, or "none" when the operation succeeded.
template<typename T>
QCoro::Task<QString> failureOf(QCoro::Task<T> task)
{
    // Clauses are tried from top to bottom, so BackendError gets what the first two did not take.
    // The prefix lets a test tell a refusal by the database from a state problem found before a
    // request and from a failed connection.
    try {
        co_await std::move(task);
    } catch (const DatabaseError &error) {
        co_return QStringLiteral("database: ") + error.message();
    } catch (const StateError &error) {
        co_return QStringLiteral("state: ") + QString::fromUtf8(error.what());
    } catch (const BackendError &error) {
        co_return QStringLiteral("transport: ") + QString::fromUtf8(error.what());
    }
    // The operation's own result is dropped, because the callers ask only whether it failed and
    // how.
    co_return QStringLiteral("none");
}

// Works on its own copy, so the caller's list keeps its order. Used where the order of a result
// does not matter.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// One backend, one cache and one client per user serve the whole run, and later slots build on
// what earlier ones left. proposalsAndAdministration expects team A's report to have been resolved
// in teamScreens, alertsAndNotifications reads the notice caused by the import before it, and
// assignmentPages counts the assignment still left.
class LeadTeamTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void teamAndSignedOut();
    void referenceCaches();
    void assignmentDiff();
    void interestsAndFlags();
    void scriptsKeepTheOldOnFailure();
    void dayAndRoute();
    void teamScreens();
    void proposalsAndAdministration();
    void alertsAndNotifications();
    void assignmentPages();

private:
    // An empty userId gives a signed-out client, and base points the client at another address. An
    // empty optional does not equal kAdmin, so the signed-out client gets no extra claims.
    std::unique_ptr<BackendClient> clientFor(const std::optional<QString> &userId, const QUrl &base = {})
    {
        // The administrator's session has passed the second factor, as the policy requires of it.
        const QJsonObject claims = userId == kAdmin ? QJsonObject{{"aal", "aal2"}} : QJsonObject();
        return m_signIn.clientFor(userId, base, claims);
    }
    LeadRepository repo(const QString &userId);

    TestBackend m_backend;
    // Keeps the preferences in memory, so the cache starts out empty and nothing is written to the
    // user's own settings.
    std::shared_ptr<MemoryPreferenceStore> m_store = std::make_shared<MemoryPreferenceStore>();
    std::unique_ptr<ScopedPreferenceStore> m_storeScope;
    // Built from m_backend and so declared after it.
    RepositoryClients m_signIn{m_backend};
    // Owns the clients that repo() hands out by raw pointer. Clearing it makes the repositories
    // built over them unusable.
    std::map<QString, std::unique_ptr<BackendClient>> m_clients;
};

// Makes the user's client on first use and reuses it afterwards, so a user signs in once for the
// whole run. The returned repository is a value over a client that m_clients owns, and it may be
// used until cleanupTestCase.
LeadRepository LeadTeamTest::repo(const QString &userId)
{
    // operator[] inserts an empty pointer for a new user, and the reference lets the next lines
    // fill that same entry.
    auto &client = m_clients[userId];
    if (!client)
        client = clientFor(userId);
    return LeadRepository(client.get());
}

void LeadTeamTest::initTestCase()
{
    // The path comes from a macro set by the build, so the test does not depend on its working
    // directory.
    QFile fixture(QStringLiteral(BRONTAVELA_TEAM_FIXTURE));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QVERIFY2(m_backend.start(QString::fromUtf8(fixture.readAll())), qPrintable(m_backend.errorString()));
    // The store has to be in place before AppCache::init, so that the cache opens with the
    // in-memory one.
    m_storeScope = std::make_unique<ScopedPreferenceStore>(m_store);
    AppCache::init();
    QVERIFY(AppCache::isOpen());
}

// Takes things down in the reverse order of their setup: clients, then the cache, then the store
// it was opened with, and the backend last.
void LeadTeamTest::cleanupTestCase()
{
    m_clients.clear();
    AppCache::reset();
    m_storeScope.reset();
    m_backend.stop();
}

void LeadTeamTest::teamAndSignedOut()
{
    const TeamContext team = run(repo(kSellerA).team());
    QCOMPARE(team.me.displayName, QStringLiteral("Seller A"));
    QCOMPARE(team.me.teamId, kTeamA);
    QVERIFY(!team.me.isOwner);
    QStringList names;
    for (const TeamMember &m : team.members)
        names << m.displayName;
    // Compared as a list, so the order of the members is checked as well.
    QCOMPARE(names, (QStringList{"Owner A", "Seller A", "Seller A2"}));
    QCOMPARE(team.nameOf(kOwnerA).value_or(QString()), QStringLiteral("Owner A"));

    // Signed out: refused before any request, with the sentence the screens show.
    auto signedOut = clientFor(std::nullopt);
    // The repository uses the client by pointer, so signedOut has to stay in scope as long as
    // anonymous does.
    const LeadRepository anonymous(signedOut.get());
    QVERIFY(!anonymous.currentUserId());
    QCOMPARE(run(failureOf(anonymous.team())), QStringLiteral("state: Δεν υπάρχει συνδεδεμένος χρήστης"));
    // The first six characters are exactly "state:", so this checks the kind of failure and leaves
    // the wording to the check above.
    QCOMPARE(run(failureOf(anonymous.savedRoute(QDate(2026, 12, 16), kTeamA))).left(6), QStringLiteral("state:"));
    QCOMPARE(run(failureOf(anonymous.businessSubmissions())).left(6), QStringLiteral("state:"));
    QVERIFY(!anonymous.cachedInterests());

    // The administrator belongs to no team: the backend's refusal comes through.
    QVERIFY(run(failureOf(repo(kAdmin).team())).startsWith(QStringLiteral("database: ")));
}

void LeadTeamTest::referenceCaches()
{
    const LeadRepository seller = repo(kSellerA);
    // A null under the key counts as no cache, so the next two checks start from nothing.
    AppCache::writeJson(QStringLiteral("areas"), QJsonValue());
    QVERIFY(!seller.cachedAreas());
    QVERIFY(!seller.cachedCategories());

    // Reading from the backend also fills the cache, which the cached reads further down rely on.
    const QList<Area> areas = run(seller.areas());
    QStringList names;
    for (const Area &a : areas)
        names << a.name;
    // Sorted by name, as the lists on screen need it.
    QCOMPARE(names, (QStringList{"Αθήνα", "Αττική", "Ζωγράφου", "Κεντρικός Τομέας", "Κρήτη"}));
    const QList<BusinessCategory> categories = run(seller.categories());
    QCOMPARE(categories.size(), 2);
    QCOMPARE(categories.first().section, QStringLiteral("Εστίαση"));

    // What the backend answered is what the next start shows first.
    const std::optional<QList<Area>> cached = seller.cachedAreas();
    // An absent cache would leave nothing to dereference, so this has to hold before the
    // comparisons below.
    QVERIFY(cached);
    QCOMPARE(cached->size(), areas.size());
    // Comparing by position shows that the cache keeps the backend's order, and the parent ids
    // show that the tree of areas survives too.
    QCOMPARE(cached->at(1).id, areas.at(1).id);
    QCOMPARE(cached->at(0).parentId, areas.at(0).parentId);
    QCOMPARE(seller.cachedCategories().value_or(QList<BusinessCategory>{}).size(), 2);

    // name is the message printed when the case fails.
    struct Broken { const char *name; QJsonValue value; };
    // One bad element spoils the whole list: the second case has a complete row followed by the
    // number 3, and the result must be no cache at all and not a list of one.
    const QList<Broken> broken{
        {"not a list", QJsonObject{{"id", "x"}}},
        {"an element that is no object", QJsonArray{QJsonObject{{"id", "a"}, {"name", "A"}, {"region", "R"}, {"center_lat", 1}, {"center_lng", 2}}, 3}},
        {"a row without its name", QJsonArray{QJsonObject{{"id", "a"}, {"region", "R"}, {"center_lat", 1}, {"center_lng", 2}}}},
        {"a position as text", QJsonArray{QJsonObject{{"id", "a"}, {"name", "A"}, {"region", "R"}, {"center_lat", "1"}, {"center_lng", 2}}}},
    };
    // Each value is stored under both keys, since areas and categories are decoded separately. The
    // last value stays in the cache, and no later slot reads these two entries.
    for (const Broken &b : broken) {
        AppCache::writeJson(QStringLiteral("areas"), b.value);
        QVERIFY2(!seller.cachedAreas(), b.name);
        AppCache::writeJson(QStringLiteral("categories"), b.value);
        QVERIFY2(!seller.cachedCategories(), b.name);
    }
}

void LeadTeamTest::assignmentDiff()
{
    const LeadRepository owner = repo(kOwnerA);
    // The id of the membership, which differs from the user id: assignments are keyed by member.
    const QString member = QStringLiteral("aa000000-0000-0000-0000-000000000003");
    QCOMPARE(run(owner.assignments()).value(QStringLiteral("aa000000-0000-0000-0000-000000000002")), QStringList{kUnit});

    // The last argument is what the caller believes is assigned now. With an empty list both areas
    // are additions.
    run(owner.setAssignments(member, {kAthens, kUnit}, {}));
    // Sorted on both sides because the order of a member's areas carries no meaning.
    QCOMPARE(sorted(run(owner.assignments()).value(member)), sorted({kAthens, kUnit}));
    // wanted {Zografou, unit}, current {unit, Athens}: Athens goes, Zografou comes
    run(owner.setAssignments(member, {kZografou, kUnit}, {kUnit, kAthens}));
    QCOMPARE(sorted(run(owner.assignments()).value(member)), sorted({kZografou, kUnit}));

    // Nothing differs: no request at all, so a client whose backend is unreachable still succeeds.
    auto unreachable = clientFor(kOwnerA, QUrl(QStringLiteral("http://127.0.0.1:9")));
    const LeadRepository offline(unreachable.get());
    // The same two areas in another order make no difference, so the comparison has to treat the
    // lists as sets. An empty list of notifications likewise sends nothing.
    QCOMPARE(run(failureOf(offline.setAssignments(member, {kUnit, kZografou}, {kZografou, kUnit}))), QStringLiteral("none"));
    QCOMPARE(run(failureOf(offline.markNotificationsRead({}))), QStringLiteral("none"));
    // The counterpart to the checks above: here Zografou has to go, a request is needed and the
    // connection fails. It shows that their success came from sending nothing.
    QVERIFY(run(failureOf(offline.setAssignments(member, {kUnit}, {kZografou, kUnit}))).startsWith(QStringLiteral("transport: ")));

    // A seller's change is refused by the backend's rules and changes nothing.
    run(failureOf(repo(kSellerA).setAssignments(member, {}, {kZografou, kUnit})));
    // Read by the owner, so the count reflects the database and not what the seller's call
    // reported.
    QCOMPARE(run(owner.assignments()).value(member).size(), 2);
}

void LeadTeamTest::interestsAndFlags()
{
    const LeadRepository owner = repo(kOwnerA);
    const LeadRepository seller = repo(kSellerA);
    QCOMPARE(run(seller.teamInterests()), QStringList());
    // The fallback "missing" tells the two cases apart: a cached empty list equals QStringList(),
    // while an absent cache would give the fallback and fail.
    QCOMPARE(seller.cachedInterests().value_or(QStringList{"missing"}), QStringList());

    QCOMPARE(run(failureOf(seller.setTeamInterests({kCafe}))), QStringLiteral("database: Only the team owner can do this"));
    run(owner.setTeamInterests({kCafe}));
    // The seller's cache changes through this read and not through the owner's write, so the order
    // of these two checks matters.
    QCOMPARE(run(seller.teamInterests()), QStringList{kCafe});
    QCOMPARE(seller.cachedInterests().value_or(QStringList()), QStringList{kCafe});
    // each user has their own entry
    QVERIFY(!repo(kOwnerB).cachedInterests());
    // Puts the team back to having no interests, as the slot found it.
    run(owner.setTeamInterests({}));

    QVERIFY(run(repo(kAdmin).isAppAdmin()));
    QVERIFY(!run(seller.isAppAdmin()));
    QVERIFY(run(seller.ping()));

    const QList<TeamTag> none = run(seller.tags());
    QVERIFY(none.isEmpty());
    QVERIFY(m_backend.exec("insert into public.team_tags (team_id, name, color) values ('" + kTeamA + "', 'Ζεστό', null), ('" + kTeamA
                           + "', 'Αργό', '#112233')"));
    // "Ζεστό" was inserted first and comes back second, so the tags are sorted by name. It has no
    // color in the table and arrives with the default #5B8DEF.
    const QList<TeamTag> tags = run(seller.tags());
    QCOMPARE(tags.size(), 2);
    QCOMPARE(tags.at(0).name, QStringLiteral("Αργό"));
    QCOMPARE(tags.at(1).color, QStringLiteral("#5B8DEF"));
    QVERIFY(run(repo(kOwnerB).tags()).isEmpty());
}

void LeadTeamTest::scriptsKeepTheOldOnFailure()
{
    const LeadRepository owner = repo(kOwnerA);
    // Asks the backend anew on each call and returns the body of the script without a category. An
    // empty string means there is none.
    auto general = [&] {
        for (const CallScript &s : run(owner.scripts())) {
            if (!s.categoryId)
                return s.body;
        }
        return QString();
    };
    QCOMPARE(general(), QStringLiteral("Γενικό A"));
    // No category means the team's general script. The text is trimmed before it is stored.
    run(owner.saveScript(kTeamA, std::nullopt, QStringLiteral("  Καλησπέρα  ")));
    QCOMPARE(general(), QStringLiteral("Καλησπέρα"));
    // the database fails halfway through this save: the old script is still there
    QVERIFY(run(failureOf(owner.saveScript(kTeamA, std::nullopt, QStringLiteral("σπάει")))).startsWith(QStringLiteral("database: ")));
    // Replacing a script has to happen as a whole: if the old one were removed in a step of its
    // own, the failure above would leave the team without any.
    QCOMPARE(general(), QStringLiteral("Καλησπέρα"));
    run(owner.saveScript(kTeamA, kCafe, QStringLiteral("Για καφετέριες")));
    // The general script and the one for the category exist side by side.
    QCOMPARE(run(owner.scripts()).size(), 2);
    // A text of nothing but spaces is empty after trimming, and saving it deletes the script, so
    // the count falls from 2 to 1.
    run(owner.saveScript(kTeamA, kCafe, QStringLiteral("   ")));
    QCOMPARE(run(owner.scripts()).size(), 1);
    QCOMPARE(run(failureOf(repo(kSellerA).saveScript(kTeamA, std::nullopt, QStringLiteral("x")))),
             QStringLiteral("database: Only the team owner can do this"));
    // The refused save by the seller must not have touched the text.
    QCOMPARE(general(), QStringLiteral("Καλησπέρα"));
}

void LeadTeamTest::dayAndRoute()
{
    const LeadRepository seller = repo(kSellerA);
    const QList<AgendaItem> agenda = run(seller.todayAgenda());
    QStringList kinds;
    for (const AgendaItem &item : agenda)
        kinds << item.kind;
    // The order is part of the check: overdue callbacks first, then the callbacks of the day, then
    // appointments.
    QCOMPARE(kinds, (QStringList{"overdue", "callback", "appointment"}));
    QCOMPARE(agenda.first().note.value_or(QString()), QStringLiteral("πάρε ξανά"));

    const QJsonObject day = run(seller.myDay());
    QCOMPARE(day.value("calls_today").toInt(), 2);
    QCOMPARE(day.value("display_name").toString(), QStringLiteral("Seller A"));

    // Set by the owner and read by the seller, because the goal belongs to the team.
    run(repo(kOwnerA).setDailyCallGoal(45));
    QCOMPARE(run(seller.myDay()).value("goal").toInt(), 45);

    // The day is asked of the backend, since the machine running the test may be on another date
    // than the team around midnight, and the appointments would then be missed.
    const QDate today = QDate::fromString(QString::fromUtf8(m_backend.value("select public.team_local_day()")), Qt::ISODate);
    const QList<QJsonObject> route = run(seller.routeAppointments(today));
    QCOMPARE(route.size(), 1);
    QCOMPARE(route.first().value("business_id").toString(), QStringLiteral("e2000000-0000-0000-0000-000000000004"));

    // Before the first save the answer is an empty optional, which differs from a saved route
    // without stops.
    QVERIFY(!run(seller.savedRoute(today, kTeamA)));
    // Deliberately not in the order of the ids, so a route that came back sorted would fail the
    // comparison.
    const QStringList stops{QStringLiteral("e2000000-0000-0000-0000-000000000004"), QStringLiteral("e2000000-0000-0000-0000-000000000001")};
    run(seller.saveRoute(today, kTeamA, stops));
    QCOMPARE(run(seller.savedRoute(today, kTeamA)).value_or(QStringList()), stops);
    // A second save for the same day replaces the route and does not add to it.
    run(seller.saveRoute(today, kTeamA, {stops.at(1)}));
    QCOMPARE(run(seller.savedRoute(today, kTeamA)).value_or(QStringList()), QStringList{stops.at(1)});
    // Routes are personal: a colleague in the same team has none for that day.
    QVERIFY(!run(repo(kSeller2A).savedRoute(today, kTeamA)));
}

void LeadTeamTest::teamScreens()
{
    const LeadRepository owner = repo(kOwnerA);
    // The owner alone may create a code; the seller's attempt below ends with the database's
    // message.
    const QString code = run(owner.createInvite());
    QCOMPARE(code.size(), 8);
    QCOMPARE(run(failureOf(repo(kSellerA).createInvite())), QStringLiteral("database: Only the team owner can do this"));
    QCOMPARE(run(failureOf(repo(kOwnerB).acceptInvite(QStringLiteral("NOSUCH00")))), QStringLiteral("database: Invalid invitation code"));

    const QList<QJsonObject> stats = run(owner.memberStats());
    // One entry for each of the three members of team A.
    QCOMPARE(stats.size(), 3);
    QCOMPARE(stats.at(1).value("calls").toInt(), 3);
    // the assigned unit, Ζωγράφου (assigned and worked) and Αθήνα (worked)
    QCOMPARE(run(owner.areaCoverage()).size(), 3);

    // Assigns a business to one person, which is separate from the areas that setAssignments gives
    // out.
    run(owner.setBusinessAssignee(QStringLiteral("e2000000-0000-0000-0000-000000000002"), kSeller2A));
    QCOMPARE(run(owner.businessAssignee(QStringLiteral("e2000000-0000-0000-0000-000000000002"), kTeamA)).value_or(QString()), kSeller2A);
    const QList<QJsonObject> assigned = run(owner.businessAssignments());
    QCOMPARE(assigned.size(), 3);
    // No user takes the assignment away, and the lookup afterwards is empty.
    run(owner.setBusinessAssignee(QStringLiteral("e2000000-0000-0000-0000-000000000002"), std::nullopt));
    QVERIFY(!run(owner.businessAssignee(QStringLiteral("e2000000-0000-0000-0000-000000000002"), kTeamA)));

    const QList<QJsonObject> reports = run(owner.teamQualityReports(kTeamA));
    QCOMPARE(reports.size(), 1);
    // The business comes as an object nested in the report, so the name can be shown without a
    // second request.
    QCOMPARE(reports.first().value("businesses").toObject().value("name").toString(), QStringLiteral("Καφέ Ένα"));
    const QJsonObject quality = run(owner.businessQuality(QStringLiteral("e2000000-0000-0000-0000-000000000001")));
    QCOMPARE(quality.value("reports").toArray().size(), 1);
    // Resolving takes the report off the team's list. The count of open reports in
    // proposalsAndAdministration depends on it.
    run(owner.resolveReport(reports.first().value("id").toString()));
    QVERIFY(run(owner.teamQualityReports(kTeamA)).isEmpty());

    // Takes the membership id, the same one assignmentDiff uses, so that member's assignments
    // cannot be tested after this point.
    run(owner.removeMember(QStringLiteral("aa000000-0000-0000-0000-000000000003")));
    QCOMPARE(run(owner.team()).members.size(), 2);
}

void LeadTeamTest::proposalsAndAdministration()
{
    const LeadRepository seller = repo(kSellerA);
    const LeadRepository admin = repo(kAdmin);
    const QJsonObject params{{"p_name", "Νέο Καφέ"}, {"p_category_id", kCafe}, {"p_area_id", kAthens}, {"p_address", "Οδός 9"},
                             {"p_lat", 37.9875}, {"p_lng", 23.7311}, {"p_phone", ""}, {"p_website", ""}};
    const QString id = run(seller.submitBusiness(params));
    // The same proposal again is refused while the first is waiting, so a double click cannot
    // create two.
    QCOMPARE(run(failureOf(seller.submitBusiness(params))), QStringLiteral("database: Already submitted"));
    const QList<QJsonObject> mine = run(seller.businessSubmissions());
    QCOMPARE(mine.size(), 1);
    QCOMPARE(mine.first().value("categories").toObject().value("name").toString(), QStringLiteral("Καφετέρια"));
    // The administrator's list reaches beyond the proposals of one user: ten here against the
    // seller's one.
    QCOMPARE(run(admin.businessSubmissions(true)).size(), 10);
    QVERIFY(run(admin.submissionMatches(id)).isEmpty());
    run(admin.reviewSubmission(id, QStringLiteral("reject"), std::nullopt, QStringLiteral("Όχι")));
    // The note of the decision has to reach the person who made the proposal.
    QCOMPARE(run(seller.businessSubmissions()).first().value("review_note").toString(), QStringLiteral("Όχι"));

    QCOMPARE(run(admin.openReports()).size(), 1); // team B's report; team A's was resolved
    QCOMPARE(run(admin.doNotCallList()).size(), 2);
    // The seller gets an empty list and no error, as row rules filter what a read returns.
    QVERIFY(run(seller.doNotCallList()).isEmpty());
    QCOMPARE(run(failureOf(admin.unmarkDoNotCall(QStringLiteral("dc000000-0000-0000-0000-000000000002")))),
             QStringLiteral("database: An erased business cannot be restored"));

    const QList<QJsonObject> pairs = run(admin.possibleDuplicates());
    // The refused merge below has to leave both pairs in place, since the step after it uses the
    // first of them.
    QCOMPARE(pairs.size(), 2);
    // merging away the record team B worked on is refused with the message the page recognises
    QCOMPARE(run(failureOf(admin.reviewDuplicatePair(QStringLiteral("e3000000-0000-0000-0000-000000000003"),
                                                     QStringLiteral("e3000000-0000-0000-0000-000000000004"), QStringLiteral("merge"),
                                                     QStringLiteral("e3000000-0000-0000-0000-000000000003")))),
             QStringLiteral("database: Existing work requires manual review"));
    run(admin.reviewDuplicatePair(pairs.first().value("a_id").toString(), pairs.first().value("b_id").toString(),
                                  QStringLiteral("separate"), std::nullopt));
    // A pair judged to be separate is no longer offered, which leaves one of the two.
    QCOMPARE(run(admin.possibleDuplicates()).size(), 1);

    // The second row has no area, so the import has one row to accept and one to refuse.
    const QJsonArray rows{QJsonObject{{"name", "Καφέ Εισαγωγής"}, {"category", "Καφετέρια"}, {"area", "Αθήνα"}},
                          QJsonObject{{"name", "Χωρίς περιοχή"}, {"category", "Καφετέρια"}}};
    const QJsonObject result = run(admin.importCsv(rows));
    // A bad row does not stop the good one. Rows are counted from zero, so the second is reported
    // as 1.
    QCOMPARE(result.value("inserted").toInt(), 1);
    QCOMPARE(result.value("errors").toArray().size(), 1);
    QCOMPARE(result.value("errors").toArray().at(0).toObject().value("row").toInt(), 1);
    QCOMPARE(run(failureOf(seller.importCsv(rows))), QStringLiteral("database: Only administrators can do this"));
}

void LeadTeamTest::alertsAndNotifications()
{
    const LeadRepository seller = repo(kSellerA);
    const QList<AlertSubscription> before = run(seller.subscriptions());
    QCOMPARE(before.size(), 1);
    QCOMPARE(before.first().areaIds, QStringList{QStringLiteral("e0000000-0000-0000-0000-000000000001")});

    // Without an id this adds a subscription. With an id, as in the next save, it changes that
    // row.
    run(seller.saveSubscription(kTeamA, {kZografou}, {}, true, std::nullopt));
    QList<AlertSubscription> after = run(seller.subscriptions());
    QCOMPARE(after.size(), 2);
    run(seller.saveSubscription(kTeamA, {kZografou}, {kCafe}, false, after.at(1).id));
    after = run(seller.subscriptions());
    // The changed row is still second, so the positions used in these checks hold across an
    // update.
    QCOMPARE(after.at(1).categoryIds, QStringList{kCafe});
    QVERIFY(!after.at(1).active);
    QCOMPARE(after.at(0).categoryIds, QStringList{kCafe}); // the other row is untouched
    run(seller.deleteSubscription(after.at(1).id));
    QCOMPARE(run(seller.subscriptions()).size(), 1);

    // The import above reached the seller through the café subscription.
    const QList<AppNotification> notes = run(seller.notifications());
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().businessName, QStringLiteral("Καφέ Εισαγωγής"));
    QVERIFY(notes.first().isUnread());
    // Marks by id; the list is then read again, because notes is a copy and keeps its old state.
    run(seller.markNotificationsRead({notes.first().id}));
    QVERIFY(!run(seller.notifications()).first().isUnread());
    QVERIFY(run(repo(kOwnerB).notifications()).isEmpty());
}

void LeadTeamTest::assignmentPages()
{
    // 999 more on top of the one left: exactly two full pages, so a third request finds none.
    QVERIFY(m_backend.exec(QStringLiteral(
        "insert into public.businesses (id, name, category_id, area_id, lat, lng) "
        "select ('f0000000-0000-0000-0000-' || lpad(i::text, 12, '0'))::uuid, 'Φούρνος ' || lpad(i::text, 4, '0'), "
        "'e1000000-0000-0000-0000-000000000002', 'e0000000-0000-0000-0000-000000000004', 37.9 + i * 0.00001, 23.7 "
        "from generate_series(1, 999) i;"
        "insert into public.business_assignments (team_id, business_id, user_id) "
        "select '%1', ('f0000000-0000-0000-0000-' || lpad(i::text, 12, '0'))::uuid, '%2' from generate_series(1, 999) i")
                               .arg(kTeamA, kSellerA)));
    const QList<QJsonObject> all = run(repo(kOwnerA).businessAssignments());
    // The 999 inserted above and the one left from teamScreens. With pages of 500, the reading has
    // to go on after the second full page and accept an empty third.
    QCOMPARE(all.size(), 1000);
    QSet<QString> ids;
    for (const QJsonObject &row : all)
        ids.insert(row.value("business_id").toString());
    QCOMPARE(ids.size(), 1000); // no row twice across the pages
}

// Runs the slots under a QCoreApplication; the moc file has to be included after it because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(LeadTeamTest)
#include "tst_lead_team.moc"
