#include "await_task.h"
#include "backend/auth_client.h"
#include "backend/memory_storage.h"
#include "backend_errors.h"
#include "fake_clock.h"
#include "http/http_client.h"
#include "scripted_http_server.h"
#include "test_tokens.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(AuthChangeEvent)

namespace {
const QString anonKey = QStringLiteral("anon-key-value");

template<typename T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}
} // namespace

class TestAuthClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> server;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<FakeScheduler> scheduler;
    std::unique_ptr<MemorySessionStorage> storage;
    std::unique_ptr<MemoryPkceStorage> pkce;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<AuthClient> auth;
    QList<AuthState> events;

    qint64 now() const { return clock->now().toSecsSinceEpoch(); }

    void makeClient(bool autoRefresh = false)
    {
        auth.reset();
        AuthClient::Config config;
        config.baseUrl = server->baseUrl();
        config.anonKey = anonKey;
        config.sessionStorage = storage.get();
        config.pkceStorage = pkce.get();
        config.clock = clock.get();
        config.scheduler = scheduler.get();
        config.autoRefresh = autoRefresh;
        auth = std::make_unique<AuthClient>(config, *http);
        events.clear();
        connect(auth.get(), &AuthClient::authStateChanged, this, [this](const AuthState &s) { events << s; });
    }

    void storeSession(const QString &tag, qint64 expiresAt, const QString &aal = QStringLiteral("aal1"),
                      const QJsonArray &factors = {})
    {
        awaitTask(storage->persistSession(QString::fromUtf8(compact(sessionAnswer(tag, expiresAt, aal, factors)))));
    }

    /** Answers refreshes with a new session; other paths from the given map. */
    void answerRefreshes(int *count = nullptr)
    {
        server->setHandler([this, count](const RecordedRequest &r) {
            if (r.path == u"/auth/v1/token" && r.queryValue(QStringLiteral("grant_type")) == u"refresh_token") {
                const int n = count ? ++*count : 1;
                return ScriptedReply::json(200, compact(sessionAnswer(QStringLiteral("r%1").arg(n), now() + 3600)));
            }
            return ScriptedReply::json(404, "{}");
        });
    }

    QList<AuthChangeEvent> eventKinds() const
    {
        QList<AuthChangeEvent> out;
        for (const AuthState &s : events)
            out << s.event;
        return out;
    }

private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    void init()
    {
        server = std::make_unique<ScriptedHttpServer>();
        clock = std::make_unique<FakeClock>();
        scheduler = std::make_unique<FakeScheduler>(clock.get());
        storage = std::make_unique<MemorySessionStorage>();
        pkce = std::make_unique<MemoryPkceStorage>();
        http = std::make_unique<HttpClient>();
        makeClient();
    }
    void cleanup()
    {
        auth.reset();
        http.reset();
        server.reset();
    }

    void requestsFollowTheProtocol_data()
    {
        QTest::addColumn<std::function<QCoro::Task<void>(AuthClient &)>>("run");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("bodyKeys");
        QTest::addColumn<QString>("answer");
        using R = std::function<QCoro::Task<void>(AuthClient &)>;
        QTest::newRow("sign-up with data")
            << R([](AuthClient &a) { return discard(a.signUp(QStringLiteral("a+tag@b.gr"), QStringLiteral("pw-123456789012"), QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Άννα")}}, QStringLiteral("http://127.0.0.1:3456/auth/callback"))); })
            << "/auth/v1/signup" << "redirect_to=http://127.0.0.1:3456/auth/callback"
            << QStringList{"code_challenge", "code_challenge_method", "data", "email", "gotrue_meta_security", "password"} << "user";
        QTest::newRow("password sign-in")
            << R([](AuthClient &a) { return discard(a.signInWithPassword(QStringLiteral("a@b.gr"), QStringLiteral("pw"))); })
            << "/auth/v1/token" << "grant_type=password" << QStringList{"email", "gotrue_meta_security", "password"} << "session";
        QTest::newRow("resend sign-up code")
            << R([](AuthClient &a) { return a.resend(OtpType::Signup, QStringLiteral("a@b.gr")); })
            << "/auth/v1/resend" << "" << QStringList{"email", "gotrue_meta_security", "type"} << "empty";
        QTest::newRow("e-mail code without user creation")
            << R([](AuthClient &a) { return a.signInWithOtp(QStringLiteral("a@b.gr"), false); })
            << "/auth/v1/otp" << "" << QStringList{"code_challenge", "code_challenge_method", "create_user", "data", "email", "gotrue_meta_security"} << "empty";
        QTest::newRow("verify code")
            << R([](AuthClient &a) { return discard(a.verifyOtp(QStringLiteral("a@b.gr"), QStringLiteral("123456"), OtpType::Email)); })
            << "/auth/v1/verify" << "" << QStringList{"email", "token", "type"} << "session";
    }
    void requestsFollowTheProtocol()
    {
        QFETCH(std::function<QCoro::Task<void>(AuthClient &)>, run);
        QFETCH(QString, answer);
        server->setHandler([&](const RecordedRequest &) {
            if (answer == u"session")
                return ScriptedReply::json(200, compact(sessionAnswer(QStringLiteral("s"), now() + 3600)));
            if (answer == u"user")
                return ScriptedReply::json(200, R"({"id":"u1","email":"a@b.gr","identities":[{"id":"x"}]})");
            return ScriptedReply::json(200, "{}");
        });
        awaitTask(run(*auth));
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest &r = server->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QTEST(r.path, "path");
        QStringList query;
        for (const auto &[k, v] : r.query())
            query << k + u'=' + v;
        QTEST(query.join(u'&'), "query");
        QStringList keys = r.json().keys();
        keys.sort();
        QTEST(keys, "bodyKeys");
        QCOMPARE(r.header("apikey"), anonKey.toUtf8());
        QCOMPARE(r.header("Authorization"), "Bearer " + anonKey.toUtf8());
        QCOMPARE(r.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
        if (r.json().contains(u"create_user"))
            QCOMPARE(r.json().value(u"create_user").toBool(), false);
        if (r.json().contains(u"code_challenge")) {
            QCOMPARE(r.json().value(u"code_challenge_method").toString(), QStringLiteral("s256"));
            QCOMPARE(pkce->items().size(), 1);
        }
        if (answer == u"session") {
            QVERIFY(auth->currentSession());
            QCOMPARE(eventKinds(), QList<AuthChangeEvent>{AuthChangeEvent::SignedIn});
            QVERIFY(storage->value()->contains(u"rt-s"));
        } else {
            QVERIFY(!auth->currentSession());
            QVERIFY(events.isEmpty());
        }
    }

    void signUpAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("session");
        QTest::addColumn<int>("identities"); // -1: absent
        QTest::newRow("confirmation needed") << QByteArray(R"({"id":"u1","email":"a@b.gr","identities":[{"id":"i"}]})") << false << 1;
        QTest::newRow("already registered, disguised") << QByteArray(R"({"id":"r4nd0m","email":"a@b.gr","identities":[]})") << false << 0;
        QTest::newRow("auto-confirmed") << compact(sessionAnswer(QStringLiteral("s"), 1768467600)) << true << -1;
    }
    void signUpAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, session);
        QFETCH(int, identities);
        server->setHandler([&](const RecordedRequest &) { return ScriptedReply::json(200, answer); });
        const AuthResponse response = awaitTask(auth->signUp(QStringLiteral("a@b.gr"), QStringLiteral("pw")));
        QCOMPARE(response.session.has_value(), session);
        QVERIFY(response.user);
        QCOMPARE(response.user->email(), QStringLiteral("a@b.gr"));
        const auto ids = response.user->identities();
        QCOMPARE(ids ? int(ids->size()) : -1, session ? -1 : identities);
    }

    void serverErrorsReachTheCaller_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("wrong password") << 400 << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})") << "invalid_credentials";
        QTest::newRow("unconfirmed") << 400 << QByteArray(R"({"code":"email_not_confirmed","message":"Email not confirmed"})") << "email_not_confirmed";
        QTest::newRow("legacy shape") << 429 << QByteArray(R"({"code":429,"error_code":"over_request_rate_limit","msg":"Request rate limit reached"})") << "over_request_rate_limit";
    }
    void serverErrorsReachTheCaller()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        server->setHandler([&](const RecordedRequest &) { return ScriptedReply::json(status, body); });
        try {
            awaitTask(auth->signInWithPassword(QStringLiteral("a@b.gr"), QStringLiteral("pw")));
            QFAIL("expected an AuthError");
        } catch (const AuthError &e) {
            QCOMPARE(e.code(), code);
            QCOMPARE(e.status(), std::optional<int>(status));
        }
        QVERIFY(!auth->currentSession());
        QVERIFY(!storage->value());
    }

    void storedSessionIsRestored_data()
    {
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("far from expiry") << qint64(3600) << false;
        QTest::newRow("91 s left") << qint64(91) << false;
        QTest::newRow("exactly 90 s left") << qint64(90) << true;
        QTest::newRow("expired") << qint64(-600) << true;
    }
    void storedSessionIsRestored()
    {
        QFETCH(qint64, expiresIn);
        QFETCH(bool, refreshed);
        storeSession(QStringLiteral("stored"), now() + expiresIn);
        int refreshes = 0;
        answerRefreshes(&refreshes);
        makeClient(true);
        awaitTask(auth->initialize());
        QCOMPARE(refreshes, refreshed ? 1 : 0);
        QVERIFY(auth->currentSession());
        QCOMPARE(auth->currentSession()->refreshToken(), refreshed ? QStringLiteral("rt-r1") : QStringLiteral("rt-stored"));
        QCOMPARE(eventKinds().last(), AuthChangeEvent::InitialSession);
        QCOMPARE(eventKinds().contains(AuthChangeEvent::TokenRefreshed), refreshed);
        QVERIFY2(storage->value()->contains(auth->currentSession()->refreshToken()), qPrintable(*storage->value()));
    }

    void unusableStoredTextIsDropped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << "garbage";
        QTest::newRow("no refresh token") << R"({"access_token":"a.b.c","expires_at":1})";
        QTest::newRow("no expires_at") << R"({"access_token":"a.b.c","refresh_token":"r"})";
    }
    void unusableStoredTextIsDropped()
    {
        QFETCH(QString, text);
        awaitTask(storage->persistSession(text));
        awaitTask(auth->initialize());
        QVERIFY(!auth->currentSession());
        QVERIFY(!storage->value());
        QCOMPARE(eventKinds(), QList<AuthChangeEvent>{AuthChangeEvent::InitialSession});
        QCOMPARE(server->requests().size(), 0);
    }

    void ticksRefreshBeforeExpiry()
    {
        storeSession(QStringLiteral("stored"), now() + 200);
        int refreshes = 0;
        answerRefreshes(&refreshes);
        makeClient(true);
        awaitTask(auth->initialize());
        QCOMPARE(refreshes, 0);
        scheduler->advance(60s); // 140 s left: not yet
        QCOMPARE(server->requests().size(), 0);
        scheduler->advance(30s); // 110 s left: inside the ticker's window
        QTRY_COMPARE(refreshes, 1);
        QTRY_COMPARE(auth->currentSession()->refreshToken(), QStringLiteral("rt-r1"));
        QCOMPARE(eventKinds().last(), AuthChangeEvent::TokenRefreshed);
    }

    void concurrentCallersShareOneRefresh()
    {
        storeSession(QStringLiteral("stored"), now() + 30);
        makeClient(false);
        awaitTask(auth->initialize());
        server->setHandler([](const RecordedRequest &) { return ScriptedReply::hold(); });
        QList<QString> tokens;
        int finished = 0;
        auto caller = [&](bool viaRequestPath) -> QCoro::Task<void> {
            QString token;
            if (viaRequestPath) {
                token = co_await auth->accessTokenForRequest();
            } else {
                const AuthSession session = co_await auth->refreshSession();
                token = session.accessToken();
            }
            tokens << token;
            ++finished;
        };
        auto a = caller(false);
        auto b = caller(false);
        auto c = caller(true);
        auto d = caller(true);
        QTRY_COMPARE(server->heldCount(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(server->requests().size(), 1);
        server->release(ScriptedReply::json(200, compact(sessionAnswer(QStringLiteral("new"), now() + 3600))));
        QTRY_COMPARE(finished, 4);
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(server->requests().first().json().value(u"refresh_token").toString(), QStringLiteral("rt-stored"));
        for (const QString &t : tokens)
            QCOMPARE(t, auth->currentSession()->accessToken());
        QCOMPARE(eventKinds().count(AuthChangeEvent::TokenRefreshed), 1);
    }

    void transientRefreshFailuresKeepTheSession_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("failuresBeforeSuccess"); // -1: never recovers
        QTest::newRow("503 then recovers") << "503" << 2;
        QTest::newRow("520 then recovers") << "520" << 1;
        QTest::newRow("network then recovers") << "drop" << 3;
        QTest::newRow("500 throughout") << "500" << -1;
        QTest::newRow("network throughout") << "drop" << -1;
    }
    void transientRefreshFailuresKeepTheSession()
    {
        QFETCH(QString, failure);
        QFETCH(int, failuresBeforeSuccess);
        storeSession(QStringLiteral("stored"), now() + 3600);
        makeClient(false);
        awaitTask(auth->initialize());
        int rounds = 0; // our own attempts; the network layer may resend a dropped request once
        bool failing = true;
        server->setHandler([&](const RecordedRequest &) {
            if (failing) {
                if (failure == u"drop")
                    return ScriptedReply::drop();
                return ScriptedReply::json(failure.toInt(), R"({"code":"unexpected_failure","message":"down"})");
            }
            return ScriptedReply::json(200, compact(sessionAnswer(QStringLiteral("new"), now() + 3600)));
        });
        std::exception_ptr error;
        bool done = false;
        auto task = [&]() -> QCoro::Task<void> {
            try {
                co_await auth->refreshSession();
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        }();
        QList<qint64> delays;
        while (!done) {
            QTRY_VERIFY(done || scheduler->pending() == 1);
            if (done)
                break;
            delays << scheduler->nextDue();
            ++rounds;
            if (rounds == failuresBeforeSuccess)
                failing = false;
            scheduler->advance(std::chrono::milliseconds(scheduler->nextDue()));
        }
        if (failuresBeforeSuccess < 0) {
            QVERIFY(error);
            // 200 ms doubling, never past the 30 s window.
            QCOMPARE(delays, (QList<qint64>{200, 400, 800, 1600, 3200, 6400, 12800}));
        } else {
            QVERIFY(!error);
            QCOMPARE(auth->currentSession()->refreshToken(), QStringLiteral("rt-new"));
        }
        QVERIFY(auth->currentSession());
        QVERIFY(storage->value());
        QVERIFY(!eventKinds().contains(AuthChangeEvent::SignedOut));
    }

    void refusedRefreshEndsTheSession_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("ends");
        QTest::newRow("not found") << 400 << "refresh_token_not_found" << true;
        QTest::newRow("already used") << 400 << "refresh_token_already_used" << true;
        QTest::newRow("session expired") << 400 << "session_expired" << true;
        QTest::newRow("rate limited") << 429 << "over_request_rate_limit" << false;
    }
    void refusedRefreshEndsTheSession()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, ends);
        storeSession(QStringLiteral("stored"), now() + 3600);
        awaitTask(pkce->setItem(auth->pkceStorageKey(), QStringLiteral("verifier")));
        makeClient(false);
        awaitTask(auth->initialize());
        server->setHandler([&](const RecordedRequest &) {
            return ScriptedReply::json(status, QStringLiteral(R"({"code":"%1","message":"refused"})").arg(code).toUtf8());
        });
        QVERIFY(failureOf(auth->refreshSession()));
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(!auth->currentSession(), ends);
        QCOMPARE(!storage->value(), ends);
        QCOMPARE(pkce->items().isEmpty(), ends);
        QCOMPARE(eventKinds().contains(AuthChangeEvent::SignedOut), ends);
        QCOMPARE(scheduler->pending(), 0);
    }

    void automaticRefreshBacksOffAfterAFailure()
    {
        storeSession(QStringLiteral("stored"), now() + 60);
        makeClient(false);
        awaitTask(auth->initialize());
        server->setHandler([](const RecordedRequest &) { return ScriptedReply::json(429, R"({"code":"over_request_rate_limit","message":"slow down"})"); });
        QCOMPARE(awaitTask(auth->accessTokenForRequest()), auth->currentSession()->accessToken());
        QCOMPARE(server->requests().size(), 1);
        // Within the cooldown further requests use the current token without asking again.
        scheduler->advance(10s);
        awaitTask(auth->accessTokenForRequest());
        QCOMPARE(server->requests().size(), 1);
        scheduler->advance(51s);
        awaitTask(auth->accessTokenForRequest());
        QCOMPARE(server->requests().size(), 2);
    }

    void pkceSignInRoundTrip()
    {
        const QUrl url = awaitTask(auth->oauthSignInUrl(QStringLiteral("google"), QStringLiteral("http://127.0.0.1:3456/auth/callback")));
        QCOMPARE(url.path(), QStringLiteral("/auth/v1/authorize"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
        QCOMPARE(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded), QStringLiteral("http://127.0.0.1:3456/auth/callback"));
        QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
        QCOMPARE(pkce->items().size(), 1);
        const QString verifier = pkce->items().value(auth->pkceStorageKey());
        QVERIFY(verifier.size() >= 43 && verifier.size() <= 128);
        const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge")), challenge);

        server->setHandler([&](const RecordedRequest &) {
            return ScriptedReply::json(200, compact(sessionAnswer(QStringLiteral("oauth"), now() + 3600)));
        });
        awaitTask(auth->exchangeCodeForSession(QStringLiteral("code-uuid")));
        const RecordedRequest &r = server->requests().first();
        QCOMPARE(r.path, QStringLiteral("/auth/v1/token"));
        QCOMPARE(r.queryValue(QStringLiteral("grant_type")), QStringLiteral("pkce"));
        QCOMPARE(r.json().value(u"auth_code").toString(), QStringLiteral("code-uuid"));
        QCOMPARE(r.json().value(u"code_verifier").toString(), verifier);
        QVERIFY(pkce->items().isEmpty());
        QCOMPARE(eventKinds(), QList<AuthChangeEvent>{AuthChangeEvent::SignedIn});
        QVERIFY(storage->value()->contains(u"rt-oauth"));
    }

    void failedExchangeStillSpendsTheVerifier()
    {
        awaitTask(auth->oauthSignInUrl(QStringLiteral("google"), QStringLiteral("http://127.0.0.1:3456/auth/callback")));
        server->setHandler([](const RecordedRequest &) {
            return ScriptedReply::json(404, R"({"code":"flow_state_not_found","message":"invalid flow state, no valid flow state found"})");
        });
        QVERIFY(failureOf(auth->exchangeCodeForSession(QStringLiteral("stale"))));
        QVERIFY(pkce->items().isEmpty());
        try {
            awaitTask(auth->exchangeCodeForSession(QStringLiteral("again")));
            QFAIL("expected a PKCE error");
        } catch (const AuthError &e) {
            QCOMPARE(e.kind(), AuthError::Kind::Pkce);
        }
        QCOMPARE(server->requests().size(), 1);
    }

    void totpStepUpReachesAal2()
    {
        const QJsonArray verified{QJsonObject{{QStringLiteral("id"), QStringLiteral("f1")}, {QStringLiteral("factor_type"), QStringLiteral("totp")}, {QStringLiteral("status"), QStringLiteral("verified")}}};
        storeSession(QStringLiteral("aal1"), now() + 3600, QStringLiteral("aal1"), verified);
        awaitTask(auth->initialize());
        QCOMPARE(auth->assuranceLevels().current, QStringLiteral("aal1"));
        QCOMPARE(auth->assuranceLevels().next, QStringLiteral("aal2"));
        const QString bearer = "Bearer " + auth->currentSession()->accessToken();
        server->setHandler([&](const RecordedRequest &r) {
            if (r.path == u"/auth/v1/factors")
                return ScriptedReply::json(200, "{\"id\":\"f2\",\"type\":\"totp\",\"friendly_name\":\"Brontavela 1\",\"totp\":{\"qr_code\":\"<svg/>\",\"secret\":\"JBSWY3DPEHPK3PXP\",\"uri\":\"otpauth://totp/x\"}}");
            if (r.path == u"/auth/v1/factors/f1/challenge")
                return ScriptedReply::json(200, "{\"id\":\"c1\",\"type\":\"totp\",\"expires_at\":1768468000}");
            if (r.path == u"/auth/v1/factors/f1/verify")
                return ScriptedReply::json(200, compact(sessionAnswer(QStringLiteral("aal2"), now() + 3600, QStringLiteral("aal2"), verified)));
            if (r.path == u"/auth/v1/user")
                return ScriptedReply::json(200, compact(sessionAnswer(QStringLiteral("u"), 0, {}, verified).value(u"user").toObject()));
            return ScriptedReply::json(404, "{}");
        });
        const TotpEnrollment enrolment = awaitTask(auth->enrollTotp(QStringLiteral("Zelqor Brontavela"), QStringLiteral("Brontavela 1")));
        QCOMPARE(enrolment.secret, QStringLiteral("JBSWY3DPEHPK3PXP"));
        const QJsonObject enrolBody = server->requests().first().json();
        QCOMPARE(enrolBody.value(u"factor_type").toString(), QStringLiteral("totp"));
        QCOMPARE(enrolBody.value(u"issuer").toString(), QStringLiteral("Zelqor Brontavela"));
        QCOMPARE(enrolBody.value(u"friendly_name").toString(), QStringLiteral("Brontavela 1"));

        const QList<AuthFactor> factors = awaitTask(auth->listFactors());
        QCOMPARE(factors.size(), 1);
        QVERIFY(factors.first().isVerified());

        awaitTask(auth->challengeAndVerify(QStringLiteral("f1"), QStringLiteral("123456")));
        const auto verify = server->requestsTo(QStringLiteral("/auth/v1/factors/f1/verify"));
        QCOMPARE(verify.size(), 1);
        QCOMPARE(verify.first().json().value(u"challenge_id").toString(), QStringLiteral("c1"));
        QCOMPARE(verify.first().json().value(u"code").toString(), QStringLiteral("123456"));
        for (const RecordedRequest &r : server->requests())
            QCOMPARE(r.header("Authorization"), bearer.toUtf8());
        QCOMPARE(auth->assuranceLevels().current, QStringLiteral("aal2"));
        QCOMPARE(eventKinds().last(), AuthChangeEvent::MfaChallengeVerified);
        QVERIFY(storage->value()->contains(u"rt-aal2"));
    }

    void userEndpointsRefreshOnceOnARejectedToken()
    {
        storeSession(QStringLiteral("old"), now() + 3600);
        awaitTask(auth->initialize());
        const QByteArray oldBearer = "Bearer " + auth->currentSession()->accessToken().toUtf8();
        server->setHandler([&](const RecordedRequest &r) {
            if (r.path == u"/auth/v1/token")
                return ScriptedReply::json(200, compact(sessionAnswer(QStringLiteral("new"), now() + 3600)));
            if (r.header("Authorization") == oldBearer)
                return ScriptedReply::json(403, R"({"code":"bad_jwt","message":"invalid JWT"})");
            return ScriptedReply::json(200, R"({"id":"u1","email":"a@b.gr"})");
        });
        awaitTask(auth->updatePassword(QStringLiteral("a-new-password-123")));
        const auto puts = server->requestsTo(QStringLiteral("/auth/v1/user"));
        QCOMPARE(puts.size(), 2);
        QCOMPARE(puts.last().method, QByteArray("PUT"));
        QCOMPARE(puts.last().json().value(u"password").toString(), QStringLiteral("a-new-password-123"));
        QCOMPARE(eventKinds().last(), AuthChangeEvent::UserUpdated);
    }

    void signOut_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("204") << "204" << true;
        QTest::newRow("401 gone already") << "401" << true;
        QTest::newRow("403 session not found") << "403" << true;
        QTest::newRow("404") << "404" << true;
        QTest::newRow("503") << "503" << false;
        QTest::newRow("network") << "drop" << false;
    }
    void signOut()
    {
        QFETCH(QString, answer);
        QFETCH(bool, signedOut);
        storeSession(QStringLiteral("s"), now() + 3600);
        awaitTask(auth->initialize());
        const QByteArray bearer = "Bearer " + auth->currentSession()->accessToken().toUtf8();
        server->setHandler([&](const RecordedRequest &) {
            if (answer == u"drop")
                return ScriptedReply::drop();
            return ScriptedReply::json(answer.toInt(), answer == u"204" ? QByteArray() : QByteArray(R"({"code":"session_not_found","message":"x"})"));
        });
        const bool failed = bool(failureOf(auth->signOut(SignOutScope::Local)));
        QCOMPARE(failed, !signedOut);
        const RecordedRequest &r = server->requests().first();
        QCOMPARE(r.path, QStringLiteral("/auth/v1/logout"));
        QCOMPARE(r.queryValue(QStringLiteral("scope")), QStringLiteral("local"));
        QCOMPARE(r.header("Authorization"), bearer);
        QCOMPARE(!auth->currentSession(), signedOut);
        QCOMPARE(!storage->value(), signedOut);
        QCOMPARE(eventKinds().last(), signedOut ? AuthChangeEvent::SignedOut : AuthChangeEvent::InitialSession);
    }

    void newListenersGetTheLatestEventAtOnce()
    {
        storeSession(QStringLiteral("s"), now() + 3600);
        awaitTask(auth->initialize());
        QObject context;
        QList<AuthState> seen;
        auth->listen(&context, [&](const AuthState &s) { seen << s; });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().event, AuthChangeEvent::InitialSession);
        QVERIFY(seen.first().session);
        server->setHandler([](const RecordedRequest &) { return ScriptedReply::json(204, ""); });
        awaitTask(auth->signOut());
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.last().event, AuthChangeEvent::SignedOut);
        QVERIFY(!seen.last().session);
    }

    void operationsNeedingASessionFailWithoutOne()
    {
        try {
            awaitTask(auth->updatePassword(QStringLiteral("x")));
            QFAIL("expected an AuthError");
        } catch (const AuthError &e) {
            QCOMPARE(e.kind(), AuthError::Kind::SessionMissing);
            QVERIFY(!e.status());
        }
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(awaitTask(auth->accessTokenForRequest()), anonKey);
    }
};

QTEST_GUILESS_MAIN(TestAuthClient)
#include "tst_auth_client.moc"
