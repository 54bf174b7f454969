// The statistics, coverage, team and assignments pages' models against a fresh local backend with
// two teams, signed in as the fixture's users through the application's own backend client.
#include "auth_services.h"
#include "business_workflow_page.h"
#include "coverage_page.h"
#include "i18n.h"
#include "memory_preference_store.h"
#include "repository_clients.h"
#include "stats_page.h"
#include "team_page.h"
#include "app_settings.h"
#include "quick_find.h"
#include "widgets_setup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

const QString kTeamA = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kOwnerA = QStringLiteral("a0000000-0000-0000-0000-000000000001");
const QString kSellerA = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kSeller2A = QStringLiteral("a0000000-0000-0000-0000-000000000003");
const QString kReportA = QStringLiteral("4a000000-0000-0000-0000-000000000001");
const QString kReportB = QStringLiteral("4b000000-0000-0000-0000-000000000001");

QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

QStringList texts(const QVariantList &rows, const QString &key)
{
    QStringList values;
    for (const QVariant &row : rows)
        values << row.toMap().value(key).toString();
    return values;
}

Area area(const QString &id, const QString &name) { return Area{id, name, QStringLiteral("Αττική"), 0, 0, std::nullopt}; }

} // namespace

class TeamPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void coverageLines_data();
    void coverageLines();
    void memberNames_data();
    void memberNames();
    void rates_data();
    void rates();
    void summaries();
    void dayLabels();
    void areaSummaries_data();
    void areaSummaries();
    void assignmentFilter_data();
    void assignmentFilter();
    void coverageLoads();
    void statisticsMatchTheTables();
    void ownerAndSellerViews();
    void inviteJoinAndRemove();
    void wrongCodesAndTheLimit();
    void assignmentsAndReports();
    void teamPageOnScreen();

private:
    /** Makes the user the signed-in one of every page made afterwards. */
    void signIn(const std::optional<QString> &userId);

    TestBackend m_backend;
    std::shared_ptr<MemoryPreferenceStore> m_store = std::make_shared<MemoryPreferenceStore>();
    std::unique_ptr<ScopedPreferenceStore> m_storeScope;
    RepositoryClients m_signIn{m_backend};
    std::vector<std::unique_ptr<BackendClient>> m_clients;
};

void TeamPagesTest::initTestCase()
{
    m_storeScope = std::make_unique<ScopedPreferenceStore>(m_store);
    AppSettings::instance()->load();
    WidgetsSetup::selectStyle();
    const QString fixture = readFile(QStringLiteral("tst_team_fixture.sql"));
    QVERIFY(!fixture.isEmpty());
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
}

void TeamPagesTest::cleanupTestCase()
{
    AuthServices::setClient(nullptr);
    m_clients.clear();
    m_backend.stop();
}

void TeamPagesTest::signIn(const std::optional<QString> &userId)
{
    m_clients.push_back(m_signIn.clientFor(userId));
    AuthServices::setClient(m_clients.back().get());
}

void TeamPagesTest::coverageLines_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty area") << QByteArray(R"({"total":0,"touched":0,"clients":0,"rejected":0})") << false
                                << "0.0% · 0 / 0 προσεγγίστηκαν · 0 πελάτες · 0 απορρίψεις";
    QTest::newRow("45 of 120, assigned") << QByteArray(R"({"total":120,"touched":45,"clients":3,"rejected":7,"assigned_to":"Μαρία"})")
                                         << false << "37.5% · 45 / 120 προσεγγίστηκαν · 3 πελάτες · 7 απορρίψεις · Μαρία";
    QTest::newRow("numeric texts and fractions") << QByteArray(R"({"total":"3","touched":"1.9","clients":null,"assigned_to":null})")
                                                 << false << "33.3% · 1 / 3 προσεγγίστηκαν · 0 πελάτες · 0 απορρίψεις";
    QTest::newRow("everything approached") << QByteArray(R"({"total":8,"touched":8,"clients":8,"rejected":0,"assigned_to":""})")
                                           << false << "100.0% · 8 / 8 προσεγγίστηκαν · 8 πελάτες · 0 απορρίψεις";
    QTest::newRow("thousands grouped") << QByteArray(R"({"total":4838,"touched":208,"clients":1200,"rejected":0})")
                                       << false << "4.3% · 208 / 4.838 προσεγγίστηκαν · 1.200 πελάτες · 0 απορρίψεις";
    QTest::newRow("English") << QByteArray(R"({"total":4838,"touched":208,"clients":1200,"rejected":0})")
                             << true << "4.3% · 208 / 4,838 reached · 1,200 clients · 0 rejected";
}

void TeamPagesTest::coverageLines()
{
    QFETCH(QByteArray, row);
    QFETCH(bool, english);
    QFETCH(QString, line);
    I18n::setLang(english ? AppLang::en : AppLang::el);
    const auto greek = qScopeGuard([] { I18n::setLang(AppLang::el); });
    QCOMPARE(CoveragePageModel::areaLine(QJsonDocument::fromJson(row).object()), line);
}

// The names of the seller lines on the statistics and the coverage page; the former members'
// line is named in the interface's language, whatever the backend calls it.
void TeamPagesTest::memberNames_data()
{
    QTest::addColumn<QByteArray>("fields"); // added to a statistics row and a coverage row
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("statsName");
    QTest::addColumn<QString>("coverageName");

    QTest::newRow("a member") << QByteArray(R"("display_name":"Μαρία","is_owner":false,"former":false)") << false
                              << "Μαρία" << "Μαρία";
    QTest::newRow("the owner") << QByteArray(R"("display_name":"Μαρία","is_owner":true)") << false
                               << "Μαρία" << "Μαρία (υπεύθυνος)";
    QTest::newRow("former members") << QByteArray(R"("display_name":"Πρώην μέλος","is_owner":false,"former":true)") << false
                                    << "Πρώην μέλος" << "Πρώην μέλος";
    QTest::newRow("former members, English") << QByteArray(R"("display_name":"Πρώην μέλος","is_owner":false,"former":true)")
                                             << true << "Former member" << "Former member";
    QTest::newRow("a member named so, English") << QByteArray(R"("display_name":"Πρώην μέλος","is_owner":false)") << true
                                                << "Πρώην μέλος" << "Πρώην μέλος";
}

void TeamPagesTest::memberNames()
{
    QFETCH(QByteArray, fields);
    QFETCH(bool, english);
    QFETCH(QString, statsName);
    QFETCH(QString, coverageName);
    I18n::setLang(english ? AppLang::en : AppLang::el);
    const auto greek = qScopeGuard([] { I18n::setLang(AppLang::el); });
    const QByteArray stat = R"({"day":"2026-12-14","user_id":"u","calls":1,"clients":0,"rejected":0,)" + fields + "}";
    QCOMPARE(DayStat::fromRow(json(stat.constData())).displayName, statsName);
    QCOMPARE(CoveragePageModel::memberName(json(("{" + fields + "}").constData())), coverageName);
}

void TeamPagesTest::rates_data()
{
    QTest::addColumn<qint64>("calls");
    QTest::addColumn<qint64>("clients");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("rate");
    QTest::newRow("3 of 40") << qint64(40) << qint64(3) << false << "7.5%";
    QTest::newRow("1 of 3") << qint64(3) << qint64(1) << false << "33.3%";
    QTest::newRow("all of them") << qint64(12) << qint64(12) << false << "100.0%";
    QTest::newRow("3 of 40, English") << qint64(40) << qint64(3) << true << "7.5%";
    QTest::newRow("clients without calls") << qint64(0) << qint64(2) << false << "—";
    QTest::newRow("nothing") << qint64(0) << qint64(0) << false << "—";
}

void TeamPagesTest::rates()
{
    QFETCH(qint64, calls);
    QFETCH(qint64, clients);
    QFETCH(bool, english);
    QFETCH(QString, rate);
    I18n::setLang(english ? AppLang::en : AppLang::el);
    const auto greek = qScopeGuard([] { I18n::setLang(AppLang::el); });
    QCOMPARE((Totals{calls, clients, 0}.rate()), rate);
}

// Rows of one seller on one day add up in the day's bar and the seller's line; sellers are ordered
// by calls, days by date; a day without rows has no bar.
void TeamPagesTest::summaries()
{
    const QDate monday(2026, 12, 14);
    const QList<DayStat> rows{
        {monday.addDays(1), QStringLiteral("Άννα"), 4, 1, 0},
        {monday, QStringLiteral("Βασίλης"), 10, 0, 2},
        {monday.addDays(1), QStringLiteral("Άννα"), 6, 2, 1},
        {monday.addDays(3), QStringLiteral("Βασίλης"), 1, 0, 0},
    };
    const StatsSummary summary = summarize(rows);
    QCOMPARE(summary.total.calls, 21);
    QCOMPARE(summary.total.clients, 3);
    QCOMPARE(summary.total.rejected, 3);
    QCOMPARE(summary.days.size(), 3);
    QCOMPARE(summary.days.at(0).first, monday);
    QCOMPARE(summary.days.at(1).second.calls, 10);
    QCOMPARE(summary.days.at(1).second.clients, 3);
    QCOMPARE(summary.days.at(2).first, monday.addDays(3));
    QCOMPARE(summary.sellers.size(), 2);
    QCOMPARE(summary.sellers.at(0).first, QStringLiteral("Βασίλης"));
    QCOMPARE(summary.sellers.at(0).second.calls, 11);
    QCOMPARE(summary.sellers.at(1).second.rate(), QStringLiteral("30.0%"));
    QVERIFY(summarize({}).days.isEmpty());
    QCOMPARE(summarize({}).total.rate(), QStringLiteral("—"));

    // A row that breaks the reading rules fails the whole load.
    const QList<QByteArray> broken{R"({"day":"2026-12-14","display_name":"Α","calls":1,"clients":0,"rejected":0})",
                                   R"({"day":"2026-12-14","user_id":"u","display_name":"Α","calls":"1","clients":0,"rejected":0})",
                                   R"({"day":"σήμερα","user_id":"u","display_name":"Α","calls":1,"clients":0,"rejected":0})",
                                   R"({"day":"2026-12-14","user_id":"u","display_name":"Α","calls":1e300,"clients":0,"rejected":0})"};
    for (const QByteArray &row : broken)
        QVERIFY_THROWS_EXCEPTION(std::exception, DayStat::fromRow(QJsonDocument::fromJson(row).object()));
    const DayStat read = DayStat::fromRow(json(R"({"day":"2026-12-14","user_id":"u","display_name":"Α","calls":2.7,"clients":1,"rejected":0})"));
    QCOMPARE(read.calls, 2);
    QCOMPARE(read.day, monday);
}

void TeamPagesTest::dayLabels()
{
    const QDate monday(2026, 12, 14);
    QCOMPARE(StatsPageModel::dayLabel(monday, 14), QStringLiteral("Δε\n14/12"));
    QCOMPARE(StatsPageModel::dayLabel(monday.addDays(6), 3), QStringLiteral("Κυ\n20/12"));
    QCOMPARE(StatsPageModel::dayLabel(monday.addDays(20), 15), QStringLiteral("3"));
}

void TeamPagesTest::areaSummaries_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("summary");
    QTest::newRow("none") << 0 << "Καμία ανάθεση";
    QTest::newRow("four") << 4 << "Α1, Α2, Α3, Α4";
    QTest::newRow("five") << 5 << "Α1, Α2, Α3, Α4 +1";
    QTest::newRow("seven") << 7 << "Α1, Α2, Α3, Α4 +3";
}

void TeamPagesTest::areaSummaries()
{
    QFETCH(int, count);
    QFETCH(QString, summary);
    QList<Area> areas;
    QStringList ids;
    // kept in reverse so the sorting shows; an id outside the set is never named
    for (int i = 9; i >= 1; --i)
        areas.append(area(QString::number(i), QStringLiteral("Α") + QString::number(i)));
    for (int i = 1; i <= count; ++i)
        ids << QString::number(i);
    ids << QStringLiteral("unknown");
    QCOMPARE(TeamPageModel::areaNames(areas, ids), summary);
}

void TeamPagesTest::assignmentFilter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("mineOnly");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no search") << "" << false << true;
    QTest::newRow("seller name, blanks and case") << "  ΜΑΡΊΑ " << false << true;
    QTest::newRow("business and seller together") << "δύο μαρ" << false << true;
    QTest::newRow("accents count") << "φουρνος" << false << false;
    QTest::newRow("another seller's row, mine only") << "" << true << false;
}

void TeamPagesTest::assignmentFilter()
{
    QFETCH(QString, search);
    QFETCH(bool, mineOnly);
    QFETCH(bool, shown);
    const QJsonObject row = json(R"({"business_name":"Φούρνος Δύο","display_name":"Μαρία","user_id":"u1"})");
    QCOMPARE(BusinessWorkflowPageModel::shown(row, search, mineOnly ? std::optional<QString>(QStringLiteral("u2")) : std::nullopt),
             shown);
}

void TeamPagesTest::coverageLoads()
{
    signIn(kOwnerA);
    CoveragePageModel page;
    QCoro::waitFor(page.loadNow());
    QVERIFY2(page.loaded(), qPrintable(page.errorText()));
    QCOMPARE(texts(page.members(), QStringLiteral("name")),
             (QStringList{"Owner A (υπεύθυνος)", "Seller A", "Seller A2"}));
    QCOMPARE(page.members().at(1).toMap().value(QStringLiteral("calls")).toLongLong(),
             m_backend.value("select count(*) from public.call_log where user_id = '" + kSellerA + "' and team_id = '" + kTeamA + "'").toLongLong());
    QCOMPARE(texts(page.areas(), QStringLiteral("name")), (QStringList{"Αθήνα", "Ζωγράφου", "Κεντρικός Τομέας"}));

    // Signed out, a refresh fails but the figures stay; a first load shows the failure.
    signIn(std::nullopt);
    QCoro::waitFor(page.loadNow());
    QVERIFY(page.loaded());
    QCOMPARE(page.members().size(), 3);
    CoveragePageModel fresh;
    QCoro::waitFor(fresh.loadNow());
    QVERIFY(!fresh.loaded());
    QVERIFY2(fresh.errorText().startsWith(QStringLiteral("Αποτυχία φόρτωσης: ")), qPrintable(fresh.errorText()));
}

// The page's figures against direct counts of the call log and the status changes, for each period.
void TeamPagesTest::statisticsMatchTheTables()
{
    QVERIFY(m_backend.exec(
        "insert into public.call_log (business_id, team_id, user_id, outcome, created_at) values "
        "('e2000000-0000-0000-0000-000000000003', '" + kTeamA + "', '" + kSeller2A + "', 'dialed', now() - interval '20 days'),"
        "('e2000000-0000-0000-0000-000000000003', '" + kTeamA + "', '" + kSeller2A + "', 'dialed', now() - interval '1 day');"
        "update public.business_status set deal_stage = 'offer', deal_value = 1500 where team_id = '" + kTeamA
        + "' and business_id = 'e2000000-0000-0000-0000-000000000001';"
          "update public.business_status set deal_stage = 'won', deal_value = 250.4 where team_id = '" + kTeamA
        + "' and business_id = 'e2000000-0000-0000-0000-000000000002'"));
    signIn(kSellerA);
    StatsPageModel page;
    for (const int days : {14, 7, 30}) {
        if (days != page.period()) {
            QSignalSpy changed(&page, &StatsPageModel::changed);
            page.setPeriod(days);
            QVERIFY(!page.loaded());
            QTRY_VERIFY2(page.loaded() || !page.errorText().isEmpty(), "no answer");
        } else {
            QCoro::waitFor(page.loadNow());
        }
        QVERIFY2(page.loaded(), qPrintable(page.errorText()));
        const QString since = "public.team_day_start(public.team_local_day() - " + QString::number(days - 1) + ")";
        QCOMPARE(page.totals().value(QStringLiteral("calls")).toLongLong(),
                 m_backend.value("select count(*) from public.call_log where team_id = '" + kTeamA + "' and created_at >= " + since).toLongLong());
        QCOMPARE(page.totals().value(QStringLiteral("clients")).toLongLong(),
                 m_backend.value("select count(distinct (business_id, user_id, public.team_local_day(changed_at))) from public.business_status_changes "
                                 "where team_id = '" + kTeamA + "' and new_status = 'client' and changed_at >= " + since).toLongLong());
        qint64 barCalls = 0;
        for (const QVariant &day : page.days())
            barCalls += day.toMap().value(QStringLiteral("calls")).toLongLong();
        QCOMPARE(barCalls, page.totals().value(QStringLiteral("calls")).toLongLong());
    }
    // 30 days include Seller A2's call of 20 days ago; the busiest day's bar is the full height.
    double tallest = 0;
    for (const QVariant &day : page.days())
        tallest = std::max(tallest, day.toMap().value(QStringLiteral("barHeight")).toDouble());
    QCOMPARE(tallest, StatsPageModel::kBarArea);
    QCOMPARE(texts(page.pipeline(), QStringLiteral("key")), (QStringList{"offer", "won"}));
    QCOMPARE(texts(page.pipeline(), QStringLiteral("value")), (QStringList{"1 · 1500 €", "1 · 250 €"}));
    QCOMPARE(texts(page.sellers(), QStringLiteral("name")).first(), QStringLiteral("Seller A"));

    // A user in no team: the backend refuses, and the page says so.
    signIn(QStringLiteral("c0000000-0000-0000-0000-000000000001"));
    StatsPageModel refused;
    QCoro::waitFor(refused.loadNow());
    QVERIFY(!refused.loaded());
    QCOMPARE(refused.errorText(), QStringLiteral("Αποτυχία φόρτωσης: Only team members can do this"));
    QVERIFY(m_backend.exec("update public.business_status set deal_stage = null, deal_value = null"));
}

void TeamPagesTest::ownerAndSellerViews()
{
    signIn(kOwnerA);
    TeamPageModel owner;
    QCoro::waitFor(owner.loadNow());
    QVERIFY2(owner.loaded(), qPrintable(owner.errorText()));
    QVERIFY(owner.isOwner());
    QVERIFY(!owner.isAppAdmin());
    QCOMPARE(texts(owner.members(), QStringLiteral("name")), (QStringList{"Owner A (εσείς)", "Seller A", "Seller A2"}));
    QCOMPARE(texts(owner.members(), QStringLiteral("subtitle")),
             (QStringList{"Υπεύθυνος · Καμία ανάθεση", "Πωλητής · Κεντρικός Τομέας", "Πωλητής · Καμία ανάθεση"}));
    QCOMPARE(texts(owner.members(), QStringLiteral("initial")), (QStringList{"O", "S", "S"}));

    signIn(kSellerA);
    TeamPageModel seller;
    QCoro::waitFor(seller.loadNow());
    QVERIFY(seller.loaded());
    QVERIFY(!seller.isOwner());
    QCOMPARE(texts(seller.members(), QStringLiteral("name")), (QStringList{"Owner A", "Seller A (εσείς)", "Seller A2"}));

    // The backend refuses an owner's action to a seller; the snack bar says it in the interface's words.
    QSignalSpy snack(&seller, &TeamPageModel::snack);
    seller.createInvite();
    QTRY_COMPARE(snack.count(), 1);
    QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Μόνο ο υπεύθυνος της ομάδας μπορεί να το κάνει αυτό."));
    QVERIFY(seller.inviteCode().isEmpty());
    QVERIFY(!seller.busy());

    // The owner saves Seller A2's areas: added and removed as chosen, the summary follows.
    signIn(kOwnerA);
    QSignalSpy ownerSnack(&owner, &TeamPageModel::snack);
    const QString seller2Row = QStringLiteral("aa000000-0000-0000-0000-000000000003");
    owner.saveAreas(seller2Row, {QStringLiteral("e0000000-0000-0000-0000-000000000003"), QStringLiteral("e0000000-0000-0000-0000-000000000004")});
    QTRY_COMPARE(ownerSnack.count(), 1);
    QCOMPARE(ownerSnack.at(0).at(0).toString(), QStringLiteral("Οι περιοχές αποθηκεύτηκαν"));
    QCOMPARE(owner.members().at(2).toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("Πωλητής · Αθήνα, Ζωγράφου"));
    owner.saveAreas(seller2Row, {QStringLiteral("e0000000-0000-0000-0000-000000000004")});
    QTRY_COMPARE(ownerSnack.count(), 2);
    QCOMPARE(m_backend.value("select string_agg(area_id::text, ',') from public.area_assignments where member_id = '" + seller2Row + "'"),
             QByteArray("e0000000-0000-0000-0000-000000000004"));
    owner.saveAreas(seller2Row, {});
    QTRY_COMPARE(ownerSnack.count(), 3);
    QCOMPARE(m_backend.value("select count(*) from public.area_assignments where member_id = '" + seller2Row + "'"), QByteArray("0"));
}

// The owner makes a code, a new user joins with it typed loosely, appears in the team, and is
// removed again; a newer code ends the older one.
void TeamPagesTest::inviteJoinAndRemove()
{
    signIn(kOwnerA);
    TeamPageModel owner;
    QCoro::waitFor(owner.loadNow());
    QSignalSpy ownerSnack(&owner, &TeamPageModel::snack);
    owner.createInvite();
    QTRY_VERIFY(!owner.inviteCode().isEmpty() && !owner.busy());
    const QString older = owner.inviteCode();
    owner.createInvite();
    QTRY_VERIFY(owner.inviteCode() != older && !owner.busy());
    const QString code = owner.inviteCode();
    QCOMPARE(ownerSnack.count(), 0);
    owner.copyCode();
    QCOMPARE(QGuiApplication::clipboard()->text(), code);
    QCOMPARE(ownerSnack.at(0).at(0).toString(), QStringLiteral("Ο κωδικός αντιγράφηκε"));

    const QString joinerId = m_backend.createUser(QStringLiteral("new.seller@test"));
    signIn(joinerId);
    TeamPageModel joiner;
    QCoro::waitFor(joiner.loadNow());
    // A new account works in a team of its own, which it owns, until it joins another.
    QVERIFY2(joiner.loaded(), qPrintable(joiner.errorText()));
    QVERIFY(joiner.isOwner());
    QCOMPARE(texts(joiner.members(), QStringLiteral("name")), QStringList{"new.seller (εσείς)"});
    QSignalSpy joinerSnack(&joiner, &TeamPageModel::snack);
    QSignalSpy joined(&joiner, &TeamPageModel::joined);
    joiner.join(older);
    QTRY_COMPARE(joinerSnack.count(), 1);
    QCOMPARE(joinerSnack.at(0).at(0).toString(), QStringLiteral("Ο κωδικός πρόσκλησης έληξε ή αντικαταστάθηκε από νεότερο."));
    QCOMPARE(joined.count(), 0);
    joiner.join(QStringLiteral("  ") + code.toLower() + QStringLiteral(" "));
    QTRY_COMPARE(joinerSnack.count(), 2);
    QCOMPARE(joinerSnack.at(1).at(0).toString(), QStringLiteral("Μπήκατε στην ομάδα"));
    QCOMPARE(joined.count(), 1);
    QTRY_VERIFY(!joiner.isOwner() && !joiner.busy());
    QCOMPARE(texts(joiner.members(), QStringLiteral("name")),
             (QStringList{"new.seller (εσείς)", "Owner A", "Seller A", "Seller A2"}));

    signIn(kOwnerA);
    QCoro::waitFor(owner.loadNow());
    QCOMPARE(texts(owner.members(), QStringLiteral("name")),
             (QStringList{"new.seller", "Owner A (εσείς)", "Seller A", "Seller A2"}));
    const QString rowId = owner.members().at(0).toMap().value(QStringLiteral("rowId")).toString();
    owner.removeMember(rowId);
    QTRY_COMPARE(ownerSnack.count(), 2);
    QCOMPARE(ownerSnack.at(1).at(0).toString(), QStringLiteral("Το μέλος αφαιρέθηκε"));
    QCOMPARE(texts(owner.members(), QStringLiteral("name")), (QStringList{"Owner A (εσείς)", "Seller A", "Seller A2"}));
    // The owner's own membership cannot go.
    owner.removeMember(QStringLiteral("aa000000-0000-0000-0000-000000000001"));
    QTRY_COMPARE(ownerSnack.count(), 3);
    QCOMPARE(ownerSnack.at(2).at(0).toString(), QStringLiteral("Ο υπεύθυνος της ομάδας δεν αφαιρείται."));
}

void TeamPagesTest::wrongCodesAndTheLimit()
{
    const QString guesser = m_backend.createUser(QStringLiteral("page.guesser@test"));
    signIn(guesser);
    TeamPageModel page;
    QSignalSpy snack(&page, &TeamPageModel::snack);
    page.join(QString());
    QTRY_COMPARE(snack.count(), 1);
    QCOMPARE(snack.last().at(0).toString(), QStringLiteral("Γράψτε τον κωδικό πρόσκλησης."));
    for (int i = 0; i < 10; ++i) {
        page.join(QStringLiteral("NOPE%1ABC").arg(i));
        QTRY_COMPARE(snack.count(), i + 2);
        QCOMPARE(snack.last().at(0).toString(), QStringLiteral("Ο κωδικός πρόσκλησης δεν είναι σωστός."));
    }
    page.join(QStringLiteral("NOPEXABC"));
    QTRY_COMPARE(snack.count(), 12);
    QCOMPARE(snack.last().at(0).toString(), QStringLiteral("Πολλοί λάθος κωδικοί πρόσκλησης. Δοκιμάστε ξανά σε μία ώρα."));
}

void TeamPagesTest::assignmentsAndReports()
{
    signIn(kSellerA);
    BusinessWorkflowPageModel seller;
    QCoro::waitFor(seller.loadNow());
    QVERIFY2(seller.errorText().isEmpty(), qPrintable(seller.errorText()));
    QVERIFY(!seller.loading());
    QVERIFY(!seller.isOwner());
    const QStringList all = texts(seller.assignments(), QStringLiteral("title"));
    QCOMPARE(all.size(), 2);
    seller.setMineOnly(true);
    QCOMPARE(texts(seller.assignments(), QStringLiteral("title")), QStringList{"Καφέ Ένα"});
    QVERIFY(texts(seller.assignments(), QStringLiteral("subtitle")).first().startsWith(QStringLiteral("Seller A · Ανοιχτό")));
    seller.setSearch(QStringLiteral("seller a2"));
    QVERIFY(seller.assignments().isEmpty());
    seller.setMineOnly(false);
    QCOMPARE(texts(seller.assignments(), QStringLiteral("title")), QStringList{"Καφέ Τρία"});
    // only team A's open reports
    QCOMPARE(texts(seller.reports(), QStringLiteral("id")), QStringList{kReportA});
    QCOMPARE(texts(seller.reports(), QStringLiteral("subtitle")), QStringList{"Λάθος τηλέφωνο · άλλο νούμερο"});
    QCOMPARE(BusinessWorkflowPageModel::businessLocation(seller.reports().at(0).toMap().value("businessId").toString()),
             QStringLiteral("/?b=e2000000-0000-0000-0000-000000000001"));

    // A seller cannot close a report: the page says so and the report stays.
    QSignalSpy sellerSnack(&seller, &BusinessWorkflowPageModel::snack);
    QCoro::waitFor(seller.resolveNow(kReportA));
    QCOMPARE(sellerSnack.count(), 1);
    QCOMPARE(sellerSnack.at(0).at(0).toString(), QStringLiteral("Η αναφορά δεν έκλεισε. Δοκίμασε ξανά."));
    QCOMPARE(seller.reports().size(), 1);

    signIn(kOwnerA);
    BusinessWorkflowPageModel owner;
    QCoro::waitFor(owner.loadNow());
    QVERIFY(owner.isOwner());
    QCoro::waitFor(owner.resolveNow(kReportA));
    QVERIFY(owner.reports().isEmpty());
    QVERIFY(!m_backend.value("select resolved_at from public.business_reports where id = '" + kReportA + "'").isEmpty());
    QVERIFY(m_backend.value("select resolved_at from public.business_reports where id = '" + kReportB + "'").isEmpty());

    // Signed out: the fixed sentence, nothing of the old rows.
    signIn(std::nullopt);
    QCoro::waitFor(owner.loadNow());
    QCOMPARE(owner.errorText(), QStringLiteral("Δεν φορτώθηκαν οι αναθέσεις. Έλεγξε τη σύνδεση και δοκίμασε ξανά."));
}

// The real page on screen, pressed through its own controls: the owner sees the owner's controls
// and makes a code with the button; a seller's page has none of them.
void TeamPagesTest::teamPageOnScreen()
{
    const auto shown = [](QQuickItem *root, const QString &name) {
        QQuickItem *item = findItem(root, name);
        return item && item->isVisible();
    };
    QVERIFY(m_backend.exec(QStringLiteral("update public.team_members set display_name = display_name || ' <b>x</b>' "
                                          "where team_id = '%1' and role = 'seller'").arg(kTeamA)));
    for (const bool asOwner : {true, false}) {
        signIn(asOwner ? kOwnerA : kSellerA);
        QQuickView view;
        WidgetsSetup::prepareEngine(view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("qrc:/Brontavela/Team/TeamPage.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.resize(1000, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *root = view.rootObject();
        QTRY_VERIFY(shown(root, QStringLiteral("memberCard")));
        QCOMPARE(shown(root, QStringLiteral("inviteCard")), asOwner);
        QCOMPARE(shown(root, QStringLiteral("areasButton")), asOwner);
        QVERIFY(shown(root, QStringLiteral("coverageButton")));
        QVERIFY(!shown(root, QStringLiteral("adminMenuButton")));
        if (!asOwner)
            continue;
        QQuickItem *button = findItem(root, QStringLiteral("newCodeButton"));
        QTest::mouseClick(&view, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
        QTRY_VERIFY(shown(root, QStringLiteral("inviteCode")));
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z2-9]{8}$"))
                    .match(findItem(root, QStringLiteral("inviteCode"))->property("text").toString()).hasMatch());
        view.grabWindow().save(QStringLiteral("%1/team_page_owner.png").arg(qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT", QStringLiteral("."))));

        // The removal question names the member as the name was typed, never read as markup.
        // The first member's own row has none: the first button that shows.
        const std::function<QQuickItem *(QQuickItem *)> visibleRemove = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == u"removeButton" && item->isVisible())
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = visibleRemove(child))
                    return found;
            }
            return nullptr;
        };
        QQuickItem *remove = visibleRemove(root);
        QVERIFY(remove);
        QTest::mouseClick(&view, Qt::LeftButton, {}, remove->mapToScene(remove->boundingRect().center()).toPoint());
        QTRY_VERIFY(shown(root, QStringLiteral("removeQuestion")));
        QQuickItem *question = findItem(root, QStringLiteral("removeQuestion"));
        QVERIFY(question->property("text").toString().contains(QStringLiteral("<b>x</b>")));
        QCOMPARE(question->property("textFormat").toInt(), int(Qt::PlainText));
        QTest::keyClick(&view, Qt::Key_Escape);
        QTRY_VERIFY(!shown(root, QStringLiteral("removeQuestion")));
    }
}

QTEST_MAIN(TeamPagesTest)
#include "tst_team_pages.moc"
