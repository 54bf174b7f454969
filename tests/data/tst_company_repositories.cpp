// The registry, company-insight, checks and public-money repositories against a fresh local
// backend with two teams and a few registry companies (lead_fixture.sql, company_fixture.sql).
#include "repository_clients.h"
#include "backend_errors.h"
#include "checks_repository.h"
#include "company_insights_repository.h"
#include "fake_clock.h"
#include "gemi_repository.h"
#include "http/http_client.h"
#include "i18n.h"
#include "public_money_repository.h"
#include "test_backend.h"

#include <QJsonDocument>
#include <QtTest>

#include <QCoroTask>

namespace {

// Builds the fixture's business ids by padding the number to twelve decimal digits: id(3) ends in
// 000000000003.
QString id(int n)
{
    return QStringLiteral("e2000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// The users the clients sign in as. They must match users known to the local backend: one in each
// of the two teams and one without a team.
const QString kSellerA = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kOwnerB = QStringLiteral("b0000000-0000-0000-0000-000000000001");
const QString kLoner = QStringLiteral("d0000000-0000-0000-0000-000000000001");


// The sentence of a refused check, or "none" when it ran.
template<typename T>
QCoro::Task<QString> refusalOf(QCoro::Task<T> task)
{
    // Only a ChecksException becomes text. Any other exception passes through to the caller, so a
    // network failure is not mistaken for a refusal. The task's own result is dropped, since
    // callers only want to know whether it was refused.
    try {
        co_await std::move(task);
    } catch (const ChecksException &refusal) {
        co_return refusal.message();
    }
    co_return QStringLiteral("none");
}

// Keeps the order of the list, so comparing the names also checks the order and the number of
// leads.
QStringList leadNames(const QList<GemiLead> &leads)
{
    QStringList names;
    for (const GemiLead &lead : leads)
        names.append(lead.name);
    return names;
}

} // namespace

// The tests run in the order declared here and share one backend, so what one writes the next one
// sees. A test that changes the daily limit or a pending flag sets it back, while the link made
// for id(3) in the registry test stays.
class CompanyRepositoriesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void registryRecordAndCandidates();
    void radarsAndLeadsStayInTheTeam();
    void leadSearchTakesTextLiterally_data();
    void leadSearchTakesTextLiterally();
    void formOptionsAndDigest();
    void financialsAndRelatedCompanies();
    void debtorCheckAndDailyAllowance();
    void viesWithoutVatNumberSendsNothing();
    void publicMoney();
    void publicMoneyPollsWhilePending();
    void outsidersAreRefused();
    void makerEndpointsOfTheLocalBackend();

private:
    std::unique_ptr<BackendClient> clientFor(const QString &userId) { return m_clients.clientFor(userId); }

    // m_clients is built from m_backend, and members are initialised in the order they are
    // declared, so the backend has to come first.
    TestBackend m_backend;
    RepositoryClients m_clients{m_backend};
    // These own the signed-in clients. The repositories in the tests only receive raw pointers and
    // must not be used after cleanupTestCase.
    std::unique_ptr<BackendClient> m_sellerA;
    std::unique_ptr<BackendClient> m_ownerB;
    std::unique_ptr<BackendClient> m_loner;
};

void CompanyRepositoriesTest::initTestCase()
{
    const QString fixture = readFile(QStringLiteral("lead_fixture.sql")) + readFile(QStringLiteral("company_fixture.sql"));
    I18n::setLang(AppLang::el);
    // Stops early when the fixture text lacks the registry table, before a backend is started on
    // it.
    QVERIFY(fixture.contains(QLatin1String("gemi_companies")));
    // When a check in initTestCase fails, Qt Test runs none of the test functions, so they can
    // rely on a running backend and on the clients created below.
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
    m_sellerA = clientFor(kSellerA);
    m_ownerB = clientFor(kOwnerB);
    m_loner = clientFor(kLoner);
}

void CompanyRepositoriesTest::cleanupTestCase()
{
    // The clients go before the backend they talk to is stopped.
    m_sellerA.reset();
    m_ownerB.reset();
    m_loner.reset();
    m_backend.stop();
}

// Follows one business, id(3), from unlinked through its candidates to linked. The steps build on
// each other and cannot be reordered.
void CompanyRepositoriesTest::registryRecordAndCandidates()
{
    const GemiRepository repo(m_sellerA.get());
    const std::optional<BusinessGemi> alpha = run(repo.forBusiness(id(1)));
    QVERIFY(alpha);
    QCOMPARE(alpha->arGemi, 100001);
    QCOMPARE(alpha->afm, QStringLiteral("094000001"));
    QCOMPARE(alpha->kad, (QStringList{"56.30.10 Υπηρεσίες καφετέριας", "56.10.11"}));
    QCOMPARE(alpha->branches.size(), 2); // the junk element is skipped
    QCOMPARE(alpha->branches[1].address, QStringLiteral("Πειραιώς, Πειραιά"));
    QCOMPARE(alpha->branchCount, 3); // counted by the procedure, junk included
    QCOMPARE(alpha->financialStatements().size(), 1);
    QCOMPARE(alpha->capital, 10000.0);
    QCOMPARE(alpha->gemiOffice, QStringLiteral("Επιμελητήριο Αθηνών"));
    QVERIFY(alpha->lastStatusChange && alpha->lastStatusChange->date() == QDate(2021, 6, 1));
    QVERIFY(alpha->activities.value(0).main());

    // Not being linked is a normal answer without a value, not an error.
    QCOMPARE(run(repo.forBusiness(id(3))), std::nullopt);
    QList<GemiSuggestion> candidates = run(repo.suggestions(id(3)));
    QCOMPARE(candidates.size(), 2);
    QCOMPARE(candidates[0].arGemi, 100004);
    // The candidate with two reasons comes before the one with a single reason, so the order of
    // the answer is checked too.
    QCOMPARE(candidates[0].why(), QStringLiteral("παρόμοιο όνομα · ίδια πόλη"));
    QCOMPARE(candidates[0].address, QStringLiteral("Σταδίου 3"));
    QCOMPARE(candidates[1].why(), QStringLiteral("ίδια πόλη"));
    QVERIFY(run(repo.suggestions(id(1))).isEmpty()); // linked already

    // Turning down 100005 leaves one of the two candidates. Accepting 100004 then links the
    // business, after which forBusiness finds the record and no candidates are offered.
    run(repo.decide(id(3), 100005, false));
    candidates = run(repo.suggestions(id(3)));
    QCOMPARE(candidates.size(), 1);
    run(repo.decide(id(3), 100004, true));
    QCOMPARE(run(repo.forBusiness(id(3)))->arGemi, 100004);
    QVERIFY(run(repo.suggestions(id(3))).isEmpty());
    // 22023 is PostgreSQL's code for an invalid parameter value; it is what accepting the number
    // 999999 is answered with.
    QCOMPARE(run(errorCodeOf(repo.decide(id(3), 999999, true))), QStringLiteral("22023"));
}

// Takes team A through creating, finding, filtering, switching off and deleting, with team B's
// attempts to interfere in between. The lead found by the first radar is used until the end.
void CompanyRepositoriesTest::radarsAndLeadsStayInTheTeam()
{
    const GemiRepository a(m_sellerA.get());
    const GemiRepository b(m_ownerB.get());
    QVERIFY(run(a.radars()).isEmpty());
    QVERIFY(run(a.leads({})).isEmpty());

    // Saving a radar also runs it and returns how many companies it matched. The designated
    // initialisers have to follow the order in which the fields are declared, which is why kad
    // stands before name.
    const int matched = run(a.saveRadar({.kad = {"5610"}, .name = QStringLiteral("Εστίαση")}));
    QCOMPARE(matched, 1); // the company founded 100 days ago is too old
    const QList<GemiRadar> radars = run(a.radars());
    QCOMPARE(radars.size(), 1);
    QCOMPARE(radars[0].kad, QStringList{"5610"});
    QVERIFY(radars[0].active);

    QList<GemiLead> leads = run(a.leads({}));
    QCOMPARE(leadNames(leads), QStringList{"ΝΕΟ ΕΣΤΙΑΤΟΡΙΟ ΙΚΕ"});
    // Only the conditions this radar sets appear in the reason, here its name and the activity
    // code.
    QCOMPARE(leads[0].matchReason(), QStringLiteral("«Εστίαση» · ΚΑΔ 5610"));
    QCOMPARE(leads[0].radarId, radars[0].id);
    QCOMPARE(leads[0].address(), QStringLiteral("Αθηνάς 2, 10551 Αθήνα"));
    QCOMPARE(leads[0].status, GemiLeadStatus::newLead);

    run(a.updateLead(100010, true, GemiLeadStatus::contacted, QStringLiteral("κάλεσε ξανά")));
    // An empty optional means "leave as it is". Asking next for favourites with the status
    // contacted shows that the second call did not reset the first one's status.
    run(a.updateLead(100010, true, std::nullopt, std::nullopt)); // the star leaves status and note
    leads = run(a.leads({.favorites = true, .status = GemiLeadStatus::contacted}));
    QCOMPARE(leads.size(), 1);
    QCOMPARE(leads[0].note, QStringLiteral("κάλεσε ξανά"));
    QVERIFY(leads[0].favorite);
    // The only lead is contacted, so a filter on another status must find nothing. This shows that
    // the filter is applied at all.
    QVERIFY(run(a.leads({.status = GemiLeadStatus::client})).isEmpty());
    QCOMPARE(run(a.leads({.radarId = radars[0].id})).size(), 1);

    // Team B sees only its own radar and lead, and cannot touch team A's.
    const QList<GemiRadar> radarsOfB = run(b.radars());
    QCOMPARE(radarsOfB.size(), 1);
    QCOMPARE(radarsOfB[0].name, QStringLiteral("Radar B"));
    QCOMPARE(leadNames(run(b.leads({}))), QStringList{"ΦΑΡΜΑΚΕΙΟ 100%_ΔΟΚΙΜΗ ΟΕ"});
    // Changing another team's lead is answered with an error, and so is saving over its radar.
    QCOMPARE(run(errorCodeOf(b.updateLead(100010, false, GemiLeadStatus::rejected, std::nullopt))),
             QStringLiteral("22023"));
    QCOMPARE(run(errorCodeOf(b.saveRadar({.id = radars[0].id, .name = QStringLiteral("ξένο")}))), QStringLiteral("22023"));
    // Deleting a radar of another team raises no error but has no effect, so the proof is that
    // team A still has its radar.
    run(b.deleteRadar(radars[0].id));
    QCOMPARE(run(a.radars()).size(), 1);

    // Switching off resends every field; deleting keeps the leads found.
    QCOMPARE(run(a.saveRadar({.active = false, .id = radars[0].id, .kad = {"5610"}, .name = QStringLiteral("Εστίαση")})), 0);
    QVERIFY(!run(a.radars())[0].active);
    run(a.deleteRadar(radars[0].id));
    QVERIFY(run(a.radars()).isEmpty());
    QCOMPARE(run(a.leads({})).size(), 1);
}

// All rows search team B, whose single lead is named "ΦΑΡΜΑΚΕΙΟ 100%_ΔΟΚΙΜΗ ΟΕ", so the result is
// either 1 or 0.
void CompanyRepositoriesTest::leadSearchTakesTextLiterally_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("found");
    QTest::newRow("percent sign") << "100%_" << 1;
    // As an SQL pattern 1_0 would match the 100 in the name, so a result of 0 proves that the
    // underscore is taken as plain text.
    QTest::newRow("underscore is no wildcard") << "1_0" << 0;
    // As a pattern this would run from the start of the name to its last word and match.
    QTest::newRow("percent is no wildcard") << "φαρ%οε" << 0;
    QTest::newRow("accents and case ignored") << "φάρμακείο" << 1;
    QTest::newRow("start of the VAT number") << "0940000" << 1;
    // The backslash is the default escape character of LIKE in PostgreSQL. Here it must be
    // searched for like any other character and find nothing.
    QTest::newRow("backslash") << "\\" << 0;
}

void CompanyRepositoriesTest::leadSearchTakesTextLiterally()
{
    QFETCH(QString, query);
    const GemiRepository b(m_ownerB.get());
    QTEST(int(run(b.leads({.query = query})).size()), "found");
}

void CompanyRepositoriesTest::formOptionsAndDigest()
{
    const GemiRepository repo(m_sellerA.get());
    // The last code is unknown on purpose. It comes back with the code itself as its description
    // and is not dropped, and the answer keeps the order of the request.
    const GemiOptions options = run(repo.options({"56.30", "47.73", "99.99"}));
    QCOMPARE(options.prefectures, (QStringList{"Αττικής", "Θεσσαλονίκης"}));
    QVERIFY(options.legalTypes.contains(QStringLiteral("ΙΚΕ")));
    const QList<QPair<QString, QString>> kad{
        {"56.30", "Δραστηριότητες παροχής ποτών"}, {"47.73", "Φαρμακεία"}, {"99.99", "99.99"}};
    QCOMPARE(options.kad, kad);
    QVERIFY(run(repo.options({})).kad.isEmpty());

    // A code can be searched with or without its dots: "5610" finds two entries, and "56.10.1" in
    // the next check finds 56.10.11.
    QCOMPARE(run(repo.searchActivities(QStringLiteral("5610"))).size(), 2);
    QCOMPARE(run(repo.searchActivities(QStringLiteral("56.10.1"))).value(0).first, QStringLiteral("56.10.11"));
    QCOMPARE(run(repo.searchActivities(QStringLiteral("εστιατ"))).size(), 2);
    // The underscore and the percent sign are plain text in this search too.
    QCOMPARE(run(repo.searchActivities(QStringLiteral("ων_100"))).size(), 1);
    QVERIFY(run(repo.searchActivities(QStringLiteral("ω%ο"))).isEmpty());

    // The digest is on before anything has been set. It is switched off to show that the other
    // user's setting does not follow, and switched on again at the end.
    QVERIFY(run(repo.digestEnabled()));
    run(repo.setDigest(false));
    QVERIFY(!run(repo.digestEnabled()));
    QVERIFY(run(GemiRepository(m_ownerB.get()).digestEnabled())); // each user's own
    run(repo.setDigest(true));
    QVERIFY(run(repo.digestEnabled()));
}

void CompanyRepositoriesTest::financialsAndRelatedCompanies()
{
    // Declared before the repository, which is given its address, so that it is destroyed after
    // it.
    HttpClient http;
    const CompanyInsightsRepository repo(m_sellerA.get(), &http);
    const std::optional<BusinessFinancials> financials = run(repo.financials(id(1)));
    QVERIFY(financials);
    QVERIFY(financials->hasStatements);
    QVERIFY(!financials->pending);
    QCOMPARE(financials->years.size(), 3);
    QCOMPARE(financials->years[0].fiscalYear, 2024); // newest first
    QCOMPARE(financials->years[1].turnover, 210000.5);
    // A figure missing for a year stays absent and is not shown as 0.
    QVERIFY(!financials->years[0].employees);
    QCOMPARE(financials->division(), QStringLiteral("56"));
    // An unlinked business gets no value here, while the two lists further down come back empty
    // for the same id.
    QCOMPARE(run(repo.financials(id(7))), std::nullopt); // not linked

    const QList<RelatedCompany> sameAddress = run(repo.sameAddress(id(1)));
    QCOMPARE(sameAddress.size(), 1);
    QCOMPARE(sameAddress[0].name, QStringLiteral("ΔΕΛΤΑ ΕΣΤΙΑΣΗ ΟΕ"));
    QCOMPARE(sameAddress[0].businessId, id(4));
    // A page exists only for a nine-digit VAT number, so this also shows that the number arrived
    // intact.
    QVERIFY(sameAddress[0].pageUri());

    const QList<RelatedCompany> similar = run(repo.similar(id(1)));
    QCOMPARE(similar.size(), 2);
    QCOMPARE(similar[0].name, QStringLiteral("ΖΗΤΑ ΜΠΑΡ ΕΕ"));
    QCOMPARE(similar[0].similarity, 100);
    QCOMPARE(similar[0].turnover, 95000.0);
    QCOMPARE(similar[1].similarity, 50);
    QVERIFY(run(repo.similar(id(7))).isEmpty());
    QVERIFY(run(repo.sameAddress(id(7))).isEmpty());
}

// The checks are counted per user and day, so the order and number of debtor calls in this test
// matter. An extra call before the count is read changes the expected 2.
void CompanyRepositoriesTest::debtorCheckAndDailyAllowance()
{
    HttpClient http;
    const ChecksRepository repo(m_sellerA.get(), &http);
    const std::optional<DebtorCheck> listed = run(repo.debtor(id(1)));
    QVERIFY(listed);
    QCOMPARE(listed->state, DebtorState::ok);
    QCOMPARE(listed->total, 250000.5);
    QCOMPARE(listed->efka, 50000.5);
    QCOMPARE(listed->asOf, QStringLiteral("2026-06-30"));
    const std::optional<DebtorCheck> notListed = run(repo.debtor(id(4)));
    QCOMPARE(notListed->state, DebtorState::ok);
    // Not being on the list is still a completed check: the state is ok and only the amount is
    // absent.
    QVERIFY(!notListed->total);
    // One business has a record without a VAT number and the other has no record, and both get the
    // same state.
    QCOMPARE(run(repo.debtor(id(5)))->state, DebtorState::noAfm);
    QCOMPARE(run(repo.debtor(id(7)))->state, DebtorState::noAfm);

    const QByteArray used = m_backend.value(QStringLiteral(
        "select checks from company_check_usage where user_id = '%1'").arg(kSellerA));
    // Four checks were asked for, but the two without a VAT number do not count.
    QCOMPARE(used, QByteArray("2")); // only the checks that ran count
    // With 2 used and a limit of 3, the next check still runs and uses up the allowance, and the
    // one after it is answered with the limit state.
    QVERIFY(m_backend.exec(QStringLiteral("update company_check_settings set daily_limit = 3")));
    QCOMPARE(run(repo.debtor(id(1)))->state, DebtorState::ok);
    const std::optional<DebtorCheck> limited = run(repo.debtor(id(1)));
    // Set back before the comparisons, because a failing one leaves the function and the low limit
    // would then apply to later tests.
    QVERIFY(m_backend.exec(QStringLiteral("update company_check_settings set daily_limit = 200")));
    QCOMPARE(limited->state, DebtorState::limit);
    QVERIFY(!limited->total);
    // A user of the other team gets an answer for the same business as well. The limit is already
    // back at 200 here.
    QCOMPARE(run(ChecksRepository(m_ownerB.get(), &http).debtor(id(1)))->state, DebtorState::ok);
}

void CompanyRepositoriesTest::viesWithoutVatNumberSendsNothing()
{
    HttpClient http;
    // Nothing listens there: a request would fail with a network error.
    const ChecksRepository repo(m_sellerA.get(), &http, QUrl(QStringLiteral("http://127.0.0.1:9")));
    // With no VAT number to ask about, the answer has to be given before a request goes out.
    QVERIFY(!run(repo.vies(id(5))).available); // a record without a VAT number
    QVERIFY(!run(repo.vies(id(7))).available); // no record
}

void CompanyRepositoriesTest::publicMoney()
{
    const PublicMoneyRepository repo(m_sellerA.get());
    const std::optional<PublicMoney> money = run(repo.forBusiness(id(1)));
    QVERIFY(money);
    QCOMPARE(money->afm, QStringLiteral("094000001"));
    QVERIFY(!money->pending);
    QCOMPARE(money->contractCount, 12); // the source's total, more than the items kept
    QCOMPARE(money->decisionCount, 1);
    QCOMPARE(money->espaCount, 1);
    // Three items are stored, one from each source, so the 12 above cannot have been counted from
    // the list.
    QCOMPARE(money->items.size(), 3);
    QCOMPARE(money->items[0].ref, QStringLiteral("24SYMV001")); // most recent first, undated last
    QCOMPARE(money->items[2].source, QStringLiteral("espa"));
    QCOMPARE(money->contracts().value(0).amount, 12400.0);
    QCOMPARE(run(repo.forBusiness(id(5))), std::nullopt); // no VAT number
    QCOMPARE(run(repo.forBusiness(id(7))), std::nullopt); // not linked

    // While the data is still being gathered, the answer is a record marked pending with zero
    // counts, and not an absent one as for id(5). The zeros do not mean that nothing was found.
    const std::optional<PublicMoney> gathering = run(repo.forBusiness(id(4)));
    QVERIFY(gathering && gathering->pending);
    QCOMPARE(gathering->contractCount, 0);
    QVERIFY(gathering->items.isEmpty());
}

void CompanyRepositoriesTest::publicMoneyPollsWhilePending()
{
    const PublicMoneyRepository repo(m_sellerA.get());
    // Time moves only through advance(), so the 45-second waits pass at once. The requests
    // themselves are real, which is why the answers are awaited with QTRY.
    FakeScheduler scheduler;
    QObject box;
    QList<bool> answers;
    // Captures the list by reference, so the list must outlive both watches. An answer without a
    // record is noted as false, like a finished one.
    const auto onAnswer = [&answers](const std::optional<PublicMoney> &money) { answers.append(money && money->pending); };

    // Still gathering every time: the first load and eight more, 45 seconds apart.
    QCoro::Task<void> watch = repo.watch(id(4), scheduler, onAnswer, &box);
    // The first load comes without the clock being moved.
    QTRY_COMPARE(answers.size(), 1);
    scheduler.advance(std::chrono::seconds(44));
    // After 44 seconds, one short of the interval, a short real wait gives a request sent too
    // early the time to come back and be noticed.
    QTest::qWait(50);
    QCOMPARE(answers.size(), 1);
    // Each round waits for its answer before moving the clock again, since the next wait can only
    // begin once the previous load is done. The rounds 2 to 9 are the eight repeats after the
    // first load.
    for (int n = 2; n <= 9; ++n) {
        scheduler.advance(std::chrono::seconds(45));
        QTRY_COMPARE(answers.size(), n);
    }
    QTRY_VERIFY(watch.isReady());
    // Nothing may be left scheduled once the watch has ended, or loading would go on in the
    // background.
    QCOMPARE(scheduler.pending(), 0);

    // Ready on the third answer: the watch ends there.
    answers.clear();
    QCoro::Task<void> second = repo.watch(id(4), scheduler, onAnswer, &box);
    QTRY_COMPARE(answers.size(), 1);
    scheduler.advance(std::chrono::seconds(45));
    QTRY_COMPARE(answers.size(), 2);
    // The flag is changed after the second answer has arrived and before the clock moves, so the
    // third load is the first one that can see it.
    QVERIFY(m_backend.exec(QStringLiteral("update public_money_fetches set pending = false where afm = '094000002'")));
    scheduler.advance(std::chrono::seconds(45));
    QTRY_COMPARE(answers.size(), 3);
    QTRY_VERIFY(second.isReady());
    QCOMPARE(answers, (QList<bool>{true, true, false}));
    QCOMPARE(scheduler.pending(), 0);
    // Puts the business back into its gathering state for whatever runs later on the same backend.
    QVERIFY(m_backend.exec(QStringLiteral("update public_money_fetches set pending = true where afm = '094000002'")));
}

// 42501 is PostgreSQL's code for insufficient privilege. Someone outside a team must get this
// error and not an empty result, which would look like a business without data.
void CompanyRepositoriesTest::outsidersAreRefused()
{
    HttpClient http;
    // A signed-in user without a team reads nothing of the registry.
    QCOMPARE(run(errorCodeOf(GemiRepository(m_loner.get()).forBusiness(id(1)))), QStringLiteral("42501"));
    QCOMPARE(run(errorCodeOf(GemiRepository(m_loner.get()).leads({}))), QStringLiteral("42501"));
    QCOMPARE(run(errorCodeOf(ChecksRepository(m_loner.get(), &http).debtor(id(1)))), QStringLiteral("42501"));
    QCOMPARE(run(errorCodeOf(PublicMoneyRepository(m_loner.get()).forBusiness(id(1)))), QStringLiteral("42501"));
    // The registry's own tables are not readable directly.
    QCOMPARE(run(errorCodeOf(m_sellerA->from(QStringLiteral("aade_large_debtors")).select().rows())), QStringLiteral("42501"));
    // Even a team member cannot select from these tables, although the same user gets their
    // contents through the repositories.
    QCOMPARE(run(errorCodeOf(m_sellerA->from(QStringLiteral("public_money_items")).select().rows())), QStringLiteral("42501"));
}

// Covers the calls answered over HTTP by the local backend. Language, daily limit and the industry
// cache are changed along the way, and each is put back within the test.
void CompanyRepositoriesTest::makerEndpointsOfTheLocalBackend()
{
    HttpClient http;
    const ChecksRepository repo(m_sellerA.get(), &http);
    const ViesCheck vies = run(repo.vies(id(1)));
    QVERIFY(vies.available);
    QVERIFY(vies.valid);
    QCOMPARE(vies.name, QStringLiteral("ΚΑΦΕ ΑΛΦΑ ΙΔΙΩΤΙΚΗ ΚΕΦΑΛΑΙΟΥΧΙΚΗ ΕΤΑΙΡΕΙΑ"));
    QCOMPARE(vies.address, QStringLiteral("Ερμού 10, 10563 Αθήνα"));
    QVERIFY(vies.checkedAt && vies.checkedAt->isUtc());

    I18n::setLang(AppLang::en);
    const SanctionsCheck sanctions = run(repo.sanctions(QStringLiteral("ΚΑΦΕ ΑΛΦΑ")));
    // Greek returns right after the call, because the refusal sentences further down are compared
    // in Greek.
    I18n::setLang(AppLang::el);
    QCOMPARE(sanctions.exact().size(), 1);
    QCOMPARE(sanctions.exact()[0].list, QStringLiteral("EU"));
    QCOMPARE(sanctions.similar().size(), 1);
    QCOMPARE(sanctions.similar()[0].name, QStringLiteral("Άλφα Εμπορική ΑΕ"));
    QVERIFY(run(repo.sanctions(QStringLiteral("Φαρμακείο Γάμμα"))).matches.isEmpty());

    // The day's allowance used up: both checks say so.
    QVERIFY(m_backend.exec(QStringLiteral("update company_check_settings set daily_limit = 0")));
    // With a limit of 0 even the first check is refused. These two report it with an exception,
    // unlike the debtor check, which returns a limit state.
    const QString vieslimited = run(refusalOf(repo.vies(id(1))));
    const QString sanctionsLimited = run(refusalOf(repo.sanctions(QStringLiteral("Άλφα"))));
    // The limit is restored before the sentences are compared, so a failed comparison cannot leave
    // it at 0.
    QVERIFY(m_backend.exec(QStringLiteral("update company_check_settings set daily_limit = 200")));
    QCOMPARE(vieslimited, QStringLiteral("Όριο ελέγχων για σήμερα."));
    QCOMPARE(sanctionsLimited, QStringLiteral("Όριο ελέγχων για σήμερα."));

    // Signed out the checks are refused as unavailable.
    MemorySessionStorage none;
    BackendClient::Config config;
    config.baseUrl = m_backend.baseUrl();
    config.anonKey = QString::fromLatin1(m_backend.anonKey());
    // The client gets only the address of the storage, so the storage is declared first and
    // outlives it. Nothing is stored in it, which is what makes this client signed out.
    config.sessionStorage = &none;
    config.autoRefresh = false;
    BackendClient signedOut(config);
    // The client is initialised before its first use, and with an empty storage it stays without a
    // session.
    run(signedOut.initialize());
    QCOMPARE(run(refusalOf(ChecksRepository(&signedOut, &http).sanctions(QStringLiteral("Άλφα")))),
             QStringLiteral("Ο έλεγχος δεν είναι διαθέσιμος τώρα· δοκίμασε σε λίγο."));

    // The industry statistics file of the local backend.
    CompanyInsightsRepository::resetIndustryCache();
    FakeClock clock;
    // setPath replaces only the path, so host and port stay those of the running backend.
    QUrl statsUrl = m_backend.baseUrl();
    statsUrl.setPath(QStringLiteral("/site-data/kad-industry-stats.json"));
    // The signed-out client is enough here: the statistics come from a plain file and need no
    // session.
    const std::optional<IndustryStats> stats =
        run(CompanyInsightsRepository(&signedOut, &http, statsUrl, &clock).industry(QStringLiteral("56")));
    QVERIFY(stats);
    QCOMPARE(stats->averageTurnover(), 25000.0);
    QCOMPARE(stats->source, QStringLiteral("ΕΛΣΤΑΤ, στατιστικές επιχειρήσεων"));
    QCOMPARE(stats->indices.value(0).yoyPct, 3.1);
    // The cache is cleared through a static call and does not belong to one repository, so it is
    // emptied before this load, to make sure the file is read, and again afterwards, so that these
    // figures do not reach another test.
    CompanyInsightsRepository::resetIndustryCache();
}

QTEST_GUILESS_MAIN(CompanyRepositoriesTest)
#include "tst_company_repositories.moc"
