#include "await_task.h"
#include "backend/app_backend.h"
#include "fake_clock.h"
#include "scripted_http_server.h"
#include "stores/memory_secure_store.h"
#include "test_tokens.h"

#include <QNetworkProxy>
#include <QTest>

namespace {
class RecordingPreferences final : public PlainPreferences
{
public:
    QStringList removed;
    QCoro::Task<void> remove(QString key) override
    {
        removed << key;
        co_return;
    }
};
} // namespace

/** The session's whole life through the secure store, as the application wires it. */
class TestAppBackend : public QObject
{
    Q_OBJECT

    ScriptedHttpServer server;
    FakeClock clock;
    FakeScheduler scheduler{&clock};
    MemorySecureStore store;
    RecordingPreferences preferences;

    std::unique_ptr<AppBackend> makeBackend()
    {
        AppBackend::Options options;
        options.baseUrl = server.baseUrl();
        options.anonKey = QStringLiteral("anon-key-value");
        options.secureStore = &store;
        options.preferences = &preferences;
        options.migrations = {};
        options.clock = &clock;
        options.scheduler = &scheduler;
        auto backend = std::make_unique<AppBackend>(options);
        awaitTask(backend->initialize());
        return backend;
    }

private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void sessionLivesInTheSecureStore()
    {
        const qint64 now = clock.now().toSecsSinceEpoch();
        int issued = 0;
        server.setHandler([&](const RecordedRequest &r) {
            if (r.path == u"/auth/v1/logout")
                return ScriptedReply::json(204, "");
            return ScriptedReply::json(200, compact(sessionAnswer(QStringLiteral("s%1").arg(++issued), clock.now().toSecsSinceEpoch() + 3600)));
        });
        const QString key = QStringLiteral("brontavela.auth.v2.") + SecureAuthStorage::originOf(server.baseUrl());

        auto first = makeBackend();
        QCOMPARE(preferences.removed, QStringList{QStringLiteral("sb-127-auth-token")});
        QVERIFY(!first->client().auth().currentSession());
        awaitTask(first->client().auth().verifyOtp(QStringLiteral("a@b.gr"), QStringLiteral("123456"), OtpType::Signup));
        QVERIFY(store.values().value(key).contains(u"rt-s1"));
        first.reset();

        // A new process finds the session; a refresh rewrites it in place.
        auto second = makeBackend();
        QVERIFY(second->client().auth().currentSession());
        QCOMPARE(second->client().auth().currentSession()->refreshToken(), QStringLiteral("rt-s1"));
        clock.set(QDateTime::fromSecsSinceEpoch(now + 3600 - 60, Qt::UTC));
        awaitTask(second->client().auth().refreshSession());
        QVERIFY(store.values().value(key).contains(u"rt-s2"));
        QCOMPARE(server.requests().last().json().value(u"refresh_token").toString(), QStringLiteral("rt-s1"));

        const QUrl address = awaitTask(second->client().auth().oauthSignInUrl(QStringLiteral("google"), QStringLiteral("http://127.0.0.1:3456/auth/callback")));
        QVERIFY(address.isValid());
        QVERIFY(store.values().contains(second->pkceStorage().secureKey()));

        awaitTask(second->client().auth().signOut());
        QVERIFY(store.values().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppBackend)
#include "tst_app_backend.moc"
