#include "await_task.h"
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "backend/realtime_client.h"
#include "backend_errors.h"
#include "test_backend.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("Πωλήσεις-2026-live");
const QString kTeamA = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString kTeamB = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString kBusiness1 = QStringLiteral("00000000-0000-4000-8000-000000000001");
const QString kBusiness2 = QStringLiteral("00000000-0000-4000-8000-000000000002");
const QString kBusiness3 = QStringLiteral("00000000-0000-4000-8000-000000000003");
const QString kBusiness4 = QStringLiteral("00000000-0000-4000-8000-000000000004");
const QString kBusiness5 = QStringLiteral("00000000-0000-4000-8000-000000000005");

const char *const fixture = R"SQL(
insert into public.areas (id, name, region, kind, center_lat, center_lng)
values ('0a000000-0000-4000-8000-000000000001', 'Αττική', 'Αττική', 'region', 37.98, 23.73);
insert into public.categories (id, name, section)
values ('0c000000-0000-4000-8000-000000000001', 'Καφέ', 'Εστίαση');
insert into public.businesses (id, name, category_id, area_id, lat, lng)
select ('00000000-0000-4000-8000-' || lpad(n::text, 12, '0'))::uuid, 'Επιχείρηση ' || n,
       '0c000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001', 37.98, 23.73
from generate_series(1, 9) n;
insert into public.teams (id, name) values
  ('aaaaaaaa-0000-4000-8000-000000000001', 'Ομάδα Α'),
  ('bbbbbbbb-0000-4000-8000-000000000002', 'Ομάδα Β');
)SQL";

/** RFC 6238 with the defaults authenticator apps use: SHA-1, 30 s steps, six digits. */
QString totpCode(const QString &base32Secret, qint64 unixSecs)
{
    QByteArray key;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : base32Secret.toUpper()) {
        const int v = c >= u'A' && c <= u'Z' ? c.unicode() - 'A' : (c >= u'2' && c <= u'7' ? c.unicode() - '2' + 26 : -1);
        if (v < 0)
            continue;
        buffer = (buffer << 5) | quint32(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            key.append(char((buffer >> bits) & 0xff));
        }
    }
    QByteArray counter(8, '\0');
    quint64 step = quint64(unixSecs / 30);
    for (int i = 7; i >= 0; --i, step >>= 8)
        counter[i] = char(step & 0xff);
    const QByteArray digest = QMessageAuthenticationCode::hash(counter, key, QCryptographicHash::Sha1);
    const int offset = digest.at(digest.size() - 1) & 0x0f;
    const quint32 binary = (quint32(quint8(digest[offset]) & 0x7f) << 24) | (quint32(quint8(digest[offset + 1])) << 16)
                           | (quint32(quint8(digest[offset + 2])) << 8) | quint32(quint8(digest[offset + 3]));
    return QString::number(binary % 1000000).rightJustified(6, u'0');
}

struct BrowserAnswer
{
    int status = 0;
    QByteArray location;
    QByteArray body;
};

} // namespace

/**
 * The app's own client against a fresh local backend with its auth server and change feed:
 * real sign-ups, real sessions, real channels.
 */
class TestBackendLive : public QObject
{
    Q_OBJECT

    TestBackend backend;
    QNetworkAccessManager browser;

    std::unique_ptr<BackendClient> makeClient(SessionStorage *sessions, PkceStorage *pkce = nullptr, bool autoRefresh = false)
    {
        BackendClient::Config config;
        config.baseUrl = backend.baseUrl();
        config.anonKey = QString::fromLatin1(backend.anonKey());
        config.sessionStorage = sessions;
        config.pkceStorage = pkce;
        config.autoRefresh = autoRefresh;
        auto client = std::make_unique<BackendClient>(config);
        awaitTask(client->initialize());
        return client;
    }

    // What a browser would do with an address: one GET, redirects left to the caller.
    BrowserAnswer open(const QUrl &url)
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(browser.get(request));
        bool done = false;
        connect(reply.get(), &QNetworkReply::finished, this, [&done] { done = true; });
        detail::spinUntil(done);
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Location"), reply->readAll()};
    }

    // The newest mailed code of that kind, read the way the test tools of the backend do.
    QString mailedCode(const QString &email, const QString &kind)
    {
        QUrl url = backend.baseUrl();
        url.setPath(QStringLiteral("/auth/v1/local/outbox"));
        url.setQuery(QUrlQuery{{QStringLiteral("email"), email}, {QStringLiteral("kind"), kind}});
        QNetworkRequest request(url);
        request.setRawHeader("apikey", backend.serviceKey());
        std::unique_ptr<QNetworkReply> reply(browser.get(request));
        bool done = false;
        connect(reply.get(), &QNetworkReply::finished, this, [&done] { done = true; });
        detail::spinUntil(done);
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return {};
        return QJsonDocument::fromJson(reply->readAll()).object().value(u"code").toString();
    }

    // A confirmed account with a session in `sessions`: sign-up, the mailed code, verification.
    QString signUpAndVerify(BackendClient &client, const QString &email)
    {
        const AuthResponse signedUp = awaitTask(client.auth().signUp(email, kPassword, QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Ελένη")}}));
        if (signedUp.session || !signedUp.user)
            return {};
        const QString code = mailedCode(email, QStringLiteral("signup"));
        if (code.size() != 6)
            return {};
        const AuthResponse verified = awaitTask(client.auth().verifyOtp(email, code, OtpType::Signup));
        return verified.session ? verified.session->user().id() : QString();
    }

private slots:
    void initTestCase()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QVERIFY2(backend.start(QString::fromUtf8(fixture)), qPrintable(backend.errorString()));
    }

    void cleanupTestCase() { backend.stop(); }

    void signUpSessionIsStoredRestoredAndRefreshed()
    {
        MemorySessionStorage sessions;
        auto client = makeClient(&sessions);
        const QString email = QStringLiteral("new.seller@brontavela.gr");
        const QString userId = signUpAndVerify(*client, email);
        QVERIFY(!userId.isEmpty());
        QCOMPARE(client->auth().currentSession()->user().email(), email);
        QCOMPARE(client->auth().currentSession()->user().userMetadata().value(u"full_name").toString(), QStringLiteral("Ελένη"));
        QVERIFY(sessions.value());
        const std::optional<AuthSession> stored = AuthSession::fromStoredText(*sessions.value());
        QVERIFY(stored);
        QCOMPARE(stored->accessToken(), client->auth().currentSession()->accessToken());

        // A new process over the same store: signed in without asking anything.
        auto restored = makeClient(&sessions);
        QVERIFY(restored->auth().currentSession());
        QCOMPARE(restored->auth().currentSession()->user().id(), userId);
        QCOMPARE(restored->auth().latestState()->event, AuthChangeEvent::InitialSession);
        QCOMPARE(awaitTask(restored->auth().fetchUser()).email(), email);

        const AuthSession refreshed = awaitTask(restored->auth().refreshSession());
        QVERIFY(refreshed.refreshToken() != stored->refreshToken());
        const std::optional<AuthSession> rewritten = AuthSession::fromStoredText(*sessions.value());
        QVERIFY(rewritten);
        QCOMPARE(rewritten->refreshToken(), refreshed.refreshToken());
        QCOMPARE(rewritten->accessToken(), refreshed.accessToken());
        // Once the session is signed out on the server, a copy of it elsewhere is refused at its
        // next refresh, and that ends it there too.
        MemorySessionStorage copy;
        awaitTask(copy.persistSession(*sessions.value()));
        auto elsewhere = makeClient(&copy);
        QVERIFY(elsewhere->auth().currentSession());
        awaitTask(restored->auth().signOut());
        QVERIFY(!sessions.value());
        QVERIFY(failureOf(elsewhere->auth().refreshSession()));
        QVERIFY(!elsewhere->auth().currentSession());
        QVERIFY(!copy.value());
        QCOMPARE(elsewhere->auth().latestState()->event, AuthChangeEvent::SignedOut);

        // The password signs in to the same account.
        MemorySessionStorage other;
        auto second = makeClient(&other);
        QCOMPARE(awaitTask(second->auth().signInWithPassword(email, kPassword)).user().id(), userId);
    }

    void staleStoredSessionIsRefreshedBeforeUse_data()
    {
        QTest::addColumn<bool>("autoRefresh");
        QTest::newRow("on start") << true;
        QTest::newRow("on the first request") << false;
    }

    void staleStoredSessionIsRefreshedBeforeUse()
    {
        QFETCH(bool, autoRefresh);
        MemorySessionStorage sessions;
        QString userId;
        {
            auto first = makeClient(&sessions);
            userId = signUpAndVerify(*first, QStringLiteral("stale.%1@brontavela.gr").arg(autoRefresh ? u'a' : u'm'));
            QVERIFY(!userId.isEmpty());
        }
        // The process was away long enough for the stored access token to run out.
        QJsonObject stale = AuthSession::fromStoredText(*sessions.value())->json;
        const QString oldRefresh = stale.value(u"refresh_token").toString();
        stale.insert(QStringLiteral("expires_at"), QDateTime::currentSecsSinceEpoch() - 60);
        awaitTask(sessions.persistSession(QString::fromUtf8(QJsonDocument(stale).toJson(QJsonDocument::Compact))));

        auto client = makeClient(&sessions, nullptr, autoRefresh);
        // Answered as the signed-in user: a new account works in a team of its own (anonymous: null).
        QVERIFY(awaitTask(client->rpc(QStringLiteral("current_team_id"))).isString());
        const std::optional<AuthSession> stored = AuthSession::fromStoredText(*sessions.value());
        QVERIFY(stored);
        QVERIFY(stored->refreshToken() != oldRefresh);
        QVERIFY(stored->expiresAt() > QDateTime::currentSecsSinceEpoch());
        QCOMPARE(stored->user().id(), userId);
        QCOMPARE(client->auth().currentSession()->refreshToken(), stored->refreshToken());
    }

    void emailCodeSignInAndNewPassword()
    {
        MemorySessionStorage sessions;
        auto client = makeClient(&sessions);
        const QString email = QStringLiteral("code.only@brontavela.gr");
        const QString userId = signUpAndVerify(*client, email);
        QVERIFY(!userId.isEmpty());
        awaitTask(client->auth().signOut());

        awaitTask(client->auth().signInWithOtp(email, false));
        const QString code = mailedCode(email, QStringLiteral("magiclink"));
        QCOMPARE(code.size(), 6);
        const AuthResponse signedIn = awaitTask(client->auth().verifyOtp(email, code, OtpType::Email));
        QVERIFY(signedIn.session);
        QCOMPARE(signedIn.session->user().id(), userId);
        QCOMPARE(AuthSession::fromStoredText(*sessions.value())->user().id(), userId);

        // Signed in by code, the user sets a new password: only that one works from now on.
        const QString changed = QStringLiteral("Καινούργιος-κωδικός-9");
        QCOMPARE(awaitTask(client->auth().updatePassword(changed)).id(), userId);
        QCOMPARE(client->auth().latestState()->event, AuthChangeEvent::UserUpdated);
        MemorySessionStorage other;
        auto second = makeClient(&other);
        QVERIFY(failureOf(second->auth().signInWithPassword(email, kPassword)));
        QCOMPARE(awaitTask(second->auth().signInWithPassword(email, changed)).user().id(), userId);
    }

    void refusalsReachTheCaller_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("kind");

        QTest::newRow("wrong password") << "password" << 400 << "invalid_credentials" << int(AuthError::Kind::Api);
        QTest::newRow("wrong sign-up code") << "code" << 403 << "otp_expired" << int(AuthError::Kind::Api);
        QTest::newRow("short password") << "weak" << 422 << "weak_password" << int(AuthError::Kind::WeakPassword);
        QTest::newRow("second code too soon") << "resend" << 429 << "over_email_send_rate_limit" << int(AuthError::Kind::Api);
        QTest::newRow("code sign-in of a stranger") << "stranger" << 422 << "otp_disabled" << int(AuthError::Kind::Api);
    }

    void refusalsReachTheCaller()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(int, kind);
        MemorySessionStorage sessions;
        auto client = makeClient(&sessions);
        const QString email = QStringLiteral("refused.%1@brontavela.gr").arg(operation);
        std::exception_ptr failure;
        if (operation == u"password") {
            QVERIFY(!signUpAndVerify(*client, email).isEmpty());
            awaitTask(client->auth().signOut());
            failure = failureOf(client->auth().signInWithPassword(email, kPassword + QStringLiteral("!")));
        } else if (operation == u"code") {
            awaitTask(client->auth().signUp(email, kPassword));
            const QString mailed = mailedCode(email, QStringLiteral("signup"));
            QCOMPARE(mailed.size(), 6);
            const QString wrong = QString::number((mailed.toInt() + 1) % 1000000).rightJustified(6, u'0');
            failure = failureOf(client->auth().verifyOtp(email, wrong, OtpType::Signup));
        } else if (operation == u"resend") {
            awaitTask(client->auth().signUp(email, kPassword));
            failure = failureOf(client->auth().resend(OtpType::Signup, email));
        } else if (operation == u"weak") {
            failure = failureOf(client->auth().signUp(email, QStringLiteral("abc")));
        } else {
            failure = failureOf(client->auth().signInWithOtp(email, false));
        }
        QVERIFY(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const AuthError &e) {
            QCOMPARE(e.status(), std::optional<int>(status));
            QCOMPARE(e.code(), code);
            QCOMPARE(int(e.kind()), kind);
            if (e.kind() == AuthError::Kind::WeakPassword)
                QCOMPARE(e.reasons(), QStringList{QStringLiteral("length")});
        }
        QVERIFY(!client->auth().currentSession());
        QVERIFY(!sessions.value());
    }

    void pkceSignInThroughTheBrowser()
    {
        MemorySessionStorage sessions;
        MemoryPkceStorage pkce;
        auto client = makeClient(&sessions, &pkce);
        const QString redirectTo = QStringLiteral("http://127.0.0.1:39517/auth/callback");
        const QUrl address = awaitTask(client->auth().oauthSignInUrl(QStringLiteral("google"), redirectTo));
        QVERIFY(pkce.items().contains(client->auth().pkceStorageKey()));

        const BrowserAnswer authorize = open(address);
        QCOMPARE(authorize.status, 302);
        const QUrl consent = backend.baseUrl().resolved(QUrl::fromEncoded(authorize.location));
        const QString state = QUrlQuery(consent).queryItemValue(QStringLiteral("state"));
        QVERIFY(!state.isEmpty());
        const BrowserAnswer page = open(consent);
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("eleni.google@example.com"));

        QUrl choose = backend.baseUrl();
        choose.setPath(QStringLiteral("/auth/v1/callback"));
        choose.setQuery(QUrlQuery{{QStringLiteral("state"), state}, {QStringLiteral("login_hint"), QStringLiteral("eleni.google@example.com")}});
        const BrowserAnswer chosen = open(choose);
        QCOMPARE(chosen.status, 302);
        const QUrl back = QUrl::fromEncoded(chosen.location);
        QCOMPARE(back.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(), redirectTo);
        const QString code = QUrlQuery(back).queryItemValue(QStringLiteral("code"));
        QVERIFY2(!code.isEmpty(), chosen.location.constData());

        const AuthSession session = awaitTask(client->auth().exchangeCodeForSession(code));
        QCOMPARE(session.user().email(), QStringLiteral("eleni.google@example.com"));
        QCOMPARE(client->auth().latestState()->event, AuthChangeEvent::SignedIn);
        QVERIFY(sessions.value());
        QVERIFY(!pkce.items().contains(client->auth().pkceStorageKey()));
        // The code is good for one exchange only, and the verifier is gone with it.
        QVERIFY(failureOf(client->auth().exchangeCodeForSession(code)));
    }

    void totpRaisesTheSessionToAal2()
    {
        MemorySessionStorage sessions;
        auto client = makeClient(&sessions);
        QVERIFY(!signUpAndVerify(*client, QStringLiteral("second.factor@brontavela.gr")).isEmpty());
        QCOMPARE(client->auth().assuranceLevels().current, QStringLiteral("aal1"));

        const TotpEnrollment enrolment = awaitTask(client->auth().enrollTotp(QStringLiteral("Brontavela"), QStringLiteral("Κινητό")));
        QVERIFY(!enrolment.id.isEmpty());
        QVERIFY(enrolment.uri.startsWith(QLatin1String("otpauth://totp/")));
        QVERIFY(enrolment.qrCode.contains(QLatin1String("<svg")));
        const MfaChallenge challenge = awaitTask(client->auth().challengeFactor(enrolment.id));
        QVERIFY(!challenge.id.isEmpty());

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString wrong = QString::number((totpCode(enrolment.secret, now).toInt() + 500000) % 1000000).rightJustified(6, u'0');
        QVERIFY(failureOf(client->auth().verifyFactor(enrolment.id, challenge.id, wrong)));
        QCOMPARE(client->auth().assuranceLevels().current, QStringLiteral("aal1"));

        const MfaChallenge fresh = awaitTask(client->auth().challengeFactor(enrolment.id));
        const AuthSession raised = awaitTask(client->auth().verifyFactor(enrolment.id, fresh.id, totpCode(enrolment.secret, now)));
        QCOMPARE(raised.aal(), QStringLiteral("aal2"));
        QCOMPARE(client->auth().assuranceLevels().current, QStringLiteral("aal2"));
        QCOMPARE(client->auth().assuranceLevels().next, QStringLiteral("aal2"));
        QCOMPARE(client->auth().latestState()->event, AuthChangeEvent::MfaChallengeVerified);
        QCOMPARE(AuthSession::fromStoredText(*sessions.value())->aal(), QStringLiteral("aal2"));
        const QList<AuthFactor> factors = awaitTask(client->auth().listFactors());
        QCOMPARE(factors.size(), 1);
        QVERIFY(factors.first().isVerified());
    }

    void teamRowsAndProceduresWithARealSession()
    {
        MemorySessionStorage sessions;
        auto client = makeClient(&sessions);
        const QString userId = signUpAndVerify(*client, QStringLiteral("team.rows@brontavela.gr"));
        QVERIFY(!userId.isEmpty());
        QVERIFY(backend.exec(QStringLiteral("insert into public.team_members (team_id, user_id, display_name) values ('%1', '%2', 'Ρένα')")
                                 .arg(kTeamA, userId)));

        QCOMPARE(awaitTask(client->rpc(QStringLiteral("current_team_id"))).toString(), kTeamA);
        awaitTask(client->from(QStringLiteral("business_status"))
                      .upsert(QJsonObject{{QStringLiteral("business_id"), kBusiness1}, {QStringLiteral("team_id"), kTeamA},
                                          {QStringLiteral("status"), QStringLiteral("client")}, {QStringLiteral("notes"), QStringLiteral("τηλ. +30 210 & μετά")}},
                              UpsertOptions{QStringLiteral("business_id,team_id"), false})
                      .execute());
        const QJsonObject row = awaitTask(client->from(QStringLiteral("business_status")).select(QStringLiteral("status,notes,last_called_by"))
                                              .eq(QStringLiteral("business_id"), kBusiness1).single());
        QCOMPARE(row.value(u"status").toString(), QStringLiteral("client"));
        QCOMPARE(row.value(u"notes").toString(), QStringLiteral("τηλ. +30 210 & μετά"));
        // Another team's row is written as a refusal, not silently dropped.
        const std::exception_ptr refused = failureOf(
            client->from(QStringLiteral("business_status"))
                .insert(QJsonObject{{QStringLiteral("business_id"), kBusiness2}, {QStringLiteral("team_id"), kTeamB}})
                .execute());
        QVERIFY(refused);
        try {
            std::rethrow_exception(refused);
        } catch (const DatabaseError &e) {
            QCOMPARE(e.code(), QStringLiteral("42501"));
        }
    }

    void channelsDeliverOnlyTheirFilter()
    {
        MemorySessionStorage sessionsA, sessionsB;
        auto a = makeClient(&sessionsA);
        auto b = makeClient(&sessionsB);
        const QString userA = signUpAndVerify(*a, QStringLiteral("feed.a@brontavela.gr"));
        const QString userB = signUpAndVerify(*b, QStringLiteral("feed.b@brontavela.gr"));
        QVERIFY(!userA.isEmpty() && !userB.isEmpty());
        QVERIFY(backend.exec(QStringLiteral("insert into public.team_members (team_id, user_id, display_name) values "
                                            "('%1', '%3', 'Άννα'), ('%2', '%4', 'Βασίλης')").arg(kTeamA, kTeamB, userA, userB)));

        QList<PostgresChangePayload> statusA, statusB, notesA, notesB;
        SubscribeStatus joinedA = SubscribeStatus::Closed, joinedB = SubscribeStatus::Closed;
        auto keep = [](QList<PostgresChangePayload> &into) { return [&into](const PostgresChangePayload &p) { into.append(p); }; };
        RealtimeChannel *channelA = a->realtime().channel(QStringLiteral("team:") + kTeamA);
        channelA->onPostgresChanges(PostgresChangeEvent::All, QStringLiteral("public"), QStringLiteral("business_status"),
                                    QStringLiteral("team_id=eq.") + kTeamA, keep(statusA))
            .onPostgresChanges(PostgresChangeEvent::Insert, QStringLiteral("public"), QStringLiteral("notifications"),
                               QStringLiteral("user_id=eq.") + userA, keep(notesA))
            .subscribe([&joinedA](SubscribeStatus s, const QString &) { joinedA = s; });
        RealtimeChannel *channelB = b->realtime().channel(QStringLiteral("team:") + kTeamB);
        channelB->onPostgresChanges(PostgresChangeEvent::All, QStringLiteral("public"), QStringLiteral("business_status"),
                                    QStringLiteral("team_id=eq.") + kTeamB, keep(statusB))
            .onPostgresChanges(PostgresChangeEvent::Insert, QStringLiteral("public"), QStringLiteral("notifications"),
                               QStringLiteral("user_id=eq.") + userB, keep(notesB))
            .subscribe([&joinedB](SubscribeStatus s, const QString &) { joinedB = s; });
        QTRY_COMPARE_WITH_TIMEOUT(joinedA, SubscribeStatus::Subscribed, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(joinedB, SubscribeStatus::Subscribed, 20000);
        QCOMPARE(channelA->state(), ChannelState::Joined);

        // Team A's row goes in through the client, then changes; team B's row comes last, so
        // once B has it every earlier frame for A has been sent.
        awaitTask(a->from(QStringLiteral("business_status"))
                      .insert(QJsonObject{{QStringLiteral("business_id"), kBusiness4}, {QStringLiteral("team_id"), kTeamA},
                                          {QStringLiteral("notes"), QStringLiteral("πρώτη")}, {QStringLiteral("deal_value"), 1500.5}})
                      .execute());
        awaitTask(a->from(QStringLiteral("business_status")).update(QJsonObject{{QStringLiteral("status"), QStringLiteral("client")}})
                      .eq(QStringLiteral("business_id"), kBusiness4).eq(QStringLiteral("team_id"), kTeamA).execute());
        QVERIFY(backend.exec(QStringLiteral("insert into public.notifications (user_id, business_id) values ('%1', '%2')").arg(userA, kBusiness3)));
        awaitTask(b->from(QStringLiteral("business_status"))
                      .insert(QJsonObject{{QStringLiteral("business_id"), kBusiness5}, {QStringLiteral("team_id"), kTeamB}})
                      .execute());
        QVERIFY(backend.exec(QStringLiteral("insert into public.notifications (user_id, business_id) values ('%1', '%2')").arg(userB, kBusiness3)));

        QTRY_COMPARE_WITH_TIMEOUT(statusA.size(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(notesB.size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(notesA.size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(statusB.size(), 1, 20000);

        QCOMPARE(statusA.at(0).eventType, QStringLiteral("INSERT"));
        QCOMPARE(statusA.at(0).table, QStringLiteral("business_status"));
        QCOMPARE(statusA.at(0).newRecord.value(u"business_id").toString(), kBusiness4);
        QCOMPARE(statusA.at(0).newRecord.value(u"deal_value").toDouble(), 1500.5);
        QCOMPARE(statusA.at(0).newRecord.value(u"hidden"), QJsonValue(false));
        QCOMPARE(statusA.at(1).eventType, QStringLiteral("UPDATE"));
        QCOMPARE(statusA.at(1).newRecord.value(u"status").toString(), QStringLiteral("client"));
        QCOMPARE(statusA.at(1).oldRecord.value(u"team_id").toString(), kTeamA);
        QCOMPARE(statusB.at(0).newRecord.value(u"business_id").toString(), kBusiness5);
        QCOMPARE(notesA.at(0).newRecord.value(u"user_id").toString(), userA);
        QCOMPARE(notesB.at(0).newRecord.value(u"user_id").toString(), userB);

        // A refreshed token reaches the joined channel, which keeps delivering on it.
        const QString before = b->realtime().accessToken();
        // Tokens are stamped to the second: a refresh within the same one could give the same text.
        const qint64 issuedAt = b->auth().currentSession()->claims().value(u"iat").toInteger();
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > issuedAt, 5000);
        awaitTask(b->auth().refreshSession());
        QVERIFY(b->realtime().accessToken() != before);
        QCOMPARE(b->realtime().accessToken(), b->auth().currentSession()->accessToken());
        QVERIFY(backend.exec(QStringLiteral("update public.business_status set notes = 'νέο κλειδί' where business_id = '%1'").arg(kBusiness5)));
        QTRY_COMPARE_WITH_TIMEOUT(statusB.size(), 2, 20000);
        QCOMPARE(statusB.at(1).newRecord.value(u"notes").toString(), QStringLiteral("νέο κλειδί"));
        QCOMPARE(channelB->state(), ChannelState::Joined);

        // After a channel is removed nothing more reaches it; the other one still gets its rows.
        a->realtime().removeChannel(channelA);
        QVERIFY(backend.exec(QStringLiteral("update public.business_status set notes = 'μετά' where business_id = '%1'").arg(kBusiness4)));
        QVERIFY(backend.exec(QStringLiteral("update public.business_status set notes = 'τέλος' where business_id = '%1'").arg(kBusiness5)));
        QTRY_COMPARE_WITH_TIMEOUT(statusB.size(), 3, 20000);
        QCOMPARE(statusA.size(), 2);
        QCOMPARE(notesA.size(), 1);

        // Signed out, B's channel carries the anonymous key and gets no team rows any more; a
        // later row on A's new channel shows the feed went past B's change.
        awaitTask(b->auth().signOut());
        QCOMPARE(b->realtime().accessToken(), QString::fromLatin1(backend.anonKey()));
        QList<PostgresChangePayload> laterA;
        SubscribeStatus rejoinedA = SubscribeStatus::Closed;
        a->realtime().channel(QStringLiteral("team-again:") + kTeamA)
            ->onPostgresChanges(PostgresChangeEvent::Update, QStringLiteral("public"), QStringLiteral("business_status"),
                                QStringLiteral("team_id=eq.") + kTeamA, keep(laterA))
            .subscribe([&rejoinedA](SubscribeStatus s, const QString &) { rejoinedA = s; });
        QTRY_COMPARE_WITH_TIMEOUT(rejoinedA, SubscribeStatus::Subscribed, 20000);
        QVERIFY(backend.exec(QStringLiteral("update public.business_status set notes = 'ανώνυμα' where business_id = '%1'").arg(kBusiness5)));
        QVERIFY(backend.exec(QStringLiteral("update public.business_status set notes = 'σήμα' where business_id = '%1'").arg(kBusiness4)));
        QTRY_COMPARE_WITH_TIMEOUT(laterA.size(), 1, 20000);
        QCOMPARE(statusB.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestBackendLive)
#include "tst_backend_live.moc"
