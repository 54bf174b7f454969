// The management sheet, the proposal page and the administrator's pages against one local backend
// with two teams and an administrator, signed in as the fixture's users through the application's
// own backend client; then the pages on screen.
#include "admin_page.h"
#include "app_settings.h"
#include "auth_services.h"
#include "backend_errors.h"
#include "business_management.h"
#include "connection.h"
#include "duplicate_review_page.h"
#include "i18n.h"
#include "lead_repository.h"
#include "memory_preference_store.h"
#include "new_business_page.h"
#include "quick_find.h"
#include "repository_clients.h"
#include "submission_review.h"
#include "widgets_setup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

const QString kTeamA = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kOwnerA = QStringLiteral("a0000000-0000-0000-0000-000000000001");
const QString kSellerA = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kSeller2A = QStringLiteral("a0000000-0000-0000-0000-000000000003");
const QString kAdmin = QStringLiteral("c0000000-0000-0000-0000-000000000001");
const QString kBusy = QStringLiteral("d0000000-0000-0000-0000-000000000001");
const QString kCafe = QStringLiteral("e2000000-0000-0000-0000-000000000001");
const QString kBakery = QStringLiteral("e2000000-0000-0000-0000-000000000002");
const QString kCafeThree = QStringLiteral("e2000000-0000-0000-0000-000000000003");
const QString kCafeCategory = QStringLiteral("e1000000-0000-0000-0000-000000000001");
const QString kAthens = QStringLiteral("e0000000-0000-0000-0000-000000000003");
const QString kZografou = QStringLiteral("e0000000-0000-0000-0000-000000000004");

QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

QStringList texts(const QVariantList &rows, const QString &key)
{
    QStringList values;
    for (const QVariant &row : rows)
        values << row.toMap().value(key).toString();
    return values;
}

std::exception_ptr databaseFailure(const QString &message)
{
    return std::make_exception_ptr(DatabaseError(QStringLiteral("P0001"), message));
}

QString outputPath(const QString &name)
{
    return QStringLiteral("%1/%2").arg(qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT", QStringLiteral(".")), name);
}

/**
 * A way to the backend that holds every request until it is opened: the answers come late, after
 * whatever the test does meanwhile.
 */
class HeldDoor : public QObject
{
public:
    explicit HeldDoor(quint16 backendPort) : m_port(backendPort)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_held << socket;
                if (m_open)
                    pass(socket);
            }
        });
    }
    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    [[nodiscard]] int held() const { return int(m_held.size()); }
    /** Bytes of answers passed back so far. */
    [[nodiscard]] qint64 answered() const { return m_answered; }
    void open()
    {
        m_open = true;
        for (QTcpSocket *socket : std::as_const(m_held))
            pass(socket);
    }

private:
    void pass(QTcpSocket *in)
    {
        auto *out = new QTcpSocket(in);
        connect(out, &QTcpSocket::connected, in, [in, out] { out->write(in->readAll()); });
        connect(in, &QTcpSocket::readyRead, out, [in, out] {
            if (out->state() == QAbstractSocket::ConnectedState)
                out->write(in->readAll());
        });
        connect(out, &QTcpSocket::readyRead, in, [this, in, out] {
            const QByteArray answer = out->readAll();
            m_answered += answer.size();
            in->write(answer);
        });
        connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
        connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
        out->connectToHost(QHostAddress::LocalHost, m_port);
    }

    QTcpServer m_server;
    quint16 m_port;
    bool m_open = false;
    QList<QTcpSocket *> m_held;
    qint64 m_answered = 0;
};

QCoro::Task<void> failingRefresh()
{
    throw std::runtime_error("the map could not reload");
    co_return;
}

} // namespace

class AdminPagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sheetPhoneRule_data();
    void sheetPhoneRule();
    void proposalFieldRules_data();
    void proposalFieldRules();
    void failureTexts_data();
    void failureTexts();
    void rowsAsShown();

    void sellerRefusedOnEveryAdminCall_data();
    void sellerRefusedOnEveryAdminCall();
    void sheetSavesAndReports();
    void sheetRefreshFailureKeepsTheSave();
    void sheetRefusedSave();
    void sheetAsSeller();
    void sheetClosedDuringASave();
    void sheetShowsOnlyItsOwnBusiness();
    void proposalFlow();
    void submissionReview();
    void adminPageActions();
    void duplicateDecisions();
    void pagesOnScreen();

private:
    /** Makes the user the signed-in one of every page made afterwards; administrators with the second factor. */
    void signIn(const QString &userId, bool secondFactor = true);
    QString value(const QString &sql);
    /** The sheet of the business for the signed-in user's team. */
    std::unique_ptr<BusinessManagementModel> sheetFor(const QString &businessId, BusinessManagementModel::ChangeCallback onChange);

    TestBackend m_backend;
    std::shared_ptr<MemoryPreferenceStore> m_store = std::make_shared<MemoryPreferenceStore>();
    std::unique_ptr<ScopedPreferenceStore> m_storeScope;
    RepositoryClients m_signIn{m_backend};
    std::vector<std::unique_ptr<BackendClient>> m_clients;
};

void AdminPagesTest::initTestCase()
{
    // The renderer the program draws with on machines without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_storeScope = std::make_unique<ScopedPreferenceStore>(m_store);
    AppSettings::instance()->load();
    WidgetsSetup::selectStyle();
    const QString fixture = readFile(QStringLiteral("tst_team_fixture.sql"));
    QVERIFY(!fixture.isEmpty());
    QVERIFY2(m_backend.start(fixture), qPrintable(m_backend.errorString()));
}

void AdminPagesTest::cleanupTestCase()
{
    AuthServices::setClient(nullptr);
    m_clients.clear();
    m_backend.stop();
}

void AdminPagesTest::signIn(const QString &userId, bool secondFactor)
{
    const QJsonObject claims = secondFactor ? QJsonObject{{"aal", "aal2"}} : QJsonObject{};
    m_clients.push_back(m_signIn.clientFor(userId, {}, claims));
    AuthServices::setClient(m_clients.back().get());
}

QString AdminPagesTest::value(const QString &sql)
{
    QString error;
    const QByteArray answer = m_backend.value(sql, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return QString::fromUtf8(answer);
}

std::unique_ptr<BusinessManagementModel> AdminPagesTest::sheetFor(const QString &businessId,
                                                                  BusinessManagementModel::ChangeCallback onChange)
{
    const LeadRepository repository(AuthServices::client());
    TeamContext team = run(repository.team());
    std::optional<Business> business = run(repository.businessById(businessId));
    auto sheet = std::make_unique<BusinessManagementModel>();
    if (!business)
        return sheet;
    sheet->begin(*business, team, std::move(onChange));
    return sheet;
}

void AdminPagesTest::sheetPhoneRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plus, blanks, 12 digits") << "+30 210 123 4567" << true;
    QTest::newRow("hyphens and parentheses") << "(210) 123-4567" << true;
    QTest::newRow("7 digits") << "2101234" << true;
    QTest::newRow("15 digits") << "123456789012345" << true;
    QTest::newRow("6 digits") << "210123" << false;
    QTest::newRow("16 digits") << "1234567890123456" << false;
    QTest::newRow("a letter") << "210123456a" << false;
    QTest::newRow("31 characters after the plus") << "+" + QString(21, u' ') + "2101234567" << false;
    QTest::newRow("empty clears") << "" << true;
}

void AdminPagesTest::sheetPhoneRule()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(BusinessManagementModel::phoneAccepted(text), accepted);
}

void AdminPagesTest::proposalFieldRules_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString name = QStringLiteral("Συμπλήρωσε το όνομα.");
    const QString address = QStringLiteral("Συμπλήρωσε τη διεύθυνση.");
    const QString phone = QStringLiteral("Έλεγξε το τηλέφωνο.");
    const QString web = QStringLiteral("Γράψε πλήρη διεύθυνση https:// ή http://.");
    QTest::newRow("one-character name") << "name" << "  Α " << name;
    QTest::newRow("two-character name") << "name" << "Αβ" << "";
    QTest::newRow("two-character address") << "address" << "Οδ" << address;
    QTest::newRow("three-character address") << "address" << "Οδό" << "";
    QTest::newRow("10 digits with separators") << "phone" << "(210) 12-34 567" << "";
    QTest::newRow("6 digits") << "phone" << "210123" << phone;
    QTest::newRow("16 digits") << "phone" << "1234567890123456" << phone;
    QTest::newRow("a letter") << "phone" << "210123456x" << phone;
    QTest::newRow("empty phone") << "phone" << "" << "";
    QTest::newRow("full https") << "website" << "https://kafe.gr/menu" << "";
    QTest::newRow("http") << "website" << "http://kafe.gr" << "";
    QTest::newRow("no scheme") << "website" << "kafe.gr" << web;
    QTest::newRow("ftp") << "website" << "ftp://kafe.gr" << web;
    QTest::newRow("nothing after the scheme") << "website" << "https://" << web;
    QTest::newRow("trailing blank") << "website" << "https://kafe.gr " << web;
    QTest::newRow("empty website") << "website" << "  " << "";
}

void AdminPagesTest::proposalFieldRules()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QString shown;
    if (field == u"name")
        shown = NewBusinessPageModel::nameError(text);
    else if (field == u"address")
        shown = NewBusinessPageModel::addressError(text);
    else if (field == u"phone")
        shown = NewBusinessPageModel::phoneError(text);
    else
        shown = NewBusinessPageModel::websiteError(text);
    QCOMPARE(shown, message);
}

void AdminPagesTest::failureTexts_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    const QString proposalGeneral = QStringLiteral("Η καταχώριση δεν ολοκληρώθηκε. Έλεγξε τα στοιχεία και δοκίμασε ξανά.");
    QTest::newRow("repeat") << "proposal" << "Already submitted" << "Έχεις ήδη στείλει αυτή την επιχείρηση.";
    QTest::newRow("limit") << "proposal" << "Submission limit reached" << "Έφτασες το όριο 10 προτάσεων ανά ημέρα.";
    QTest::newRow("containing the limit") << "proposal" << "Submission limit reached today" << proposalGeneral;
    QTest::newRow("other database text") << "proposal" << "Invalid phone number" << proposalGeneral;
    QTest::newRow("merge with work") << "duplicates" << "Existing work requires manual review"
                                     << "Η ένωση δεν έγινε: υπάρχουν σημειώσεις ή άλλες ενέργειες ομάδων στην εγγραφή. Δεν χάθηκε κανένα στοιχείο.";
    QTest::newRow("other merge refusal") << "duplicates" << "Business not found" << "Η ενέργεια δεν ολοκληρώθηκε. Δοκίμασε ξανά.";
}

void AdminPagesTest::failureTexts()
{
    QFETCH(QString, page);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    const std::exception_ptr failure = databaseFailure(message);
    QCOMPARE(page == u"proposal" ? NewBusinessPageModel::submitFailureText(failure) : DuplicateReviewPageModel::failureText(failure),
             shown);
    // A failure that is not the database's own gets the general text of the page.
    const std::exception_ptr network = std::make_exception_ptr(std::runtime_error("Existing work requires manual review"));
    QVERIFY(DuplicateReviewPageModel::failureText(network) != DuplicateReviewPageModel::failureText(databaseFailure(
                QStringLiteral("Existing work requires manual review"))));
}

// The lines the pages build from the backend's rows.
void AdminPagesTest::rowsAsShown()
{
    // A pair 12.6 m apart; categories that differ and that are equal.
    QVariantMap pair = DuplicateReviewPageModel::pairView(json(R"({"a_id":"A","b_id":"B","distance_m":12.6,
        "a_name":"Ταβέρνα","a_category":"Καφετέρια","a_address":"Οδός 1","a_phone":null,
        "b_name":"Ταβέρνα η","b_category":"Φούρνος","b_address":null,"b_phone":"210"})"));
    QCOMPARE(pair.value("distance").toString(), QStringLiteral("Απόσταση περίπου 13 μέτρα"));
    QVERIFY(pair.value("categoriesDiffer").toBool());
    QCOMPARE(pair.value("a").toMap().value("line").toString(), QStringLiteral("Καφετέρια · Οδός 1"));
    QCOMPARE(pair.value("b").toMap().value("details").toStringList(), (QStringList{"Φούρνος", "210"}));
    QVERIFY(!DuplicateReviewPageModel::pairView(json(R"({"a_category":"Φούρνος","b_category":"Φούρνος"})"))
                 .value("categoriesDiffer").toBool());
    // In English the category names are translated; a name the table does not know stays as it is.
    I18n::setLang(AppLang::en);
    pair = DuplicateReviewPageModel::pairView(json(R"({"a_category":"Καφετέρια","a_address":"Οδός 1",
        "b_category":"Κάτι άλλο","b_phone":"210"})"));
    I18n::setLang(AppLang::el);
    QCOMPARE(pair.value("a").toMap().value("line").toString(), QStringLiteral("Café · Οδός 1"));
    QCOMPARE(pair.value("b").toMap().value("details").toStringList(), (QStringList{"Κάτι άλλο", "210"}));

    // A proposal without phone or web site has no line for them; a blocked match is marked.
    const QVariantMap review = SubmissionReviewModel::reviewContent(
        json(R"({"id":"S","name":"Νέο","address":"Οδός 9","lat":37.5,"lng":23.25,"phone":null,
                 "categories":{"name":"Καφετέρια"},"areas":{"name":"Αθήνα"}})"),
        {json(R"({"id":"M1","name":"Παλιό","address":"Οδός 9","phone":"210","blocked":true})"),
         json(R"({"id":"M2","name":"Άλλο","address":null,"phone":null,"blocked":false})")});
    QCOMPARE(review.value("details").toStringList(), (QStringList{"Οδός 9", "Αθήνα", "Καφετέρια", "37.5, 23.25"}));
    const QVariantList matches = review.value("matches").toList();
    QCOMPARE(matches.at(0).toMap().value("subtitle").toString(), QStringLiteral("Οδός 9 · 210 · Μην καλείτε"));
    QCOMPARE(matches.at(1).toMap().value("subtitle").toString(), QString());
    QVERIFY(matches.at(0).toMap().value("blocked").toBool());

    // The automatic erase reason names the report's kind, or its raw key when unknown.
    QCOMPARE(AdminPageModel::eraseReason(QString(), QStringLiteral("wrong_phone")), QStringLiteral("Αναφορά: Λάθος τηλέφωνο"));
    QCOMPARE(AdminPageModel::eraseReason(QString(), QStringLiteral("gone_fishing")), QStringLiteral("Αναφορά: gone_fishing"));
    QCOMPARE(AdminPageModel::eraseReason(QStringLiteral("έκλεισε"), QStringLiteral("closed")), QStringLiteral("έκλεισε"));

    // The review state of an own proposal.
    QCOMPARE(NewBusinessPageModel::reviewLine(json(R"({"status":"rejected","review_note":"όχι δημόσιο"})")),
             QStringLiteral("Απορρίφθηκε · όχι δημόσιο"));
    QCOMPARE(NewBusinessPageModel::reviewLine(json(R"({"status":"duplicate"})")), QStringLiteral("Υπάρχει ήδη στον κατάλογο"));
    QCOMPARE(NewBusinessPageModel::reviewLine(json(R"({"status":"later"})")), QStringLiteral("Αναμονή έγκρισης"));
}

// The backend refuses a seller every administrator call, and an administrator without the second factor.
void AdminPagesTest::sellerRefusedOnEveryAdminCall_data()
{
    QTest::addColumn<QString>("call");
    for (const char *call : {"submissionMatches", "reviewSubmission", "possibleDuplicates", "reviewDuplicatePair",
                             "unmarkDoNotCall", "eraseBusiness"})
        QTest::newRow(call) << QString::fromLatin1(call);
}

void AdminPagesTest::sellerRefusedOnEveryAdminCall()
{
    QFETCH(QString, call);
    const QString submission = value(QStringLiteral("select id from public.business_submissions order by created_at limit 1"));
    const auto attempt = [&](const LeadRepository &r) -> QCoro::Task<void> {
        if (call == u"submissionMatches")
            return [](LeadRepository r, QString id) -> QCoro::Task<void> { co_await r.submissionMatches(id); }(r, submission);
        if (call == u"reviewSubmission")
            return r.reviewSubmission(submission, QStringLiteral("reject"), std::nullopt, QString());
        if (call == u"possibleDuplicates")
            return [](LeadRepository r) -> QCoro::Task<void> { co_await r.possibleDuplicates(); }(r);
        if (call == u"reviewDuplicatePair")
            return r.reviewDuplicatePair(QStringLiteral("e3000000-0000-0000-0000-000000000001"),
                                         QStringLiteral("e3000000-0000-0000-0000-000000000002"), QStringLiteral("separate"), std::nullopt);
        if (call == u"unmarkDoNotCall")
            return r.unmarkDoNotCall(QStringLiteral("dc000000-0000-0000-0000-000000000001"));
        return r.eraseBusiness(kBakery, QStringLiteral("δοκιμή"));
    };
    for (const auto &[user, secondFactor] : {std::pair{kSellerA, true}, std::pair{kOwnerA, true}, std::pair{kAdmin, false}}) {
        signIn(user, secondFactor);
        const LeadRepository repository(AuthServices::client());
        QCOMPARE(run(errorCodeOf(attempt(repository))), QStringLiteral("42501"));
    }
    // Nothing changed: the proposal is still pending, the pair still offered, the entry still listed.
    QCOMPARE(value("select status from public.business_submissions where id = '" + submission + "'"), QStringLiteral("pending"));
    QCOMPARE(value(QStringLiteral("select count(*) from public.catalogue_pair_reviews")), QStringLiteral("0"));
    QCOMPARE(value(QStringLiteral("select count(*) from public.do_not_call")), QStringLiteral("2"));
    QCOMPARE(value("select count(*) from public.businesses where id = '" + kBakery + "'"), QStringLiteral("1"));
}

// The owner's sheet: the responsible seller, the corrected phone (an empty field clears it), a
// report and its closing; every save refreshes the map first and reports its own result.
void AdminPagesTest::sheetSavesAndReports()
{
    signIn(kOwnerA);
    int refreshes = 0;
    auto sheet = sheetFor(kCafe, [&refreshes]() -> QCoro::Task<void> {
        ++refreshes;
        co_return;
    });
    QSignalSpy snacks(sheet.get(), &BusinessManagementModel::snack);
    QTRY_VERIFY(!sheet->loading());
    QVERIFY2(sheet->errorText().isEmpty(), qPrintable(sheet->errorText()));
    QVERIFY(sheet->isOwner());
    QCOMPARE(sheet->assignee(), std::optional<QString>(kSellerA));
    QCOMPARE(texts(sheet->sellerChoices(), QStringLiteral("text")).first(), QStringLiteral("Χωρίς ανάθεση"));
    QCOMPARE(sheet->sellerChoices().value(sheet->sellerIndex()).toMap().value("value").toString(), kSellerA);
    QCOMPARE(texts(sheet->reports(), QStringLiteral("title")), QStringList{QStringLiteral("Λάθος τηλέφωνο")});

    const auto assignee = [this] {
        return value("select coalesce(user_id::text, 'none') from public.business_assignments where team_id = '" + kTeamA
                     + "' and business_id = '" + kCafe + "' union all select 'none' limit 1");
    };
    run(sheet->chooseSellerNow(kSeller2A));
    QCOMPARE(assignee(), kSeller2A);
    QCOMPARE(sheet->assignee(), std::optional<QString>(kSeller2A));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Η ανάθεση αποθηκεύτηκε"));
    QCOMPARE(refreshes, 1);
    QCOMPARE(sheet->revision(), 1);
    run(sheet->chooseSellerNow(QString()));
    QCOMPARE(assignee(), QStringLiteral("none"));
    QCOMPARE(sheet->sellerIndex(), 0);

    // The corrected phone, trimmed; then an empty field clears it.
    const auto corrected = [this] {
        return value("select coalesce(corrected_phone, 'null') from public.business_status where team_id = '" + kTeamA
                     + "' and business_id = '" + kCafe + "'");
    };
    sheet->phoneEdited(QStringLiteral(" +30 210 123 4567 "));
    QVERIFY(run(sheet->savePhoneNow(QStringLiteral(" +30 210 123 4567 "))));
    QCOMPARE(corrected(), QStringLiteral("+30 210 123 4567"));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Το τηλέφωνο αποθηκεύτηκε"));
    QCOMPARE(ConnectionDrafts::read(sheet->draftScope(), kCafe), std::nullopt);
    QVERIFY(run(sheet->savePhoneNow(QStringLiteral("   "))));
    QCOMPARE(corrected(), QStringLiteral("null"));
    // The status the team had is untouched by the phone.
    QCOMPARE(value("select status from public.business_status where team_id = '" + kTeamA + "' and business_id = '" + kCafe + "'"),
             QStringLiteral("open"));

    // A teammate's number saved meanwhile is not overwritten: the sheet says so and shows it, the
    // typed number stays as the draft, and saving again is the user's own choice.
    QVERIFY(m_backend.exec("update public.business_status set corrected_phone = '2109999999' where team_id = '" + kTeamA
                           + "' and business_id = '" + kCafe + "'"));
    sheet->phoneEdited(QStringLiteral("2101111111"));
    QVERIFY(run(sheet->savePhoneNow(QStringLiteral("2101111111"))));
    QCOMPARE(corrected(), QStringLiteral("2109999999"));
    QCOMPARE(sheet->errorText(), QStringLiteral("«Διορθωμένο τηλέφωνο»: ένας συνάδελφος το άλλαξε στο μεταξύ. Δεν αποθηκεύτηκε· "
                                                "ό,τι έγραψες έμεινε ως πρόχειρο. Ένας συνάδελφος αποθήκευσε στο μεταξύ: 2109999999"));
    QCOMPARE(ConnectionDrafts::read(sheet->draftScope(), kCafe), std::optional<QString>(QStringLiteral("2101111111")));
    QVERIFY(run(sheet->savePhoneNow(QStringLiteral("2101111111"))));
    QCOMPARE(corrected(), QStringLiteral("2101111111"));
    QVERIFY(run(sheet->savePhoneNow(QStringLiteral(""))));
    QCOMPARE(corrected(), QStringLiteral("null"));

    // A refused number sends nothing and keeps the draft.
    sheet->phoneEdited(QStringLiteral("21012"));
    const int before = refreshes;
    QVERIFY(!run(sheet->savePhoneNow(QStringLiteral("21012"))));
    QCOMPARE(sheet->errorText(), QStringLiteral("Συμπλήρωσε έγκυρο τηλέφωνο ή άφησε το πεδίο κενό."));
    QCOMPARE(refreshes, before);
    QCOMPARE(ConnectionDrafts::read(sheet->draftScope(), kCafe), std::optional<QString>(QStringLiteral("21012")));

    // A report with an empty note, then the owner closes it.
    run(sheet->reportNow(QStringLiteral("wrong_location"), QString()));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Η αναφορά καταχωρίστηκε"));
    const QString reportId = value("select id from public.business_reports where kind = 'wrong_location' and business_id = '" + kCafe + "'");
    QCOMPARE(value("select coalesce(note, 'null') from public.business_reports where id = '" + reportId + "'"), QString());
    QVERIFY(texts(sheet->reports(), QStringLiteral("id")).contains(reportId));
    run(sheet->resolveNow(reportId));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Η αναφορά έκλεισε"));
    QCOMPARE(value("select resolved_at is not null from public.business_reports where id = '" + reportId + "'"), QStringLiteral("t"));
    QVERIFY(!sheet->busy());
}

// The change was saved but the map could not refresh: the save is reported as saved, with a line
// that says the map is behind, never as failed.
void AdminPagesTest::sheetRefreshFailureKeepsTheSave()
{
    signIn(kOwnerA);
    auto sheet = sheetFor(kBakery, failingRefresh);
    QSignalSpy snacks(sheet.get(), &BusinessManagementModel::snack);
    QTRY_VERIFY(!sheet->loading());
    run(sheet->chooseSellerNow(kSellerA));
    QCOMPARE(value("select user_id from public.business_assignments where business_id = '" + kBakery + "'"), kSellerA);
    QCOMPARE(snacks.size(), 1);
    QCOMPARE(snacks.at(0).at(0).toString(), QStringLiteral("Η ανάθεση αποθηκεύτηκε"));
    QVERIFY(sheet->errorText() != QStringLiteral("Η αλλαγή δεν αποθηκεύτηκε. Τα πεδία σου παραμένουν εδώ για νέα προσπάθεια."));
    QCOMPARE(sheet->errorText(),
             QStringLiteral("Η αλλαγή αποθηκεύτηκε, αλλά ο χάρτης δεν ανανεώθηκε. Άνοιξε ξανά τον χάρτη για να τη δεις."));
    QCOMPARE(sheet->assignee(), std::optional<QString>(kSellerA));
}

// A save the backend refuses: the failure text, no refresh, the stored assignee shown again.
void AdminPagesTest::sheetRefusedSave()
{
    signIn(kSellerA);
    int refreshes = 0;
    auto sheet = sheetFor(kBakery, [&refreshes]() -> QCoro::Task<void> {
        ++refreshes;
        co_return;
    });
    QSignalSpy snacks(sheet.get(), &BusinessManagementModel::snack);
    QTRY_VERIFY(!sheet->loading());
    run(sheet->chooseSellerNow(kSeller2A));
    QCOMPARE(sheet->errorText(), QStringLiteral("Η αλλαγή δεν αποθηκεύτηκε. Τα πεδία σου παραμένουν εδώ για νέα προσπάθεια."));
    QCOMPARE(refreshes, 0);
    QVERIFY(snacks.isEmpty());
    QCOMPARE(sheet->revision(), 1);
    QCOMPARE(value("select user_id from public.business_assignments where business_id = '" + kBakery + "'"), kSellerA);
}

// Escape while a save runs: the save still ends, and the sheet opens again ready for input.
void AdminPagesTest::sheetClosedDuringASave()
{
    signIn(kOwnerA);
    const QString before = value("select coalesce(user_id::text, '') from public.business_assignments where business_id = '" + kCafe + "'");
    auto sheet = sheetFor(kCafe, {});
    QTRY_VERIFY(!sheet->loading());
    QSignalSpy snacks(sheet.get(), &BusinessManagementModel::snack);
    QCoro::Task<void> saving = sheet->chooseSellerNow(kSeller2A);
    QVERIFY(sheet->busy());
    sheet->close();
    run(std::move(saving));
    QVERIFY(!sheet->busy());
    QVERIFY(snacks.isEmpty());
    QCOMPARE(value("select user_id from public.business_assignments where business_id = '" + kCafe + "'"), kSeller2A);
    const LeadRepository repository(AuthServices::client());
    sheet->begin(*run(repository.businessById(kCafe)), run(repository.team()), {});
    QVERIFY(!sheet->busy());
    QTRY_VERIFY(!sheet->loading());
    QCOMPARE(sheet->assigneeName(), QStringLiteral("Seller A2"));
    QVERIFY(m_backend.exec(before.isEmpty()
                               ? "delete from public.business_assignments where business_id = '" + kCafe + "'"
                               : "update public.business_assignments set user_id = '" + before + "' where business_id = '" + kCafe + "'"));
}

// One sheet serves every opening: opened for another business it shows that business's data or
// nothing, never the one before's, whatever is still under way for that one.
void AdminPagesTest::sheetShowsOnlyItsOwnBusiness()
{
    signIn(kOwnerA);
    BackendClient *reachable = AuthServices::client();
    const LeadRepository repository(reachable);
    const TeamContext team = run(repository.team());
    const Business cafe = *run(repository.businessById(kCafe));
    const Business three = *run(repository.businessById(kCafeThree));
    const auto through = [this](const QUrl &base) {
        m_clients.push_back(m_signIn.clientFor(kOwnerA, base));
        AuthServices::setClient(m_clients.back().get());
    };
    auto sheet = std::make_unique<BusinessManagementModel>();
    const auto showsOnly = [&](const QString &assignee) {
        QCOMPARE(sheet->title(), three.name);
        QCOMPARE(sheet->assignee(), assignee.isEmpty() ? std::nullopt : std::optional<QString>(assignee));
        QVERIFY2(sheet->reports().isEmpty(), "the sheet lists the café's reports");
        QVERIFY(sheet->duplicates().isEmpty());
    };
    sheet->begin(cafe, team, {});
    QTRY_VERIFY(!sheet->loading());
    QVERIFY(!sheet->reports().isEmpty());

    // The next business's load fails: under its name the sheet holds nothing of the café.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    through(nowhere);
    sheet->begin(three, team, {});
    QTRY_VERIFY(!sheet->loading());
    QCOMPARE(sheet->errorText(), QStringLiteral("Δεν φορτώθηκαν τα στοιχεία. Δοκίμασε ξανά."));
    showsOnly(QString());
    QCOMPARE(sheet->sellerIndex(), 0);

    // The café's answer arrives after the sheet was opened for the next business: it is dropped.
    HeldDoor late(quint16(m_backend.baseUrl().port()));
    through(late.url());
    sheet->begin(cafe, team, {});
    QTRY_VERIFY(late.held() > 0);
    AuthServices::setClient(reachable);
    sheet->begin(three, team, {});
    QTRY_VERIFY(!sheet->loading());
    late.open();
    QTRY_VERIFY(late.answered() > 0);
    QTest::qWait(300);
    QVERIFY(!sheet->loading());
    QVERIFY2(sheet->errorText().isEmpty(), qPrintable(sheet->errorText()));
    showsOnly(kSeller2A);

    // A save for the café closed with Escape ends after the sheet opened for the next business:
    // its message and its end stay out of that sheet.
    const QString before = value("select coalesce(user_id::text, '') from public.business_assignments where business_id = '" + kCafe + "'");
    HeldDoor slow(quint16(m_backend.baseUrl().port()));
    AuthServices::setClient(reachable);
    sheet->begin(cafe, team, {});
    QTRY_VERIFY(!sheet->loading());
    through(slow.url());
    QSignalSpy snacks(sheet.get(), &BusinessManagementModel::snack);
    QCoro::Task<void> saving = sheet->chooseSellerNow(kSeller2A);
    QTRY_VERIFY(slow.held() > 0);
    sheet->close();
    AuthServices::setClient(reachable);
    sheet->begin(three, team, {});
    QTRY_VERIFY(!sheet->loading());
    const int revision = sheet->revision();
    slow.open();
    run(std::move(saving));
    QCOMPARE(value("select user_id from public.business_assignments where business_id = '" + kCafe + "'"), kSeller2A);
    QVERIFY(snacks.isEmpty());
    QVERIFY2(sheet->errorText().isEmpty(), qPrintable(sheet->errorText()));
    QCOMPARE(sheet->revision(), revision);
    showsOnly(kSeller2A);
    QVERIFY(m_backend.exec(before.isEmpty()
                               ? "delete from public.business_assignments where business_id = '" + kCafe + "'"
                               : "update public.business_assignments set user_id = '" + before + "' where business_id = '" + kCafe + "'"));
}

// A seller sees the assignee's name; drafts are kept per user and team.
void AdminPagesTest::sheetAsSeller()
{
    signIn(kOwnerA);
    {
        auto owner = sheetFor(kBakery, {});
        QTRY_VERIFY(!owner->loading());
        owner->phoneEdited(QStringLiteral("2109990000"));
    }
    signIn(kSellerA);
    auto sheet = sheetFor(kBakery, {});
    QTRY_VERIFY(!sheet->loading());
    QVERIFY(!sheet->isOwner());
    QCOMPARE(sheet->assigneeName(), QStringLiteral("Seller A"));
    QCOMPARE(sheet->phoneText(), QString());
    // An assignee who left the team reads as nobody.
    QVERIFY(m_backend.exec("update public.business_assignments set user_id = '" + kBusy + "' where business_id = '" + kBakery + "'"));
    run(sheet->loadNow());
    QCOMPARE(sheet->assigneeName(), QStringLiteral("Χωρίς ανάθεση"));
    // The reports' closing is the owner's; the chips work for everyone.
    run(sheet->reportNow(QStringLiteral("other"), QStringLiteral("δεν απαντά")));
    QVERIFY(sheet->errorText().isEmpty());
    QCOMPARE(value("select note from public.business_reports where kind = 'other' and business_id = '" + kBakery + "'"),
             QStringLiteral("δεν απαντά"));
}

// A proposal needs its point; it is listed first once sent; repeats and the daily limit are refused in the user's words.
void AdminPagesTest::proposalFlow()
{
    signIn(kSellerA);
    NewBusinessPageModel page;
    QSignalSpy snacks(&page, &NewBusinessPageModel::snack);
    QSignalSpy sent(&page, &NewBusinessPageModel::submitted);
    run(page.loadNow());
    QVERIFY(!page.loading());
    QVERIFY2(page.errorText().isEmpty(), qPrintable(page.errorText()));
    QVERIFY(texts(page.areaChoices(QStringLiteral("ζωγρ")), QStringLiteral("id")) == QStringList{kZografou});
    QCOMPARE(texts(page.categoryChoices(QStringLiteral("καφε")), QStringLiteral("id")), QStringList{kCafeCategory});
    page.chooseCategory(kCafeCategory);
    page.chooseArea(kAthens);
    QVERIFY(!run(page.submitNow(QStringLiteral("Νέο Καφέ"), QStringLiteral("Οδός 10"), QString(), QString())));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Διάλεξε κατηγορία, περιοχή και ακριβές σημείο στον χάρτη."));
    page.choosePoint(37.6, 23.6);
    page.chooseArea(kZografou);
    QVERIFY(!page.hasPoint());
    page.choosePoint(37.6, 23.6);
    QVERIFY(run(page.submitNow(QStringLiteral(" Νέο Καφέ "), QStringLiteral("Οδός 10"), QStringLiteral("(210) 555-1234"),
                               QStringLiteral("https://neo.gr"))));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(snacks.takeFirst().at(0).toString(), QStringLiteral("Η πρόταση στάλθηκε για έγκριση διαχειριστή."));
    QVERIFY(!page.hasArea() && !page.hasPoint() && page.categoryName().isEmpty());
    QCOMPARE(page.submissions().first().toMap().value("title").toString(), QStringLiteral("Νέο Καφέ"));
    QCOMPARE(page.submissions().first().toMap().value("subtitle").toString(), QStringLiteral("Αναμονή έγκρισης"));
    QCOMPARE(value(QStringLiteral("select phone || ' ' || lat || ' ' || area_id from public.business_submissions where name = 'Νέο Καφέ'")),
             "(210) 555-1234 37.6 " + kZografou);

    page.chooseCategory(kCafeCategory);
    page.chooseArea(kZografou);
    page.choosePoint(37.6, 23.6);
    QVERIFY(!run(page.submitNow(QStringLiteral("Νέο Καφέ"), QStringLiteral("Οδός 10"), QString(), QString())));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Έχεις ήδη στείλει αυτή την επιχείρηση."));
    QVERIFY(page.hasPoint());

    // Nine proposals today already: the tenth passes, the eleventh is over the limit.
    signIn(kBusy);
    NewBusinessPageModel busy;
    QSignalSpy busySnacks(&busy, &NewBusinessPageModel::snack);
    run(busy.loadNow());
    for (const QString &name : {QStringLiteral("Δέκατη"), QStringLiteral("Ενδέκατη")}) {
        busy.chooseCategory(kCafeCategory);
        busy.chooseArea(kAthens);
        busy.choosePoint(37.7, 23.7);
        run(busy.submitNow(name, QStringLiteral("Οδός 11"), QString(), QString()));
    }
    QCOMPARE(busySnacks.last().at(0).toString(), QStringLiteral("Έφτασες το όριο 10 προτάσεων ανά ημέρα."));
}

// The administrator reviews proposals: approval publishes one without matches and is refused, by
// the server too, while matches exist; rejection and duplicate marking are recorded.
void AdminPagesTest::submissionReview()
{
    signIn(kAdmin);
    SubmissionReviewModel review;
    QSignalSpy snacks(&review, &SubmissionReviewModel::snack);
    run(review.loadNow());
    QVERIFY(review.loaded());
    const QString first = value(QStringLiteral("select id from public.business_submissions where name = 'Πρόταση 1'"));
    const QString second = value(QStringLiteral("select id from public.business_submissions where name = 'Πρόταση 2'"));
    const QString third = value(QStringLiteral("select id from public.business_submissions where name = 'Πρόταση 3'"));
    QVERIFY(texts(review.proposals(), QStringLiteral("id")).contains(first));

    std::optional<QVariantMap> content = run(review.startReviewNow(first));
    QVERIFY(content);
    QVERIFY(content->value("matches").toList().isEmpty());
    QVERIFY(review.busy());
    QVERIFY(run(review.decideNow(first, QStringLiteral("approve"), std::nullopt, std::nullopt)));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Η καταχώριση ελέγχθηκε"));
    QVERIFY(!review.busy());
    QVERIFY(!texts(review.proposals(), QStringLiteral("id")).contains(first));
    QCOMPARE(value("select count(*) from public.businesses b join public.business_submissions s on s.business_id = b.id where s.id = '"
                   + first + "' and s.status = 'approved'"),
             QStringLiteral("1"));

    // The published business stands at the same point: the next proposal there has a match and
    // its approval is refused by the server, whatever the page offers.
    content = run(review.startReviewNow(second));
    QVERIFY(content);
    const QVariantList matches = content->value("matches").toList();
    QCOMPARE(matches.size(), 1);
    QCOMPARE(matches.first().toMap().value("title").toString(), QStringLiteral("Πρόταση 1"));
    review.cancelReview();
    QVERIFY(!run(review.decideNow(second, QStringLiteral("approve"), std::nullopt, std::nullopt)));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Η ενέργεια δεν ολοκληρώθηκε. Δοκίμασε ξανά."));
    QCOMPARE(value("select status from public.business_submissions where id = '" + second + "'"), QStringLiteral("pending"));
    QVERIFY(run(review.decideNow(second, QStringLiteral("duplicate"), matches.first().toMap().value("id").toString(), std::nullopt)));
    QCOMPARE(value("select status || ' ' || existing_business_id from public.business_submissions where id = '" + second + "'"),
             "duplicate " + matches.first().toMap().value("id").toString());

    // A note past the column's size is refused by the database: said as such, not as a retry.
    QVERIFY(!run(review.decideNow(third, QStringLiteral("reject"), std::nullopt, QString(4001, u'α'))));
    QCOMPARE(snacks.takeLast().at(0).toString(),
             QStringLiteral("Τα στοιχεία δεν έγιναν δεκτά: κάποιο πεδίο είναι πολύ μεγάλο ή δεν έχει έγκυρη τιμή. Διόρθωσέ το και αποθήκευσε ξανά."));
    QCOMPARE(value("select status from public.business_submissions where id = '" + third + "'"), QStringLiteral("pending"));
    QVERIFY(run(review.decideNow(third, QStringLiteral("reject"), std::nullopt, QString())));
    QCOMPARE(value("select status || ' ' || coalesce(review_note, 'null') from public.business_submissions where id = '" + third + "'"),
             QStringLiteral("rejected null"));
}

// Reports closed and their business erased with the automatic reason; the do-not-call list kept.
void AdminPagesTest::adminPageActions()
{
    signIn(kAdmin);
    AdminPageModel page;
    QCOMPARE(page.reportsTitle(), QStringLiteral("Αναφορές λάθους (…)"));
    QSignalSpy snacks(&page, &AdminPageModel::snack);
    run(page.loadNow());
    QVERIFY2(page.loaded(), qPrintable(page.errorText()));
    QVERIFY(page.reportsTitle().startsWith(QStringLiteral("Αναφορές λάθους (")));
    QCOMPARE(page.doNotCallTitle(), QStringLiteral("Μην καλείτε (2)"));
    const QVariantList entries = page.doNotCall();
    const auto entry = [&entries](const QString &id) {
        for (const QVariant &row : entries)
            if (row.toMap().value("id").toString() == id)
                return row.toMap();
        return QVariantMap();
    };
    QCOMPARE(entry("dc000000-0000-0000-0000-000000000002").value("title").toString(), QStringLiteral("Σβησμένο (διαγράφηκε)"));
    QVERIFY(entry("dc000000-0000-0000-0000-000000000002").value("erased").toBool());
    QVERIFY(entry("dc000000-0000-0000-0000-000000000001").value("subtitle").toString().endsWith(QStringLiteral(" · τηλ. 2109999999 · asked")));

    run(page.unmarkNow(QStringLiteral("dc000000-0000-0000-0000-000000000001")));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Αφαιρέθηκε από τη λίστα"));
    QCOMPARE(page.doNotCallTitle(), QStringLiteral("Μην καλείτε (1)"));
    // An erased entry cannot come back: the database's own words.
    run(page.unmarkNow(QStringLiteral("dc000000-0000-0000-0000-000000000002")));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("An erased business cannot be restored"));

    const QVariantList reports = page.reports();
    QVariantMap wrongPhone;
    for (const QVariant &row : reports)
        if (row.toMap().value("kind").toString() == u"wrong_phone")
            wrongPhone = row.toMap();
    QCOMPARE(wrongPhone.value("title").toString(), QStringLiteral("Καφέ Ένα · Λάθος τηλέφωνο"));
    run(page.resolveNow(wrongPhone.value("id").toString()));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Η αναφορά έκλεισε"));

    // Erase the bakery that Seller A reported, with the automatic reason.
    QVariantMap other;
    for (const QVariant &row : page.reports())
        if (row.toMap().value("kind").toString() == u"other")
            other = row.toMap();
    QCOMPARE(other.value("businessId").toString(), kBakery);
    run(page.eraseNow(kBakery, AdminPageModel::eraseReason(QString(), QStringLiteral("other"))));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Η επιχείρηση διαγράφηκε"));
    QCOMPARE(value("select count(*) from public.businesses where id = '" + kBakery + "'"), QStringLiteral("0"));
    QCOMPARE(value(QStringLiteral("select reason from public.do_not_call where name = 'Φούρνος Δύο'")), QStringLiteral("Αναφορά: Άλλο"));

    // Without a database answer (the server cannot be reached) the action says so, in the
    // sentence of that failure, and the lists stay.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    m_clients.push_back(m_signIn.clientFor(kAdmin, nowhere, QJsonObject{{"aal", "aal2"}}));
    AuthServices::setClient(m_clients.back().get());
    const QString before = page.doNotCallTitle();
    run(page.unmarkNow(QStringLiteral("dc000000-0000-0000-0000-000000000002")));
    QCOMPARE(snacks.takeLast().at(0).toString(),
             QStringLiteral("Δεν ήταν δυνατή η επικοινωνία με τον διακομιστή. Έλεγξε τη σύνδεση και τη διεύθυνση διακομιστή. "
                            "Μπορεί να μην είναι διαθέσιμος προσωρινά."));
    QCOMPARE(page.doNotCallTitle(), before);
}

// Merge with either record as the one that stays, the refusal for a record with teams' work, and separation.
void AdminPagesTest::duplicateDecisions()
{
    signIn(kAdmin);
    DuplicateReviewPageModel page;
    QSignalSpy snacks(&page, &DuplicateReviewPageModel::snack);
    run(page.loadNow());
    QVERIFY(page.loaded());
    const QString a1 = QStringLiteral("e3000000-0000-0000-0000-000000000001"), b1 = QStringLiteral("e3000000-0000-0000-0000-000000000002");
    const QString a2 = QStringLiteral("e3000000-0000-0000-0000-000000000003"), b2 = QStringLiteral("e3000000-0000-0000-0000-000000000004");
    QStringList pairs;
    for (const QVariant &pair : page.pairs())
        pairs << pair.toMap().value("aId").toString() + pair.toMap().value("bId").toString();
    QVERIFY(pairs.contains(a1 + b1) && pairs.contains(a2 + b2));

    // The second record stays; the order of the pair is kept.
    QVERIFY(run(page.decideNow(a1, b1, true, b1)));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Οι εγγραφές ενώθηκαν"));
    QCOMPARE(value("select string_agg(id || '=' || hidden, ',' order by id) from public.businesses where id in ('" + a1 + "','" + b1 + "')"),
             a1 + "=true," + b1 + "=false");
    QCOMPARE(value("select primary_id from public.catalogue_pair_reviews where a_id = '" + a1 + "'"), b1);

    // Merging away the record team B worked on is refused and explained; the first one may go.
    QVERIFY(!run(page.decideNow(a2, b2, true, a2)));
    QCOMPARE(snacks.takeLast().at(0).toString(),
             QStringLiteral("Η ένωση δεν έγινε: υπάρχουν σημειώσεις ή άλλες ενέργειες ομάδων στην εγγραφή. Δεν χάθηκε κανένα στοιχείο."));
    QCOMPARE(value("select count(*) from public.businesses where hidden and id in ('" + a2 + "','" + b2 + "')"), QStringLiteral("0"));
    QVERIFY(!page.busy());
    QVERIFY(run(page.decideNow(a2, b2, false, a2)));
    QCOMPARE(snacks.takeLast().at(0).toString(), QStringLiteral("Οι εγγραφές διατηρήθηκαν ξεχωριστά"));
    QCOMPARE(value("select decision || ' ' || coalesce(primary_id::text, 'none') from public.catalogue_pair_reviews where a_id = '" + a2 + "'"),
             QStringLiteral("separate none"));
    QVERIFY(page.pairs().isEmpty());
}

// Each page as the administrator reaches it, grabbed; the sheet over a page with the owner's controls.
void AdminPagesTest::pagesOnScreen()
{
    signIn(kAdmin);
    const auto shown = [](QQuickItem *root, const QString &name) {
        QQuickItem *item = findItem(root, name);
        return item && item->isVisible();
    };
    const auto show = [](QQuickView &view, const QString &file) {
        WidgetsSetup::prepareEngine(view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("qrc:/Brontavela/Admin/") + file));
        view.resize(1000, 760);
        view.show();
        return view.status() == QQuickView::Ready && QTest::qWaitForWindowExposed(&view);
    };
    {
        QQuickView view;
        QVERIFY(show(view, QStringLiteral("AdminPage.qml")));
        QTRY_VERIFY(shown(view.rootObject(), QStringLiteral("adminReport")) || shown(view.rootObject(), QStringLiteral("adminTabs")));
        QTest::qWait(200);
        const QImage before = view.grabWindow();
        before.save(outputPath(QStringLiteral("admin_reports.png")));
        // A held press on the current tab tints that tab and nothing else on the page.
        QQuickItem *tab = findItem(view.rootObject(), QStringLiteral("reportsTab"));
        const QRect tabRect = tab->mapRectToScene(tab->boundingRect()).toAlignedRect();
        QTest::mousePress(&view, Qt::LeftButton, {}, tabRect.center());
        QTest::qWait(600);
        const QImage held = view.grabWindow();
        QTest::mouseRelease(&view, Qt::LeftButton, {}, tabRect.center());
        held.save(outputPath(QStringLiteral("admin_tab_pressed.png")));
        QVERIFY(held.pixelColor(tabRect.center() + QPoint(30, 0)) != before.pixelColor(tabRect.center() + QPoint(30, 0)));
        int tinted = 0;
        for (int y = 0; y < held.height(); y += 4)
            for (int x = 0; x < held.width(); x += 4)
                tinted += !tabRect.contains(x, y) && held.pixel(x, y) != before.pixel(x, y);
        QCOMPARE(tinted, 0);
        tab = findItem(view.rootObject(), QStringLiteral("doNotCallTab"));
        QTest::mouseClick(&view, Qt::LeftButton, {}, tab->mapToScene(tab->boundingRect().center()).toPoint());
        QTRY_VERIFY(shown(view.rootObject(), QStringLiteral("doNotCallEntry")));
        view.grabWindow().save(outputPath(QStringLiteral("admin_do_not_call.png")));
        tab = findItem(view.rootObject(), QStringLiteral("proposalsTab"));
        QTest::mouseClick(&view, Qt::LeftButton, {}, tab->mapToScene(tab->boundingRect().center()).toPoint());
        QTRY_VERIFY(shown(view.rootObject(), QStringLiteral("proposalCard")));
        QQuickItem *button = findItem(view.rootObject(), QStringLiteral("reviewButton"));
        QTest::mouseClick(&view, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
        QTRY_VERIFY(shown(view.rootObject(), QStringLiteral("submissionReviewDialog")));
        QTest::qWait(200);
        view.grabWindow().save(outputPath(QStringLiteral("admin_review_dialog.png")));
    }
    {
        QVERIFY(m_backend.exec(QStringLiteral("delete from public.catalogue_pair_reviews")));
        QVERIFY(m_backend.exec(QStringLiteral("update public.businesses set hidden = false where id::text like 'e3%'")));
        QQuickView view;
        QVERIFY(show(view, QStringLiteral("DuplicateReviewPage.qml")));
        QTRY_VERIFY(shown(view.rootObject(), QStringLiteral("pairCard")));
        QQuickItem *button = findItem(view.rootObject(), QStringLiteral("sameBusiness"));
        QTest::mouseClick(&view, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
        QTRY_VERIFY(shown(view.rootObject(), QStringLiteral("duplicateDecisionDialog")));
        QTest::qWait(200);
        view.grabWindow().save(outputPath(QStringLiteral("duplicate_review.png")));
    }
    signIn(kSellerA);
    {
        QQuickView view;
        QVERIFY(show(view, QStringLiteral("NewBusinessPage.qml")));
        view.resize(1000, 1400);
        QTRY_VERIFY(shown(view.rootObject(), QStringLiteral("submitButton")));
        auto *model = view.rootObject()->findChild<NewBusinessPageModel *>(QStringLiteral("newBusinessModel"));
        QVERIFY(model);
        model->chooseCategory(kCafeCategory);
        model->chooseArea(kAthens);
        QTRY_VERIFY(shown(view.rootObject(), QStringLiteral("pointMap")));
        QQuickItem *map = findItem(view.rootObject(), QStringLiteral("pointMap"));
        // the map laid out where the loader put it
        QTest::qWait(300);
        QTest::mouseClick(&view, Qt::LeftButton, {}, map->mapToScene(map->boundingRect().center()).toPoint());
        QTRY_VERIFY(model->hasPoint());
        QVERIFY(qAbs(model->pointLat() - 37.98) < 0.01 && qAbs(model->pointLng() - 23.72) < 0.01);
        QTest::qWait(200);
        view.grabWindow().save(outputPath(QStringLiteral("new_business.png")));
    }
    signIn(kOwnerA);
    {
        QQmlEngine engine;
        WidgetsSetup::prepareEngine(&engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Brontavela.Widgets\nimport Brontavela.Admin\n"
                          "Rectangle { color: AppColors.background; width: 1000; height: 800; BusinessManagementSheet {} }\n",
                          QUrl());
        QQuickWindow view;
        view.resize(1000, 800);
        auto *root = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParentItem(view.contentItem());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *model = root->findChild<BusinessManagementModel *>(QStringLiteral("managementModel"));
        QVERIFY(model);
        const LeadRepository repository(AuthServices::client());
        model->begin(*run(repository.businessById(kCafe)), run(repository.team()), {});
        QMetaObject::invokeMethod(findItem(root, QStringLiteral("businessManagementSheet")), "open");
        QTRY_VERIFY(shown(root, QStringLiteral("sellerChoice")));
        QVERIFY(shown(root, QStringLiteral("reportChip_closed")));
        QTest::qWait(200);
        view.grabWindow().save(outputPath(QStringLiteral("business_management.png")));
        // A press beside the sheet closes it.
        QQuickItem *sheetItem = findItem(root, QStringLiteral("businessManagementSheet"));
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(8, 8));
        QTRY_VERIFY(!sheetItem->isVisible());
    }
}

QTEST_MAIN(AdminPagesTest)
#include "tst_admin_pages.moc"
