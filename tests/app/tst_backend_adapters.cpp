// The router's adapters over the real backend client: a stored session restored by the client's
// start is what the first redirect sees, with the assurance levels read from the session.
#include "app_environment.h"
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "fake_clock.h"
#include "router.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

QString token(const QJsonObject &claims)
{
    const auto part = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(part(R"({"alg":"HS256","typ":"JWT"})") + '.'
                               + part(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.' + part("sig"));
}

// The level reached goes into the token's aal claim, while the factors go into the user object
// beside it. A row can therefore combine aal1 with a verified factor, the case where a second step
// is still owed.
QString storedSession(const QString &role, const QString &aal, bool verifiedFactor)
{
    const qint64 expires = 3'500'000'000; // far beyond any refresh margin
    QJsonArray factors;
    if (verifiedFactor)
        factors.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("f1")},
                                   {QStringLiteral("factor_type"), QStringLiteral("totp")},
                                   {QStringLiteral("status"), QStringLiteral("verified")}});
    const QJsonObject claims{{QStringLiteral("sub"), QStringLiteral("user-7")}, {QStringLiteral("role"), role},
                             {QStringLiteral("aal"), aal}, {QStringLiteral("exp"), expires}};
    const QJsonObject session{
        {QStringLiteral("access_token"), token(claims)},
        {QStringLiteral("refresh_token"), QStringLiteral("r1")},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), 3600},
        {QStringLiteral("expires_at"), expires},
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("user-7")},
                                             {QStringLiteral("factors"), factors}}},
    };
    return QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact));
}

class AnswerPolicy final : public MfaPolicySource
{
public:
    // Answers without suspending and requires no second factor, so a row that ends at /mfa gets
    // there through the session's own factor.
    QCoro::Task<QJsonValue> mfaPolicy() override { co_return QJsonObject{{QStringLiteral("required"), false}}; }
};

} // namespace

// Each row goes through the whole chain: storage, client, adapter, router. The snapshot is checked
// before the location, which shows whether a wrong redirect comes from the adapter or from the
// router.
class TestBackendAdapters : public QObject
{
    Q_OBJECT
private slots:
    void restoredSessionReachesTheFirstRedirect_data();
    void restoredSessionReachesTheFirstRedirect();
};

void TestBackendAdapters::restoredSessionReachesTheFirstRedirect_data()
{
    QTest::addColumn<QString>("stored"); // empty: nothing stored
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("first");

    QTest::newRow("nothing stored") << QString() << false << "" << "" << "/login";
    QTest::newRow("signed in") << storedSession(QStringLiteral("authenticated"), QStringLiteral("aal1"), false)
                               << true << "aal1" << "aal1" << "/";
    // The claim gives aal1 as the current level and the verified factor raises the next one to
    // aal2; the gap between them leads to /mfa.
    QTest::newRow("verified factor at aal1")
        << storedSession(QStringLiteral("authenticated"), QStringLiteral("aal1"), true) << true << "aal1" << "aal2"
        << "/mfa";
    // Both levels are aal1 as in the plain signed-in row, so the anon role alone makes the
    // difference between / and /verify-email.
    QTest::newRow("registration code owed") << storedSession(QStringLiteral("anon"), QStringLiteral("aal1"), false)
                                            << true << "aal1" << "aal1" << "/verify-email";
}

void TestBackendAdapters::restoredSessionReachesTheFirstRedirect()
{
    QFETCH(QString, stored);
    QFETCH(bool, signedIn);
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, first);

    MemorySessionStorage sessions;
    // The empty row leaves the storage untouched, which is not the same as storing an empty text.
    if (!stored.isEmpty())
        sessions.persistSession(stored);
    MemoryPkceStorage pkce;
    FakeClock clock;
    FakeScheduler scheduler(&clock);
    BackendClient::Config config;
    config.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    config.anonKey = QStringLiteral("a.b.c");
    config.sessionStorage = &sessions;
    config.pkceStorage = &pkce;
    config.scheduler = &scheduler;
    // Keeps the client from renewing the session by itself, as the test has no backend to answer.
    config.autoRefresh = false;
    BackendClient client(config);
    bool started = false;
    client.initialize().then([&] { started = true; });
    // No event loop runs in between, so this also requires that initialize() finishes at once with
    // storage held in memory.
    QVERIFY(started);

    // Made only after the client has started, so the snapshot below shows the restored session.
    BackendAuthState auth(client);
    const AuthSnapshot snapshot = auth.snapshot();
    QCOMPARE(snapshot.signedIn, signedIn);
    QCOMPARE(snapshot.currentLevel, current);
    QCOMPARE(snapshot.nextLevel, next);
    if (signedIn)
        QCOMPARE(snapshot.userId, QStringLiteral("user-7"));

    AnswerPolicy policy;
    // The lookup yields no location, so the plain signed-in row is expected at "/".
    AppRouter router(&auth, &policy, [](const QString &) { return std::nullopt; }, scheduler);
    router.start();
    // Read straight after start() with no waiting: the first redirect has to be settled by the
    // time start() returns.
    QCOMPARE(router.location(), first);
}

// No window is made, so the test runs without a display.
QTEST_GUILESS_MAIN(TestBackendAdapters)
#include "tst_backend_adapters.moc"
