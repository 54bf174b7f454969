// The checks and industry-statistics requests to the maker's API server and the repositories'
// reading of odd backend answers, against a scripted loopback server that plays both.
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "backend_errors.h"
#include "checks_repository.h"
#include "company_insights_repository.h"
#include "fake_clock.h"
#include "gemi_repository.h"
#include "http/http_client.h"
#include "i18n.h"
#include "json_read.h"
#include "models.h"
#include "public_money_repository.h"
#include "scripted_http_server.h"
#include "test_tokens.h"

#include <QNetworkProxy>
#include <QtTest>

#include <QCoroTask>

#include <functional>

namespace {

template<typename T>
T run(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

// What a call ended with: "ok", the check's sentence, or the kind of error.
template<typename T>
QCoro::Task<QString> outcomeOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const ChecksException &e) {
        co_return QStringLiteral("checks: ") + e.message();
    } catch (const TimeoutError &) {
        co_return QStringLiteral("timeout");
    } catch (const NetworkError &) {
        co_return QStringLiteral("network");
    } catch (const JsonTypeError &) {
        co_return QStringLiteral("type error");
    } catch (const JsonFormatError &) {
        co_return QStringLiteral("format error");
    }
    co_return QStringLiteral("ok");
}

// The answer in a few words, or "type error" when the reading rules refused it.
template<typename T, typename Summary>
QCoro::Task<QString> describe(QCoro::Task<T> task, Summary summary)
{
    try {
        co_return summary(co_await std::move(task));
    } catch (const JsonTypeError &) {
        co_return QStringLiteral("type error");
    }
}

QString count(const auto &list) { return QString::number(list.size()); }
QString someOrNone(const auto &value) { return value ? QStringLiteral("some") : QStringLiteral("none"); }

const QByteArray kStats = R"({"source": "ΕΛΣΤΑΤ", "divisions": {
  "56": {"year": {"period": "2023", "enterprises": 500, "employed": 2100, "turnover_meur": 12.5},
         "indices": [{"label": "Κύκλος εργασιών", "period": "2025Q2", "value": 112.4, "yoy_pct": 3.1}]},
  "47": "junk"}})";

} // namespace

class CompanyClientsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    void init();
    void cleanup();
    void checkRequests_data();
    void checkRequests();
    void checkStatuses_data();
    void checkStatuses();
    void viesNeedsAVatNumber_data();
    void viesNeedsAVatNumber();
    void industryFileIsCachedForTwelveHours();
    void industryFileElsewhereGetsNoToken();
    void industryShapes();
    void oddBackendAnswers_data();
    void oddBackendAnswers();
    void optionsKeepTheReplyOrder_data();
    void optionsKeepTheReplyOrder();

private:
    std::unique_ptr<BackendClient> makeClient(bool signedIn, const QString &basePath = {});
    ScriptedReply answer(const RecordedRequest &request);

    std::unique_ptr<ScriptedHttpServer> m_server;
    std::vector<std::unique_ptr<MemorySessionStorage>> m_storages;
    QString m_token;
    std::unique_ptr<BackendClient> m_client;
    HttpClient m_http;
    QHash<QString, ScriptedReply> m_replies; // by path
};

std::unique_ptr<BackendClient> CompanyClientsTest::makeClient(bool signedIn, const QString &basePath)
{
    m_storages.push_back(std::make_unique<MemorySessionStorage>());
    MemorySessionStorage &storage = *m_storages.back();
    if (signedIn) {
        const QJsonObject session = sessionAnswer(QStringLiteral("s1"), QDateTime::currentSecsSinceEpoch() + 3600);
        m_token = session.value("access_token").toString();
        run(storage.persistSession(QString::fromUtf8(compact(session))));
    }
    BackendClient::Config config;
    QUrl base = m_server->baseUrl();
    base.setPath(basePath);
    config.baseUrl = base;
    config.anonKey = QStringLiteral("anon-key-value");
    config.sessionStorage = &storage;
    config.autoRefresh = false;
    config.readRetries = 0;
    auto client = std::make_unique<BackendClient>(config);
    run(client->initialize());
    return client;
}

ScriptedReply CompanyClientsTest::answer(const RecordedRequest &request)
{
    return m_replies.value(request.path, ScriptedReply::json(404, R"({"message": "no such route"})"));
}

void CompanyClientsTest::init()
{
    I18n::setLang(AppLang::el);
    CompanyInsightsRepository::resetIndustryCache();
    m_server = std::make_unique<ScriptedHttpServer>();
    m_server->setHandler([this](const RecordedRequest &request) { return answer(request); });
    m_replies.clear();
    m_replies.insert("/rest/v1/rpc/business_gemi", ScriptedReply::json(200, R"({"ar_gemi": 100001, "afm": "094000001"})"));
    m_replies.insert("/licensing/v1/checks/vies",
                     ScriptedReply::json(200, R"({"valid": true, "name": "ALFA IKE", "address": null, "checked_at": "2026-12-15T10:00:00Z"})"));
    m_replies.insert("/licensing/v1/checks/sanctions",
                     ScriptedReply::json(200, R"({"lists_generated_at": "2026-12-01", "matches": [
                       {"name": "ALFA", "match": "exact", "list": "EU"}, {"name": "ALFA TR", "match": "fuzzy"}, {"name": "ALPHA"}]})"));
    m_replies.insert("/site-data/kad-industry-stats.json", ScriptedReply::json(200, kStats));
    m_client = makeClient(true);
}

void CompanyClientsTest::cleanup()
{
    m_client.reset();
    m_server.reset();
    I18n::setLang(AppLang::el);
}

void CompanyClientsTest::checkRequests_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("basePath");
    QTest::newRow("Greek, signed in") << false << true << QString();
    QTest::newRow("English, signed in") << true << true << QString();
    QTest::newRow("Greek, signed out") << false << false << QString();
    QTest::newRow("server setting with a trailing slash") << true << true << QStringLiteral("/");
}

void CompanyClientsTest::checkRequests()
{
    QFETCH(bool, english);
    QFETCH(bool, signedIn);
    QFETCH(QString, basePath);
    m_client = makeClient(signedIn, basePath);
    I18n::setLang(english ? AppLang::en : AppLang::el);
    const ChecksRepository repo(m_client.get(), &m_http);

    const ViesCheck vies = run(repo.vies(QStringLiteral("b1")));
    QVERIFY(vies.available && vies.valid);
    QCOMPARE(vies.name, QStringLiteral("ALFA IKE"));
    const QString name = QStringLiteral("Καφέ & Μπαρ «Άλφα» 100%+");
    const SanctionsCheck sanctions = run(repo.sanctions(name));
    QCOMPARE(sanctions.exact().size(), 1);
    QCOMPARE(sanctions.similar().size(), 2);

    QList<QPair<QString, QString>> viesQuery{{"vat", "094000001"}};
    QList<QPair<QString, QString>> sanctionsQuery{{"name", name}};
    if (english) {
        viesQuery.append({QStringLiteral("lang"), QStringLiteral("en")});
        sanctionsQuery.append({QStringLiteral("lang"), QStringLiteral("en")});
    }
    const QList<RecordedRequest> viesRequests = m_server->requestsTo("/licensing/v1/checks/vies");
    const QList<RecordedRequest> sanctionsRequests = m_server->requestsTo("/licensing/v1/checks/sanctions");
    QCOMPARE(viesRequests.size(), 1);
    QCOMPARE(sanctionsRequests.size(), 1);
    QCOMPARE(viesRequests[0].method, QByteArray("GET"));
    QCOMPARE(viesRequests[0].query(), viesQuery);
    QCOMPARE(sanctionsRequests[0].query(), sanctionsQuery);
    // Signed out the header is "Bearer " alone; the reader drops its trailing blank, as HTTP allows.
    const QByteArray bearer = signedIn ? "Bearer " + m_token.toUtf8() : QByteArray("Bearer");
    QCOMPARE(viesRequests[0].header("Authorization"), bearer);
    QCOMPARE(sanctionsRequests[0].header("Authorization"), bearer);
}

void CompanyClientsTest::checkStatuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome");
    const QString quota = QStringLiteral("checks: Όριο ελέγχων για σήμερα.");
    const QString viesDown = QStringLiteral("checks: Ο έλεγχος VIES δεν είναι διαθέσιμος τώρα· δοκίμασε σε λίγο.");
    const QString down = QStringLiteral("checks: Ο έλεγχος δεν είναι διαθέσιμος τώρα· δοκίμασε σε λίγο.");
    const QString vies = QStringLiteral("/licensing/v1/checks/vies");
    const QString sanctions = QStringLiteral("/licensing/v1/checks/sanctions");
    QTest::newRow("VIES quota") << vies << 429 << QByteArray("{}") << quota;
    QTest::newRow("sanctions quota") << sanctions << 429 << QByteArray("{}") << quota;
    QTest::newRow("VIES server error") << vies << 500 << QByteArray("{}") << viesDown;
    QTest::newRow("VIES refused") << vies << 403 << QByteArray("{}") << viesDown;
    QTest::newRow("sanctions server error") << sanctions << 500 << QByteArray("{}") << down;
    QTest::newRow("sanctions 201 is no answer") << sanctions << 201 << QByteArray("{}") << down;
    QTest::newRow("VIES not JSON") << vies << 200 << QByteArray("<html>") << "format error";
    QTest::newRow("sanctions a list") << sanctions << 200 << QByteArray("[]") << "type error";
    QTest::newRow("VIES held past its time-out") << vies << -1 << QByteArray() << "timeout";
    QTest::newRow("sanctions dropped") << sanctions << -2 << QByteArray() << "network";
}

void CompanyClientsTest::checkStatuses()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_replies.insert(path, status == -1   ? ScriptedReply::hold()
                           : status == -2 ? ScriptedReply::drop()
                                          : ScriptedReply::json(status, body));
    const ChecksRepository repo(m_client.get(), &m_http, std::nullopt,
                                ChecksTimeouts{std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    const QString outcome = path.endsWith(QLatin1String("vies")) ? run(outcomeOf(repo.vies(QStringLiteral("b1"))))
                                                                 : run(outcomeOf(repo.sanctions(QStringLiteral("Άλφα"))));
    QTEST(outcome, "outcome");
    if (status == -1)
        m_server->release(ScriptedReply::json(200, "{}"));
}

void CompanyClientsTest::viesNeedsAVatNumber_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("available");
    QTest::newRow("not linked") << QByteArray("null") << "ok" << false;
    QTest::newRow("no VAT number") << QByteArray(R"({"ar_gemi": 1, "afm": null})") << "ok" << false;
    QTest::newRow("empty VAT number") << QByteArray(R"({"ar_gemi": 1, "afm": ""})") << "ok" << false;
    QTest::newRow("a list") << QByteArray("[]") << "ok" << false;
    QTest::newRow("VAT number as a number") << QByteArray(R"({"ar_gemi": 1, "afm": 94000001})") << "type error" << false;
}

void CompanyClientsTest::viesNeedsAVatNumber()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, available);
    m_replies.insert("/rest/v1/rpc/business_gemi", ScriptedReply::json(200, record));
    const ChecksRepository repo(m_client.get(), &m_http);
    QTEST(run(outcomeOf(repo.vies(QStringLiteral("b1")))), "outcome");
    QCOMPARE(m_server->requestsTo("/rest/v1/rpc/business_gemi").value(0).json().value("p_business").toString(),
             QStringLiteral("b1"));
    QVERIFY(m_server->requestsTo("/licensing/v1/checks/vies").isEmpty());
    Q_UNUSED(available);
}

void CompanyClientsTest::industryFileIsCachedForTwelveHours()
{
    FakeClock clock;
    const QString path = QStringLiteral("/site-data/kad-industry-stats.json");
    QUrl statsUrl = m_server->baseUrl();
    statsUrl.setPath(path);
    const CompanyInsightsRepository repo(m_client.get(), &m_http, statsUrl, &clock);

    std::optional<IndustryStats> stats = run(repo.industry(QStringLiteral("56")));
    QVERIFY(stats);
    QCOMPARE(stats->averageTurnover(), 25000.0);
    QCOMPARE(stats->source, QStringLiteral("ΕΛΣΤΑΤ"));
    QCOMPARE(stats->indices.size(), 1);
    clock.advance(std::chrono::hours(12));
    QVERIFY(run(repo.industry(QStringLiteral("56"))));
    QVERIFY(!run(CompanyInsightsRepository(m_client.get(), &m_http, statsUrl, &clock).industry(QStringLiteral("99"))));
    QCOMPARE(m_server->requestsTo(path).size(), 1); // shared by every instance
    QCOMPARE(m_server->requestsTo(path)[0].header("Authorization"), "Bearer " + m_token.toUtf8());
    QVERIFY(m_server->requestsTo(path)[0].rawQuery.isEmpty());

    clock.advance(std::chrono::seconds(1));
    m_replies.insert(path, ScriptedReply::json(500, "{}"));
    QCOMPARE(run(repo.industry(QStringLiteral("56"))).has_value(), false);
    QCOMPARE(m_server->requestsTo(path).size(), 2);
    m_replies.insert(path, ScriptedReply::json(200, kStats));
    QVERIFY(run(repo.industry(QStringLiteral("56")))); // the stale copy is not used: asked again
    QCOMPARE(m_server->requestsTo(path).size(), 3);

    // Signed out the file is still asked for, with an empty bearer.
    CompanyInsightsRepository::resetIndustryCache();
    auto signedOut = makeClient(false);
    QVERIFY(run(CompanyInsightsRepository(signedOut.get(), &m_http, statsUrl, &clock).industry(QStringLiteral("56"))));
    QCOMPARE(m_server->requestsTo(path).last().header("Authorization"), QByteArray("Bearer"));
}

void CompanyClientsTest::industryFileElsewhereGetsNoToken()
{
    ScriptedHttpServer site; // another origin: another port
    site.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, kStats); });
    QUrl statsUrl = site.baseUrl();
    statsUrl.setPath(QStringLiteral("/site-data/kad-industry-stats.json"));
    FakeClock clock;
    QVERIFY(run(CompanyInsightsRepository(m_client.get(), &m_http, statsUrl, &clock).industry(QStringLiteral("56"))));
    QCOMPARE(site.requests().size(), 1);
    QVERIFY(!site.requests()[0].hasHeader("Authorization"));
}

void CompanyClientsTest::industryShapes()
{
    FakeClock clock;
    QUrl statsUrl = m_server->baseUrl();
    statsUrl.setPath(QStringLiteral("/site-data/kad-industry-stats.json"));
    const auto outcome = [&](const QByteArray &body, const char *division) {
        CompanyInsightsRepository::resetIndustryCache();
        m_replies.insert(statsUrl.path(), ScriptedReply::json(200, body));
        return run(outcomeOf(CompanyInsightsRepository(m_client.get(), &m_http, statsUrl, &clock, std::chrono::milliseconds(300))
                                 .industry(QString::fromLatin1(division))));
    };
    QCOMPARE(outcome(kStats, "47"), QStringLiteral("ok")); // not an object: none
    QCOMPARE(outcome(R"({"divisions": []})", "56"), QStringLiteral("type error"));
    QCOMPARE(outcome("[]", "56"), QStringLiteral("type error"));
    QCOMPARE(outcome("not json", "56"), QStringLiteral("format error"));
    QCOMPARE(outcome(R"({"divisions": {"56": {"year": {"enterprises": "500"}}}})", "56"), QStringLiteral("type error"));
    CompanyInsightsRepository::resetIndustryCache();
    m_replies.insert(statsUrl.path(), ScriptedReply::hold());
    QCOMPARE(run(outcomeOf(CompanyInsightsRepository(m_client.get(), &m_http, statsUrl, &clock, std::chrono::milliseconds(300))
                               .industry(QStringLiteral("56")))),
             QStringLiteral("timeout"));
    m_server->release(ScriptedReply::json(200, "{}"));
}

void CompanyClientsTest::oddBackendAnswers_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("result");
    QTest::newRow("record null") << "business_gemi" << QByteArray("null") << "none";
    QTest::newRow("record a list") << "business_gemi" << QByteArray("[]") << "none";
    QTest::newRow("record without number") << "business_gemi" << QByteArray(R"({"afm": "1"})") << "type error";
    QTest::newRow("record with numeric text") << "business_gemi" << QByteArray(R"({"ar_gemi": "7"})") << "type error";
    QTest::newRow("suggestions null") << "business_gemi_suggestions" << QByteArray("null") << "0";
    QTest::newRow("suggestions with junk") << "business_gemi_suggestions" << QByteArray(R"([1, {"ar_gemi": 2}, null])") << "1";
    QTest::newRow("suggestions an object") << "business_gemi_suggestions" << QByteArray("{}") << "type error";
    QTest::newRow("leads an object") << "gemi_leads_list" << QByteArray("{}") << "type error";
    QTest::newRow("leads null") << "gemi_leads_list" << QByteArray("null") << "type error";
    QTest::newRow("leads with a number") << "gemi_leads_list" << QByteArray("[5]") << "type error";
    QTest::newRow("leads") << "gemi_leads_list" << QByteArray(R"([{"ar_gemi": 1, "name": "Α"}])") << "1";
    QTest::newRow("radar save a list") << "gemi_radar_save" << QByteArray("[]") << "type error";
    QTest::newRow("radar save without matched") << "gemi_radar_save" << QByteArray("{}") << "0";
    QTest::newRow("radar save 3.0") << "gemi_radar_save" << QByteArray(R"({"matched": 3.0})") << "3";
    QTest::newRow("options null") << "gemi_options" << QByteArray("null") << "empty";
    QTest::newRow("options a list") << "gemi_options" << QByteArray("[]") << "type error";
    QTest::newRow("activities null") << "gemi_activity_search" << QByteArray("null") << "type error";
    QTest::newRow("activities") << "gemi_activity_search" << QByteArray(R"([{"id": 5610, "descr": "Εστιατόρια"}])") << "1";
    QTest::newRow("digest null") << "gemi_digest_get" << QByteArray("null") << "true";
    QTest::newRow("digest false") << "gemi_digest_get" << QByteArray("false") << "false";
    QTest::newRow("digest text false") << "gemi_digest_get" << QByteArray("\"false\"") << "true";
    QTest::newRow("same address null") << "business_same_address" << QByteArray("null") << "0";
    QTest::newRow("similar an object") << "business_similar" << QByteArray("{}") << "0";
    QTest::newRow("financials a list") << "business_financials" << QByteArray("[]") << "none";
    QTest::newRow("debtor a text") << "business_debtor" << QByteArray("\"ok\"") << "none";
    QTest::newRow("public money null") << "business_public_money" << QByteArray("null") << "none";
    QTest::newRow("public money without VAT number") << "business_public_money" << QByteArray(R"({"items": []})") << "type error";
}

void CompanyClientsTest::oddBackendAnswers()
{
    QFETCH(QString, procedure);
    QFETCH(QByteArray, reply);
    m_replies.insert("/rest/v1/rpc/" + procedure, ScriptedReply::json(200, reply));
    const GemiRepository gemi(m_client.get());
    const CompanyInsightsRepository insights(m_client.get(), &m_http);
    const ChecksRepository checks(m_client.get(), &m_http);
    const PublicMoneyRepository money(m_client.get());
    const QString b = QStringLiteral("b1");

    // Each call's result in a few words, or the kind of error it raised.
    const auto number = [](int n) { return QString::number(n); };
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    const auto emptyOrSome = [](const GemiOptions &o) { return o.isEmpty() ? QStringLiteral("empty") : QStringLiteral("some"); };
    const auto list = [](const auto &l) { return count(l); };
    const auto some = [](const auto &v) { return someOrNone(v); };
    const QHash<QString, std::function<QCoro::Task<QString>()>> calls{
        {"business_gemi", [&] { return describe(gemi.forBusiness(b), some); }},
        {"business_gemi_suggestions", [&] { return describe(gemi.suggestions(b), list); }},
        {"gemi_leads_list", [&] { return describe(gemi.leads({}), list); }},
        {"gemi_radar_save", [&] { return describe(gemi.saveRadar({.name = QStringLiteral("R")}), number); }},
        {"gemi_options", [&] { return describe(gemi.options({}), emptyOrSome); }},
        {"gemi_activity_search", [&] { return describe(gemi.searchActivities(QStringLiteral("56")), list); }},
        {"gemi_digest_get", [&] { return describe(gemi.digestEnabled(), flag); }},
        {"business_same_address", [&] { return describe(insights.sameAddress(b), list); }},
        {"business_similar", [&] { return describe(insights.similar(b), list); }},
        {"business_financials", [&] { return describe(insights.financials(b), some); }},
        {"business_debtor", [&] { return describe(checks.debtor(b), some); }},
        {"business_public_money", [&] { return describe(money.forBusiness(b), some); }},
    };
    QVERIFY(calls.contains(procedure));
    QString result = run(calls.value(procedure)());
    if (procedure == QLatin1String("business_gemi") && result == QLatin1String("some"))
        result = QStringLiteral("record");
    QTEST(result, "result");
    const QList<RecordedRequest> sent = m_server->requestsTo("/rest/v1/rpc/" + procedure);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].method, QByteArray("POST"));
}

void CompanyClientsTest::optionsKeepTheReplyOrder_data()
{
    using Kad = QList<QPair<QString, QString>>;
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Kad>("kad");
    // Asked for in the order 47.73, 56.30, 10.71 every time; sorted would be 10.71, 47.73, 56.30.
    QTest::newRow("neither asked nor sorted")
        << QByteArray(R"({"prefectures": [], "legal_types": [], "kad": {"56.30": "Ποτά", "10.71": "Άρτος", "47.73": "Φαρμακεία"}})")
        << Kad{{"56.30", "Ποτά"}, {"10.71", "Άρτος"}, {"47.73", "Φαρμακεία"}};
    // Escaped keys, braces and quotes inside texts, and another "kad" deeper down change nothing.
    QTest::newRow("escapes and nesting")
        << QByteArray(R"({"x": {"kad": {"00.00": "όχι"}}, "kad": {"\u0035\u0036.30": "Ποτά \"}{\"", "10.71": {"a": [{"b": "}"}]}, "47.73": 3},)"
                      R"( "prefectures": []})")
        << Kad{{"56.30", "Ποτά \"}{\""}, {"10.71", R"({"a":[{"b":"}"}]})"}, {"47.73", "3"}};
    QTest::newRow("no descriptions") << QByteArray(R"({"prefectures": ["Αττικής"], "legal_types": []})") << Kad{};
}

void CompanyClientsTest::optionsKeepTheReplyOrder()
{
    QFETCH(QByteArray, reply);
    m_replies.insert(QStringLiteral("/rest/v1/rpc/gemi_options"), ScriptedReply::json(200, reply));
    const GemiOptions options = run(GemiRepository(m_client.get()).options({"47.73", "56.30", "10.71"}));
    QTEST(options.kad, "kad");
}

QTEST_GUILESS_MAIN(CompanyClientsTest)
#include "tst_company_clients.moc"
