// The details tab's company boxes and its Google box: the number texts and their guarded ratios,
// each box against a fresh local backend with the shared registry fixture (a business with a
// record, one with candidates, one with nothing, statements with a zero base, public money still
// gathering), the failure paths through scripted actions, and grabs of the real card's tab.
#include "../../data/repository_clients.h"
#include "business_card_model.h"
#include "checks_repository.h"
#include "checks_section.h"
#include "company_details.h"
#include "company_insights_repository.h"
#include "company_numbers.h"
#include "fake_clock.h"
#include "financials_section.h"
#include "gemi_repository.h"
#include "gemi_section.h"
#include "http/http_client.h"
#include "i18n.h"
#include "lead_repository.h"
#include "public_money_repository.h"
#include "public_money_section.h"
#include "related_section.h"
#include "quick_find.h"
#include "widgets_setup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QCoroTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QString id(int n)
{
    return QStringLiteral("e2000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

const QString kSellerA = QStringLiteral("a0000000-0000-0000-0000-000000000002");

QString readPath(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList texts(const QVariantList &rows, const QString &key)
{
    QStringList out;
    for (const QVariant &row : rows)
        out << row.toMap().value(key).toString();
    return out;
}

/** Runs a repository call with the repository kept alive in the coroutine frame until it ends. */
template<typename T, typename Repo, typename Call>
QCoro::Task<T> held(Repo repo, Call call)
{
    if constexpr (std::is_void_v<T>)
        co_await call(repo);
    else
        co_return co_await call(repo);
}

template<typename T>
QCoro::Task<T> failWith(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return T{};
}

} // namespace

class CompanySectionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { I18n::setLang(AppLang::el); }

    void numbers_data();
    void numbers();
    void ratiosWithoutABase();
    void initials_data();
    void initials();
    void websiteLinks_data();
    void websiteLinks();

    void registryRecordCandidatesAndNothing();
    void registryDecisionFails();
    void financialsFromStatements();
    void financialsWithAZeroBase();
    void publicMoneyLists();
    void publicMoneyTurnsReadyAfterTwoPolls();
    void publicMoneyPollingStops_data();
    void publicMoneyPollingStops();
    void checksAgainstTheBackend();
    void checksFailOnTheirOwn();
    void relatedCompanies();
    void displayLimits();
    void googleLookup_data();
    void googleLookup();
    void googleQuotaOfTheBackend();
    void staleGoogleAnswerIsDropped();

    void tabGrabs_data();
    void tabGrabs();

private:
    CompanyActions actionsFor(const QString &businessId);

    TestBackend m_backend;
    RepositoryClients m_clients{m_backend};
    std::unique_ptr<BackendClient> m_seller;
    HttpClient m_http;
    QUrl m_statsUrl;
};

void CompanySectionsTest::initTestCase()
{
    WidgetsSetup::selectStyle();
    WidgetsSetup::installFonts();
    const QString fixture = readFile(QStringLiteral("lead_fixture.sql")) + readFile(QStringLiteral("company_fixture.sql")) +
                            readPath(QStringLiteral(BRONTAVELA_COMPANY_FIXTURE));
    QVERIFY(fixture.contains(QLatin1String("100003, 2023, 0")));
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
    m_seller = m_clients.clientFor(kSellerA);
    m_statsUrl = m_backend.baseUrl();
    m_statsUrl.setPath(QStringLiteral("/site-data/kad-industry-stats.json"));
}

void CompanySectionsTest::cleanupTestCase()
{
    m_seller.reset();
    m_backend.stop();
}

CompanyActions CompanySectionsTest::actionsFor(const QString &businessId)
{
    BackendClient *client = m_seller.get();
    HttpClient *http = &m_http;
    const QUrl stats = m_statsUrl;
    const GemiRepository gemi(client);
    const PublicMoneyRepository money(client);
    const ChecksRepository checks(client, http);
    const CompanyInsightsRepository insights(client, http, stats);
    CompanyActions a;
    a.gemiForBusiness = [gemi, businessId] {
        return held<std::optional<BusinessGemi>>(gemi, [businessId](const GemiRepository &r) { return r.forBusiness(businessId); });
    };
    a.gemiSuggestions = [gemi, businessId] {
        return held<QList<GemiSuggestion>>(gemi, [businessId](const GemiRepository &r) { return r.suggestions(businessId); });
    };
    a.gemiDecide = [gemi, businessId](qint64 arGemi, bool confirm) {
        return held<void>(gemi, [=](const GemiRepository &r) { return r.decide(businessId, arGemi, confirm); });
    };
    a.publicMoney = [money, businessId] {
        return held<std::optional<PublicMoney>>(money, [businessId](const PublicMoneyRepository &r) { return r.forBusiness(businessId); });
    };
    a.sanctions = [checks](QString name) {
        return held<SanctionsCheck>(checks, [name](const ChecksRepository &r) { return r.sanctions(name); });
    };
    a.debtor = [checks, businessId] {
        return held<std::optional<DebtorCheck>>(checks, [businessId](const ChecksRepository &r) { return r.debtor(businessId); });
    };
    a.vies = [checks, businessId] {
        return held<ViesCheck>(checks, [businessId](const ChecksRepository &r) { return r.vies(businessId); });
    };
    a.financials = [insights, businessId] {
        return held<std::optional<BusinessFinancials>>(insights, [businessId](const CompanyInsightsRepository &r) {
            return r.financials(businessId);
        });
    };
    a.industry = [insights](QString division) {
        return held<std::optional<IndustryStats>>(insights, [division](const CompanyInsightsRepository &r) {
            return r.industry(division);
        });
    };
    a.sameAddress = [insights, businessId] {
        return held<QList<RelatedCompany>>(insights, [businessId](const CompanyInsightsRepository &r) {
            return r.sameAddress(businessId);
        });
    };
    a.similar = [insights, businessId] {
        return held<QList<RelatedCompany>>(insights, [businessId](const CompanyInsightsRepository &r) {
            return r.similar(businessId);
        });
    };
    return a;
}

// ---- Number texts ----

void CompanySectionsTest::numbers_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("millions") << "el" << "money" << 2345678.0 << "2,3 εκ. €";
    QTest::newRow("thousands") << "el" << "money" << 45600.0 << "46 χιλ. €";
    QTest::newRow("units, negative") << "el" << "money" << -740.0 << "-740 €";
    QTest::newRow("999") << "el" << "money" << 999.0 << "999 €";
    QTest::newRow("1000") << "el" << "money" << 1000.0 << "1 χιλ. €";
    QTest::newRow("999600") << "el" << "money" << 999600.0 << "1.000 χιλ. €";
    QTest::newRow("1000000") << "el" << "money" << 1000000.0 << "1,0 εκ. €";
    QTest::newRow("loss in thousands") << "el" << "money" << -50000.0 << "-50 χιλ. €";
    QTest::newRow("english millions") << "en" << "money" << 2345678.0 << "2.3 m €";
    QTest::newRow("pct") << "el" << "pct" << 12.34 << "+12,3%";
    QTest::newRow("pct zero") << "el" << "pct" << 0.0 << "+0,0%";
    QTest::newRow("pct negative") << "el" << "pct" << -5.0 << "-5,0%";
    QTest::newRow("euros") << "el" << "euros" << 12500.5 << "12.500,5 €";
    QTest::newRow("euros english") << "en" << "euros" << 12500.5 << "12,500.5 €";
    QTest::newRow("euros three decimals") << "el" << "euros" << 0.1234 << "0,123 €";
}

void CompanySectionsTest::numbers()
{
    QFETCH(QString, lang);
    QFETCH(QString, kind);
    QFETCH(double, value);
    QFETCH(QString, expected);
    I18n::setLang(lang == QLatin1String("en") ? AppLang::en : AppLang::el);
    const QString text = kind == QLatin1String("money") ? CompanyNumbers::money(value)
                         : kind == QLatin1String("pct") ? CompanyNumbers::pct(value)
                                                        : CompanyNumbers::euros(value);
    QCOMPARE(text, expected);
}

void CompanySectionsTest::ratiosWithoutABase()
{
    using CompanyNumbers::growth;
    using CompanyNumbers::ratio;
    QCOMPARE(growth(2000000.0, 1600000.0), 25.0);
    QCOMPARE(growth(100.0, 0.0), std::nullopt);
    QCOMPARE(growth(100.0, -50.0), std::nullopt); // a negative base would flip the sign
    QCOMPARE(growth(100.0, std::nullopt), std::nullopt);
    QCOMPARE(ratio(-50000.0, 1000000.0), -0.05);
    QCOMPARE(ratio(-5000.0, 0.0), std::nullopt);
    QCOMPARE(CompanyNumbers::pctOrDash(std::nullopt), QStringLiteral("—"));
    QCOMPARE(CompanyNumbers::amount(QStringLiteral("usd"), 5000), QStringLiteral("5.000 USD"));
    QCOMPARE(CompanyNumbers::amount(std::nullopt, 18000), QStringLiteral("18.000 €"));
    QCOMPARE(CompanyNumbers::amount(QStringLiteral("eur"), 18000), QStringLiteral("18.000 €"));
}

void CompanySectionsTest::initials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("punctuation") << "Α.Ε. ΚΑΦΕΤΕΡΙΑ «Ο ΗΛΙΟΣ»" << "ΑΕ";
    QTest::newRow("two words") << "καφέ άλφα" << "ΚΆ";
    QTest::newRow("one word") << "Omega" << "O";
    QTest::newRow("no letters") << "«» -- ." << "";
}

void CompanySectionsTest::initials()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(RelatedCompaniesSection::initials(name), expected);
}

// ---- Registry ----

void CompanySectionsTest::registryRecordCandidatesAndNothing()
{
    GemiCardSection linked;
    linked.start(actionsFor(id(1)), id(1), QStringLiteral("Καφέ Άλφα"));
    QTRY_COMPARE(linked.mode(), QStringLiteral("record"));
    const QVariantMap record = linked.record();
    QCOMPARE(record.value("closed").toBool(), false);
    const QVariantList identity = record.value("identity").toList();
    QCOMPARE(texts(identity, "label").mid(0, 2), (QStringList{"ΑΦΜ", "Αρ. ΓΕΜΗ"}));
    QCOMPARE(identity.at(0).toMap().value("value").toString(), QStringLiteral("094000001"));
    QCOMPARE(identity.last().toMap().value("value").toString(),
             QStringLiteral("56.30.10 Υπηρεσίες καφετέριας · κύρια\n56.10.11"));
    QCOMPARE(texts(record.value("financeRows").toList(), "value"),
             (QStringList{"10.000 €", "2.500,5 €", "100 × 100 € (Εταιρικά μερίδια)"}));
    QCOMPARE(record.value("branchTitle").toString(), QStringLiteral("Υποκαταστήματα (3)"));
    QVERIFY(record.value("branchesMissing").toBool());
    const QVariantList history = record.value("history").toList();
    QCOMPARE(history.first().toMap().value("text").toString(), QStringLiteral("Ισολογισμός 2024"));
    QCOMPARE(history.first().toMap().value("url").toString(), QStringLiteral("https://gemi.test/d/1"));
    QCOMPARE(history.last().toMap().value("date").toString(), QStringLiteral("2/3/2015"));
    QVERIFY(texts(history, "text").contains(QStringLiteral("Σύσταση")));

    GemiCardSection proposed;
    QSignalSpy toasts(&proposed, &InsightSection::toast);
    proposed.start(actionsFor(id(3)), id(3), QStringLiteral("Φαρμακείο Γάμμα"));
    QTRY_COMPARE(proposed.mode(), QStringLiteral("candidates"));
    QCOMPARE(proposed.candidatesHeading(), QStringLiteral("Πιθανές εταιρείες ΓΕΜΗ"));
    QCOMPARE(proposed.candidates().size(), 2);
    proposed.decide(1, false);
    QVERIFY(proposed.busy());
    QTRY_VERIFY(!proposed.busy());
    QCOMPARE(proposed.candidates().size(), 1);
    QCOMPARE(proposed.candidatesHeading(), QStringLiteral("Πιθανή εταιρεία ΓΕΜΗ"));
    QCOMPARE(toasts.count(), 0);
    // Confirming the remaining one turns the box into the record.
    proposed.decide(0, true);
    QTRY_COMPARE(proposed.mode(), QStringLiteral("record"));
    QCOMPARE(toasts.count(), 1);
    QVERIFY(toasts.at(0).at(0).toString().startsWith(QStringLiteral("Συνδέθηκε με το ΓΕΜΗ.")));

    GemiCardSection nothing;
    nothing.start(actionsFor(id(2)), id(2), QStringLiteral("ΚΑΦΕΤΕΡΙΑ ΒΗΤΑ 100%"));
    QTest::qWait(300);
    QCOMPARE(nothing.mode(), QString());
}

void CompanySectionsTest::registryDecisionFails()
{
    CompanyActions a;
    a.gemiForBusiness = []() -> QCoro::Task<std::optional<BusinessGemi>> { co_return std::nullopt; };
    a.gemiSuggestions = []() -> QCoro::Task<QList<GemiSuggestion>> {
        GemiSuggestion s;
        s.arGemi = 7;
        s.name = QStringLiteral("ΜΟΝΗ ΟΕ");
        co_return QList<GemiSuggestion>{s};
    };
    a.gemiDecide = [](qint64, bool) {
        return failWith<void>(std::make_exception_ptr(DatabaseError(QStringLiteral("42501"), QStringLiteral("denied"))));
    };
    GemiCardSection box;
    QSignalSpy toasts(&box, &InsightSection::toast);
    box.start(a, id(9), QString());
    QTRY_COMPARE(box.candidates().size(), 1);
    box.decide(0, true);
    QTRY_COMPARE(toasts.count(), 1);
    QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("Δεν έγινε. Δοκιμάστε ξανά."));
    QCOMPARE(box.candidates().size(), 1);
    QVERIFY(!box.busy());
}

// ---- Financials ----

void CompanySectionsTest::financialsFromStatements()
{
    CompanyInsightsRepository::resetIndustryCache();
    FinancialsSection box;
    box.start(actionsFor(id(1)), id(1), QString());
    QTRY_VERIFY(box.hasIndustry());
    const QVariantList stats = box.stats();
    QCOMPARE(texts(stats, "label"), (QStringList{"Κύκλος εργασιών 2024", "Κέρδη μετά φόρων 2024"}));
    QCOMPARE(texts(stats, "value"), (QStringList{"236 χιλ. €", "23 χιλ. €"}));
    QCOMPARE(stats.at(0).toMap().value("sub").toString(), QStringLiteral("+12,4% έναντι 2023"));
    QCOMPARE(stats.at(0).toMap().value("subColor").toString(), QStringLiteral("#22C55E"));
    QCOMPARE(stats.at(1).toMap().value("sub").toString(), QStringLiteral("καθαρό περιθώριο +9,8%"));
    QCOMPARE(box.tableYears(), (QStringList{"2024", "2023", "2022"}));
    QCOMPARE(texts(box.tableRows(), "label").size(), 6);
    QCOMPARE(box.comparison(),
             QStringLiteral("Μέσος τζίρος επιχείρησης του κλάδου (2023): 25 χιλ. € · η επιχείρηση: 236 χιλ. € (9,4× τον μέσο όρο)"));
    const QVariantList chart = box.chart();
    QCOMPARE(texts(chart, "label"), (QStringList{"2022", "2023", "2024", "Μέσος όρος κλάδου"}));
    QCOMPARE(chart.at(2).toMap().value("share").toDouble(), 1.0);
    QVERIFY(box.industryLine().startsWith(QStringLiteral("500 επιχειρήσεις · 2.100 απασχολούμενοι")));
    QCOMPARE(box.indices().at(0).toMap().value("change").toString(), QStringLiteral("+3,1%"));
    QVERIFY(!box.attribution().isEmpty());
}

void CompanySectionsTest::financialsWithAZeroBase()
{
    // Previous turnover 0: no growth to show, so no sub-text (neither an infinite one nor a dash).
    FinancialsSection zeroBase;
    zeroBase.start(actionsFor(id(7)), id(7), QString());
    QTRY_VERIFY(!zeroBase.stats().isEmpty());
    QCOMPARE(zeroBase.stats().at(0).toMap().value("sub").toString(), QString());
    QCOMPARE(zeroBase.stats().at(0).toMap().value("subColor").toString(), QString());

    // Latest turnover 0 with a loss: the margin cannot be computed, so no sub-text.
    FinancialsSection zeroTurnover;
    zeroTurnover.start(actionsFor(id(5)), id(5), QString());
    QTRY_VERIFY(!zeroTurnover.stats().isEmpty());
    const QVariantList stats = zeroTurnover.stats();
    QCOMPARE(texts(stats, "value"), (QStringList{"0 €", "-5 χιλ. €", "1"}));
    QCOMPARE(stats.at(1).toMap().value("sub").toString(), QString());
    QCOMPARE(stats.at(1).toMap().value("subColor").toString(), QStringLiteral("#E5484D"));

    // Neither statements nor years, still being read: both lines, nothing else.
    FinancialsSection pending;
    BusinessFinancials f;
    f.pending = true;
    pending.show(f, std::nullopt);
    QVERIFY(pending.noStatements() && pending.pending());
    QVERIFY(pending.stats().isEmpty() && pending.tableYears().isEmpty() && pending.attribution().isEmpty());
}

// ---- Public money ----

void CompanySectionsTest::publicMoneyLists()
{
    PublicMoneySection box;
    box.start(actionsFor(id(1)), id(1), QString());
    QTRY_VERIFY(box.shown());
    const QVariantList lists = box.lists();
    QCOMPARE(lists.size(), 3);
    QCOMPARE(texts(lists, "title"), (QStringList{"Δημόσιες συμβάσεις · 12 (3 έτη)", "Πράξεις στη Διαύγεια · 1 (2 έτη)",
                                                 "Έργα ΕΣΠΑ ως ανάδοχος · 1 (www.espa.gr)"}));
    const QVariantMap contract = lists.at(0).toMap().value("rows").toList().at(0).toMap();
    QCOMPARE(contract.value("amount").toString(), QStringLiteral("12.400 €"));
    QCOMPARE(contract.value("tip").toString(), QStringLiteral("Σύμβαση (PDF)"));
    QCOMPARE(lists.at(0).toMap().value("note").toString(), QStringLiteral("Εμφανίζονται οι πιο πρόσφατες 1."));
    QCOMPARE(lists.at(2).toMap().value("rows").toList().at(0).toMap().value("detail").toString(),
             QStringLiteral("ΕΥΔ ΕΠΑνΕΚ · MIS MIS5000123"));
    QVERIFY(box.contractsNote());

    QSignalSpy links(&box, &InsightSection::openLink);
    QSignalSpy toasts(&box, &InsightSection::toast);
    box.stateAid(QStringLiteral("eu"));
    QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("Το ΑΦΜ 094000001 αντιγράφηκε· επικόλλησέ το στην αναζήτηση."));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("094000001"));
    QCOMPARE(links.at(0).at(0).toString(), euStateAidSearch().toString());
}

void CompanySectionsTest::publicMoneyTurnsReadyAfterTwoPolls()
{
    QVERIFY(m_backend.exec(QStringLiteral("update public.public_money_fetches set pending = true where afm = '094000002'")));
    FakeScheduler scheduler;
    PublicMoneySection box;
    box.setScheduler(&scheduler);
    box.start(actionsFor(id(4)), id(4), QString());
    QTRY_VERIFY(box.pending());
    QCOMPARE(scheduler.pending(), 1);
    scheduler.advance(PublicMoneySection::kDefaultInterval);
    QTRY_COMPARE(box.pollsScheduled(), 2);
    QVERIFY(box.pending());
    QVERIFY(m_backend.exec(QStringLiteral(
        "update public.public_money_fetches set pending = false, khmdhs_total = 1 where afm = '094000002';"
        "insert into public.public_money_items (afm, source, ref, item_date, kind, title, organization, amount, url) values "
        "('094000002', 'khmdhs', '25SYMV9', '2026-02-01', 'Σύμβαση', 'Γεύματα', 'Δήμος Αθηναίων', 900, null)")));
    scheduler.advance(PublicMoneySection::kDefaultInterval);
    QTRY_VERIFY(!box.pending());
    QCOMPARE(box.lists().at(0).toMap().value("rows").toList().size(), 1);
    QCOMPARE(box.lists().size(), 2); // no structural-fund list without any
    QCOMPARE(scheduler.pending(), 0);
    QCOMPARE(box.pollsScheduled(), 2);
}

void CompanySectionsTest::publicMoneyPollingStops_data()
{
    QTest::addColumn<int>("failAt");
    QTest::addColumn<bool>("destroyEarly");
    QTest::addColumn<int>("expectedCalls");
    QTest::newRow("stays pending: first load and 8 polls") << 0 << false << 9;
    QTest::newRow("a failed second load stops") << 2 << false << 2;
    QTest::newRow("the box goes during the wait") << 0 << true << 1;
}

void CompanySectionsTest::publicMoneyPollingStops()
{
    QFETCH(int, failAt);
    QFETCH(bool, destroyEarly);
    QFETCH(int, expectedCalls);
    FakeScheduler scheduler;
    auto calls = std::make_shared<int>(0);
    CompanyActions a;
    a.publicMoney = [calls, failAt]() -> QCoro::Task<std::optional<PublicMoney>> {
        ++*calls;
        if (*calls == failAt)
            throw DatabaseError(QStringLiteral("57014"), QStringLiteral("canceled"));
        PublicMoney m;
        m.afm = QStringLiteral("094000002");
        m.pending = true;
        co_return m;
    };
    auto box = std::make_unique<PublicMoneySection>();
    box->setScheduler(&scheduler);
    box->start(a, id(4), QString());
    QCOMPARE(*calls, 1);
    if (destroyEarly)
        box.reset();
    for (int i = 0; i < 12; ++i)
        scheduler.advance(PublicMoneySection::kDefaultInterval);
    QCOMPARE(*calls, expectedCalls);
    QCOMPARE(scheduler.pending(), 0);
    if (box)
        QVERIFY(box->pending()); // the last stored record still shows the pending text
}

// ---- Checks ----

void CompanySectionsTest::checksAgainstTheBackend()
{
    ChecksSection linked;
    linked.start(actionsFor(id(1)), id(1), QStringLiteral("ΚΑΦΕ ΑΛΦΑ"));
    QCOMPARE(linked.buttonLabel(), QStringLiteral("Έλεγχος"));
    QVERIFY(linked.lines().isEmpty());
    linked.run();
    QVERIFY(linked.running());
    QTRY_VERIFY(!linked.running());
    QCOMPARE(linked.buttonLabel(), QStringLiteral("Ξανά"));
    const QStringList shown = texts(linked.lines(), "text");
    QCOMPARE(shown.at(0), QStringLiteral("Ίδιο όνομα στις λίστες κυρώσεων (1)"));
    QVERIFY(shown.contains(QStringLiteral("Παρόμοια ονόματα (1)")));
    QVERIFY(shown.contains(QStringLiteral("Στη λίστα μεγαλοοφειλετών της ΑΑΔΕ: 250.000,5 €")));
    QVERIFY(shown.contains(QStringLiteral("Ενεργός ΑΦΜ στο VIES (ενδοκοινοτικές συναλλαγές).")));

    // Without a registry link: sanctions by name, hints for the other two.
    ChecksSection unlinked;
    unlinked.start(actionsFor(id(2)), id(2), QStringLiteral("Φαρμακείο Γάμμα"));
    unlinked.run();
    QTRY_VERIFY(unlinked.hasResults());
    QCOMPARE(texts(unlinked.lines(), "text"),
             (QStringList{"Δεν βρέθηκε στις λίστες κυρώσεων ΕΕ, ΟΗΕ και ΗΠΑ.",
                          "Μεγαλοοφειλέτες ΑΑΔΕ: χρειάζεται το ΑΦΜ της επιχείρησης (σύνδεση με το ΓΕΜΗ).",
                          "VIES: χρειάζεται το ΑΦΜ της επιχείρησης (σύνδεση με το ΓΕΜΗ)."}));

    // The day's allowance used up: the maker's own sentence, unchanged.
    QVERIFY(m_backend.exec(QStringLiteral("update company_check_settings set daily_limit = 0")));
    ChecksSection limited;
    limited.start(actionsFor(id(1)), id(1), QStringLiteral("ΚΑΦΕ ΑΛΦΑ"));
    limited.run();
    QTRY_VERIFY(limited.hasResults());
    QVERIFY(m_backend.exec(QStringLiteral("update company_check_settings set daily_limit = 200")));
    const QStringList limitedTexts = texts(limited.lines(), "text");
    QCOMPARE(limitedTexts.first(), QStringLiteral("Όριο ελέγχων για σήμερα."));
    QCOMPARE(limitedTexts.last(), QStringLiteral("Όριο ελέγχων για σήμερα."));
}

void CompanySectionsTest::checksFailOnTheirOwn()
{
    auto sanctionsFail = std::make_shared<bool>(false);
    CompanyActions a;
    a.sanctions = [sanctionsFail](QString) -> QCoro::Task<SanctionsCheck> {
        if (*sanctionsFail)
            throw std::runtime_error("socket closed");
        SanctionsCheck check;
        for (int i = 0; i < 7; ++i)
            check.matches.append({QStringLiteral("Match %1").arg(i), i < 2, QStringLiteral("EU"), std::nullopt});
        co_return check;
    };
    a.debtor = []() -> QCoro::Task<std::optional<DebtorCheck>> {
        DebtorCheck d;
        d.asOf = QStringLiteral("τέλη Ιουνίου");
        co_return d;
    };
    a.vies = []() { return failWith<ViesCheck>(std::make_exception_ptr(ChecksException(QStringLiteral("Όριο ελέγχων για σήμερα.")))); };
    ChecksSection box;
    box.start(a, id(9), QStringLiteral("Δοκιμή"));
    box.run();
    QTRY_VERIFY(box.hasResults());
    QStringList shown = texts(box.lines(), "text");
    QCOMPARE(shown.mid(0, 4), (QStringList{"Ίδιο όνομα στις λίστες κυρώσεων (2)", "Match 0 · EU", "Match 1 · EU",
                                           "Παρόμοια ονόματα (5)"}));
    QCOMPARE(shown.at(7), QStringLiteral("Περισσότερα"));
    const QVariantMap debtor = box.lines().at(8).toMap();
    QCOMPARE(debtor.value("text").toString(), QStringLiteral("Δεν είναι στη λίστα μεγαλοοφειλετών της ΑΑΔΕ."));
    QCOMPARE(debtor.value("detail").toString(), QStringLiteral("λίστα τέλη Ιουνίου")); // not a date: unchanged
    QCOMPARE(shown.last(), QStringLiteral("Όριο ελέγχων για σήμερα."));
    box.showAllSimilar();
    QVERIFY(!texts(box.lines(), "text").contains(QStringLiteral("Περισσότερα")));

    // A second run whose sanctions check fails replaces that verdict only.
    *sanctionsFail = true;
    box.run();
    QTRY_VERIFY(!box.running());
    shown = texts(box.lines(), "text");
    QCOMPARE(shown.first(), QStringLiteral("Ο έλεγχος δεν είναι διαθέσιμος τώρα· δοκίμασε σε λίγο."));
    QCOMPARE(shown.at(1), QStringLiteral("Δεν είναι στη λίστα μεγαλοοφειλετών της ΑΑΔΕ."));
    QCOMPARE(ChecksSection::listDate(QStringLiteral("2026-06-30")), QStringLiteral("30/6/2026"));
}

// ---- Related companies ----

void CompanySectionsTest::relatedCompanies()
{
    RelatedCompaniesSection box;
    QSignalSpy chosen(&box, &InsightSection::openLink);
    QStringList selected;
    CompanyActions a = actionsFor(id(1));
    a.select = [&selected](QString other) { selected << other; };
    box.start(a, id(1), QString());
    // The two lists load side by side: the box shows with the first that arrives.
    QTRY_VERIFY(box.shown());
    QTRY_VERIFY(!box.sameAddress().isEmpty());
    const QVariantList same = box.sameAddress();
    QCOMPARE(box.sameAddressHeading(), QStringLiteral("Στην ίδια διεύθυνση (%1)").arg(same.size()));
    const QVariantMap delta = same.at(0).toMap();
    QCOMPARE(delta.value("name").toString(), QStringLiteral("ΔΕΛΤΑ ΕΣΤΙΑΣΗ ΟΕ"));
    QCOMPARE(delta.value("action").toString(), QStringLiteral("map"));
    box.open(QStringLiteral("same"), 0);
    QCOMPARE(selected, QStringList{id(4)});
    QCOMPARE(chosen.count(), 0);
}

// What each box shows of long answers: the registry box's objective (220 characters), statements (5)
// and history (40); related companies (10 at the same address, 5 similar plus the toggle); public
// money (8 rows a list plus «Περισσότερα»).
void CompanySectionsTest::displayLimits()
{
    const auto dated = [](int daysAgo) { return DateTime(QDateTime(QDate(2025, 1, 1).addDays(-daysAgo), QTime(12, 0))); };
    BusinessGemi gemi;
    gemi.arGemi = 1;
    gemi.objective = QString(230, QLatin1Char('x'));
    for (int i = 0; i < 45; ++i)
        gemi.decisions.append({QStringLiteral("Πράξη %1").arg(i), dated(i), i < 7, std::nullopt});
    CompanyActions a;
    a.gemiForBusiness = [gemi]() -> QCoro::Task<std::optional<BusinessGemi>> { co_return gemi; };
    a.gemiSuggestions = []() -> QCoro::Task<QList<GemiSuggestion>> { co_return {}; };
    GemiCardSection registry;
    registry.start(a, id(1), QStringLiteral("Άλφα"));
    QTRY_COMPARE(registry.mode(), QStringLiteral("record"));
    QVariantMap record = registry.record();
    QCOMPARE(record.value("objective").toString(), QString(220, QLatin1Char('x')) + QStringLiteral("…"));
    QCOMPARE(record.value("objectiveToggle").toString(), QStringLiteral("Περισσότερα"));
    QCOMPARE(record.value("statements").toList().size(), 5);
    QCOMPARE(record.value("history").toList().size(), 40);
    QCOMPARE(record.value("history").toList().first().toMap().value("text").toString(), QStringLiteral("Πράξη 0"));
    registry.toggleObjective();
    record = registry.record();
    QCOMPARE(record.value("objective").toString(), QString(230, QLatin1Char('x')));
    QCOMPARE(record.value("objectiveToggle").toString(), QStringLiteral("Λιγότερα"));

    const auto companies = [](int n) {
        QList<RelatedCompany> list;
        for (int i = 0; i < n; ++i)
            list.append({QStringLiteral("Εταιρεία %1").arg(i), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt});
        return list;
    };
    CompanyActions r;
    r.sameAddress = [companies]() -> QCoro::Task<QList<RelatedCompany>> { co_return companies(12); };
    r.similar = [companies]() -> QCoro::Task<QList<RelatedCompany>> { co_return companies(7); };
    RelatedCompaniesSection related;
    related.start(r, id(1), QString());
    QTRY_VERIFY(related.shown() && related.similar().size() > 0);
    QCOMPARE(related.sameAddress().size(), 10);
    QCOMPARE(related.similar().size(), 5);
    QCOMPARE(related.similarToggle(), QStringLiteral("Εμφάνιση όλων (7)"));
    related.toggleSimilar();
    QCOMPARE(related.similar().size(), 7);
    QCOMPARE(related.similarToggle(), QStringLiteral("Λιγότερες"));

    PublicMoney money;
    money.afm = QStringLiteral("094000001");
    money.contractCount = 9;
    for (int i = 0; i < 9; ++i)
        money.items.append({QStringLiteral("khmdhs"), QStringLiteral("C%1").arg(i), dated(i), std::nullopt, std::nullopt,
                            std::nullopt, 1000.0 + i, std::nullopt});
    CompanyActions m;
    m.publicMoney = [money]() -> QCoro::Task<std::optional<PublicMoney>> { co_return money; };
    PublicMoneySection box;
    box.start(m, id(1), QString());
    QTRY_VERIFY(!box.lists().isEmpty());
    QVariantMap contracts = box.lists().at(0).toMap();
    QCOMPARE(contracts.value("rows").toList().size(), 8);
    QVERIFY(contracts.value("more").toBool());
    box.expand(0);
    contracts = box.lists().at(0).toMap();
    QCOMPARE(contracts.value("rows").toList().size(), 9);
    QVERIFY(!contracts.value("more").toBool());
}

// ---- Google box ----

void CompanySectionsTest::googleLookup_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("info");
    QTest::addColumn<bool>("held");
    QTest::newRow("found") << "found" << "Απομένουν σήμερα: 41 αναζητήσεις" << true;
    QTest::newRow("not found") << "missing" << "Δεν βρέθηκε στο Google. Απομένουν σήμερα: 41" << false;
    QTest::newRow("no lookups left") << "quota" << "Αποτυχία: No Google lookups left for today" << false;
}

void CompanySectionsTest::googleLookup()
{
    QFETCH(QString, outcome);
    QFETCH(QString, info);
    QFETCH(bool, held);
    CompanyActions a;
    QList<OrderedRow> saves;
    a.save = [&saves](OrderedRow row, QString) { saves << row; };
    a.googleDetails = [outcome]() -> QCoro::Task<GoogleLookup> {
        if (outcome == QLatin1String("quota"))
            throw DatabaseError(QStringLiteral("P0001"), QStringLiteral("No Google lookups left for today"));
        GoogleLookup lookup;
        lookup.remaining = 41;
        if (outcome == QLatin1String("found")) {
            GoogleDetails d;
            d.displayName = QStringLiteral("Καφέ Άλφα");
            d.phone = QStringLiteral("+30 210 123 4567");
            d.rating = 4.55;
            d.businessStatus = QStringLiteral("CLOSED_TEMPORARILY");
            lookup.details = d;
        }
        co_return lookup;
    };
    Business b;
    b.id = id(1);
    b.phone = QStringLiteral("210 123 4567");
    CompanyDetails details;
    details.setCard(QStringLiteral("s|1"), b, std::nullopt, a);
    details.loadGoogleIfIdle();
    QTRY_VERIFY(!details.googleLoading());
    QCOMPARE(details.googleInfo(), info);
    QCOMPARE(details.hasGoogle(), held);
    if (held) {
        const QVariantMap g = details.google();
        QCOMPARE(g.value("warning").toString(), QStringLiteral("⚠ Προσωρινά κλειστό κατά το Google"));
        QCOMPARE(g.value("rating").toString(), QStringLiteral("4,6 ★ (0 κριτικές)"));
        QCOMPARE(g.value("phoneDiffers").toBool(), false); // differs only in spaces and the country code
        details.useGooglePhone();
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves.at(0).at(0).second.toString(), QStringLiteral("+30 210 123 4567"));
    }
    GoogleDetails prefixed;
    prefixed.phone = QStringLiteral("210 123 4567");
    QVERIFY(CompanyDetails::googlePhoneDiffers(prefixed, QStringLiteral("+30 210 123 4567")));
}

void CompanySectionsTest::googleQuotaOfTheBackend()
{
    // The lookup books with the backend before it searches; a used-up day fails with its message.
    QVERIFY(m_backend.exec(QStringLiteral(
        "create or replace function public.google_lookup_daily_quota() returns integer language sql immutable as $$ select 1 $$")));
    BackendClient *client = m_seller.get();
    const QString business = id(1);
    CompanyActions a;
    a.googleDetails = [client, business]() -> QCoro::Task<GoogleLookup> {
        GoogleLookup lookup;
        const LeadRepository leads(client);
        lookup.remaining = co_await leads.registerGoogleLookup(business);
        co_return lookup;
    };
    Business b;
    b.id = business;
    CompanyDetails details;
    details.setCard(QStringLiteral("s|1"), b, std::nullopt, a);
    details.loadGoogle();
    QTRY_VERIFY(!details.googleLoading());
    QCOMPARE(details.googleInfo(), QStringLiteral("Δεν βρέθηκε στο Google. Απομένουν σήμερα: 0"));
    details.loadGoogle();
    QTRY_VERIFY(!details.googleLoading());
    QVERIFY2(details.googleInfo().startsWith(QStringLiteral("Αποτυχία: ")), qPrintable(details.googleInfo()));
    QVERIFY(details.googleInfo().contains(QStringLiteral("No Google lookups left for today")));
    QVERIFY(m_backend.exec(QStringLiteral(
        "create or replace function public.google_lookup_daily_quota() returns integer language sql immutable as $$ select 100 $$")));
}

void CompanySectionsTest::staleGoogleAnswerIsDropped()
{
    auto release = std::make_shared<bool>(false);
    CompanyActions a;
    a.googleDetails = [release]() -> QCoro::Task<GoogleLookup> {
        while (!*release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        GoogleLookup lookup;
        lookup.details = GoogleDetails{};
        co_return lookup;
    };
    Business first;
    first.id = id(1);
    Business second;
    second.id = id(2);
    CompanyDetails details;
    details.setCard(QStringLiteral("s|1"), first, std::nullopt, a);
    details.loadGoogle();
    QVERIFY(details.googleLoading());
    details.setCard(QStringLiteral("s|2"), second, std::nullopt, a);
    QVERIFY(!details.googleLoading());
    *release = true;
    QTest::qWait(100);
    QVERIFY(!details.hasGoogle());
    QCOMPARE(details.googleInfo(), QString());
}

// ---- The tab in the real card ----

void CompanySectionsTest::tabGrabs_data()
{
    QTest::addColumn<int>("business");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expectBox");
    for (const QString &lang : {QStringLiteral("el"), QStringLiteral("en")}) {
        QTest::addRow("record-%s", qPrintable(lang)) << 1 << "Καφέ Άλφα" << lang << "financialsBox";
        QTest::addRow("candidates-%s", qPrintable(lang)) << 3 << "Φαρμακείο Γάμμα" << lang << "gemiBox";
        QTest::addRow("nothing-%s", qPrintable(lang)) << 2 << "ΚΑΦΕΤΕΡΙΑ ΒΗΤΑ 100%" << lang << "checksBox";
    }
}

void CompanySectionsTest::tabGrabs()
{
    QFETCH(int, business);
    QFETCH(QString, name);
    QFETCH(QString, lang);
    QFETCH(QString, expectBox);
    I18n::setLang(lang == QLatin1String("en") ? AppLang::en : AppLang::el);
    // Candidates were decided above; give business 3 its two again.
    QVERIFY(m_backend.exec(QStringLiteral(
        "delete from public.gemi_business_links where business_id = '%1';"
        "delete from public.gemi_rejected_links where business_id = '%1';"
        "delete from public.gemi_team_links where business_id = '%1';"
        "delete from public.gemi_team_rejected_links where business_id = '%1'").arg(id(3))));

    BusinessCardModel model;
    BusinessCardInputs inputs;
    inputs.business.id = id(business);
    inputs.business.name = name;
    inputs.business.phone = QStringLiteral("210 555 0101");
    inputs.business.correctedPhone = QStringLiteral("210 555 0199");
    inputs.business.email = QStringLiteral("info@example.test");
    inputs.business.website = QStringLiteral("https://example.test");
    BusinessCardActions actions;
    const CompanyActions c = actionsFor(id(business));
    actions.gemiForBusiness = c.gemiForBusiness;
    actions.gemiSuggestions = c.gemiSuggestions;
    actions.gemiDecide = c.gemiDecide;
    actions.publicMoney = c.publicMoney;
    actions.sanctions = c.sanctions;
    actions.debtor = c.debtor;
    actions.vies = c.vies;
    actions.financials = c.financials;
    actions.industry = c.industry;
    actions.sameAddress = c.sameAddress;
    actions.similar = c.similar;
    if (business == 1) {
        // A scripted place service: the box as a user sees it after pressing its button.
        actions.googleDetails = []() -> QCoro::Task<GoogleLookup> {
            GoogleDetails d;
            d.displayName = QStringLiteral("Καφέ Άλφα");
            d.phone = QStringLiteral("210 555 0123");
            d.rating = 4.4;
            d.userRatingCount = 128;
            d.websiteUri = QStringLiteral("https://alfa.example.test");
            d.googleMapsUri = QStringLiteral("https://maps.google.com/?cid=1");
            d.weekdayDescriptions = {QStringLiteral("Δευτέρα: 07:00–23:00")};
            co_return GoogleLookup{d, 37};
        };
    }
    model.setCard(inputs, actions);

    QQmlEngine engine;
    WidgetsSetup::prepareEngine(&engine);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Brontavela.Card
import Brontavela.Widgets
ApplicationWindow {
    id: win
    required property var cardModel
    width: 520; height: 3600; visible: true
    color: "#0F172A"
    AppBackground {
        anchors.fill: parent
        BusinessCard { anchors.fill: parent; model: win.cardModel }
    }
}
)", QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("CardScene.qml"))));
    QTRY_VERIFY(!component.isLoading());
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    QVariantMap props{{QStringLiteral("cardModel"), QVariant::fromValue(static_cast<QObject *>(&model))}};
    std::unique_ptr<QObject> root(component.createWithInitialProperties(props));
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // The user opens the tab.
    auto *tab = findItem(window->contentItem(), QStringLiteral("tab_3"));
    QVERIFY(tab);
    QVERIFY(!findItem(window->contentItem(), QStringLiteral("detailsTab")));
    QTest::mouseClick(window, Qt::LeftButton, {}, tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
    QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("detailsTab")));
    QQuickItem *box = nullptr;
    QTRY_VERIFY((box = findItem(window->contentItem(), expectBox)) && box->isVisible() && box->height() > 0);
    if (business == 1) {
        auto *money = findItem(window->contentItem(), QStringLiteral("publicMoneyBox"));
        QTRY_VERIFY(money && money->isVisible());
    }
    auto *checks = findItem(window->contentItem(), QStringLiteral("checksRun"));
    QVERIFY(checks);
    QTest::mouseClick(window, Qt::LeftButton, {}, checks->mapToScene(QPointF(checks->width() / 2, checks->height() / 2)).toPoint());
    QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("checksHint")) &&
                !findItem(window->contentItem(), QStringLiteral("checksHint"))->isVisible());
    if (business == 1) {
        auto *google = findItem(window->contentItem(), QStringLiteral("googleLookup"));
        QVERIFY(google && google->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, {}, google->mapToScene(QPointF(google->width() / 2, google->height() / 2)).toPoint());
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("googleUsePhone")) &&
                    findItem(window->contentItem(), QStringLiteral("googleUsePhone"))->isVisible());
    } else {
        QVERIFY(!findItem(window->contentItem(), QStringLiteral("googleBox"))->isVisible());
    }
    QTest::qWait(300);

    const QString out = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT");
    if (!out.isEmpty()) {
        const QImage image = window->grabWindow();
        QVERIFY(image.save(QStringLiteral("%1/details_%2.png").arg(out, QString::fromLatin1(QTest::currentDataTag()))));
    }

    // Leaving the tab ends it; the boxes go with it.
    model.setTab(0);
    QTRY_VERIFY(!findItem(window->contentItem(), QStringLiteral("detailsTab")));
}

// The details' site and profile rows open in the browser: only web addresses make one, so a
// "website" of mailto: or tel: (which has a host when written with "//") opens no handler unasked.
void CompanySectionsTest::websiteLinks_data()
{
    QTest::addColumn<QString>("website");
    QTest::addColumn<QString>("social");
    QTest::addColumn<QStringList>("links");
    QTest::newRow("web site") << "https://kafe.gr/menu" << "" << QStringList{"https://kafe.gr/menu"};
    QTest::newRow("bare domain") << "kafe.gr" << "" << QStringList{"http://kafe.gr"};
    QTest::newRow("mailto with a host") << "mailto://boss@elsewhere.example" << "" << QStringList{};
    QTest::newRow("tel with a host") << "tel://900123456" << "" << QStringList{};
    QTest::newRow("mailto profile passed over") << "" << "mailto://x@y.example" << QStringList{};
    QTest::newRow("web profile") << "" << "https://facebook.com/kafe" << QStringList{"https://facebook.com/kafe"};
}

void CompanySectionsTest::websiteLinks()
{
    QFETCH(QString, website);
    QFETCH(QString, social);
    QFETCH(QStringList, links);
    Business b;
    b.id = QStringLiteral("b-links");
    b.name = QStringLiteral("Καφέ");
    if (!website.isEmpty())
        b.website = website;
    if (!social.isEmpty())
        b.social.append({QStringLiteral("facebook"), social});
    CompanyDetails details;
    details.setCard(QStringLiteral("links"), b, std::nullopt, {});
    QStringList shown;
    for (const QVariant &row : details.links())
        shown << row.toMap().value(QStringLiteral("link")).toString();
    QCOMPARE(shown, links);
}

QTEST_MAIN(CompanySectionsTest)
#include "tst_company_sections.moc"
