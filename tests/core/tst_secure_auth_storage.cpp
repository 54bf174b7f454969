#include "await_task.h"
#include "backend_errors.h"
#include "secure_auth_storage.h"
#include "stores/memory_secure_store.h"
#include "stores/app_preferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

/** Every store here answers at once, so the tasks are done when they return. */
template<typename T>
T run(QCoro::Task<T> task)
{
    return awaitTask(std::move(task));
}

class RecordingPreferences final : public PlainPreferences
{
public:
    QStringList removed;
    bool failing = false;
    QCoro::Task<void> remove(QString key) override
    {
        if (failing)
            throw SecureStoreError(QStringLiteral("preferences unavailable"));
        removed << key;
        co_return;
    }
};

const QString current = QStringLiteral("https://api.brontavela.gr");
const QString previous = QStringLiteral("https://old.brontavela.gr");

} // namespace

class TestSecureAuthStorage : public QObject
{
    Q_OBJECT
private slots:
    void keysComeFromTheOrigin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("legacy");
        QTest::newRow("path and slash dropped") << "https://api.brontavela.gr/some/path/" << "https://api.brontavela.gr" << "sb-api-auth-token";
        QTest::newRow("explicit port kept") << "https://a.b.c:8443/x" << "https://a.b.c:8443" << "sb-a-auth-token";
        QTest::newRow("written default port kept, host lower-cased") << "https://Host.Example.GR:443" << "https://host.example.gr:443" << "sb-host-auth-token";
        QTest::newRow("no port written") << "https://Host.Example.GR/" << "https://host.example.gr" << "sb-host-auth-token";
        QTest::newRow("loopback") << "http://127.0.0.1:54380" << "http://127.0.0.1:54380" << "sb-127-auth-token";
        QTest::newRow("single label") << "http://localhost:8000/" << "http://localhost:8000" << "sb-localhost-auth-token";
    }
    void keysComeFromTheOrigin()
    {
        QFETCH(QString, url);
        QFETCH(QString, origin);
        QFETCH(QString, legacy);
        MemorySecureStore store;
        RecordingPreferences prefs;
        SecureAuthStorage storage(QUrl(url), store, prefs, {});
        QCOMPARE(storage.origin(), origin);
        QCOMPARE(storage.secureKey(), QStringLiteral("brontavela.auth.v2.") + origin);
        QCOMPARE(storage.legacyPreferenceKey(), legacy);
        SecurePkceStorage pkce(origin, store);
        QCOMPARE(pkce.secureKey(), QStringLiteral("brontavela.pkce.v2.") + origin + QStringLiteral(".supabase.auth.token-code-verifier"));
    }

    void initializeClearsThePlainSessionAndMigrates_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("oldValue");     // empty: none stored
        QTest::addColumn<QString>("currentValue"); // empty: none stored
        QTest::addColumn<QString>("expectedCurrent");
        QTest::addColumn<bool>("oldRemains");
        QTest::newRow("moves from the previous origin") << current << "old-session" << "" << "old-session" << false;
        QTest::newRow("current session wins") << current << "old-session" << "new-session" << "new-session" << false;
        QTest::newRow("nothing to move") << current << "" << "" << "" << false;
        QTest::newRow("server override leaves others alone") << "http://127.0.0.1:54380" << "old-session" << "" << "" << true;
    }
    void initializeClearsThePlainSessionAndMigrates()
    {
        QFETCH(QString, url);
        QFETCH(QString, oldValue);
        QFETCH(QString, currentValue);
        QFETCH(QString, expectedCurrent);
        QFETCH(bool, oldRemains);
        MemorySecureStore store;
        RecordingPreferences prefs;
        SecureAuthStorage storage(QUrl(url), store, prefs, {{current, previous}});
        const QString oldKey = SecureAuthStorage::keyFor(previous);
        if (!oldValue.isEmpty())
            store.values().insert(oldKey, oldValue);
        if (!currentValue.isEmpty())
            store.values().insert(storage.secureKey(), currentValue);
        run(storage.initialize());
        QCOMPARE(prefs.removed, QStringList{storage.legacyPreferenceKey()});
        QCOMPARE(store.values().value(storage.secureKey()), expectedCurrent);
        QCOMPARE(store.values().contains(oldKey), oldRemains);
        QCOMPARE(run(storage.hasAccessToken()), !expectedCurrent.isEmpty());
    }

    void sessionOperationsUseTheOneKey()
    {
        MemorySecureStore store;
        RecordingPreferences prefs;
        SecureAuthStorage storage(QUrl(current), store, prefs, {});
        QCOMPARE(run(storage.accessToken()), std::nullopt);
        run(storage.persistSession(QStringLiteral("{\"access_token\":\"a\"}")));
        QCOMPARE(store.values().keys(), QStringList{storage.secureKey()});
        QCOMPARE(run(storage.accessToken()), QStringLiteral("{\"access_token\":\"a\"}"));
        run(storage.removePersistedSession());
        QVERIFY(store.values().isEmpty());
        QVERIFY(!run(storage.hasAccessToken()));
    }

    void failuresPropagate()
    {
        MemorySecureStore store;
        RecordingPreferences prefs;
        SecureAuthStorage storage(QUrl(current), store, prefs, {{current, previous}});
        prefs.failing = true;
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, run(storage.initialize()));
        prefs.failing = false;
        store.setFailing(true);
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, run(storage.initialize()));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, run(storage.persistSession(QStringLiteral("s"))));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, run(storage.hasAccessToken()));
    }

    void oneVerifierPerOrigin()
    {
        MemorySecureStore store;
        SecurePkceStorage pkce(current, store);
        SecurePkceStorage other(QStringLiteral("http://127.0.0.1:54380"), store);
        run(pkce.setItem(QStringLiteral("sb-api-auth-token-code-verifier"), QStringLiteral("first")));
        run(pkce.setItem(QStringLiteral("some-other-key"), QStringLiteral("second")));
        run(other.setItem(QStringLiteral("x"), QStringLiteral("local")));
        QCOMPARE(run(pkce.getItem(QStringLiteral("anything"))), QStringLiteral("second"));
        QCOMPARE(store.values().size(), 2);
        run(pkce.removeItem(QStringLiteral("whatever")));
        QCOMPARE(run(pkce.getItem(QStringLiteral("sb-api-auth-token-code-verifier"))), std::nullopt);
        QCOMPARE(run(other.getItem(QStringLiteral("x"))), QStringLiteral("local"));
    }

    void appPreferencesDropTheKeyFromTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonObject{{QStringLiteral("sb-api-auth-token"), QStringLiteral("{\"access_token\":\"plain\"}")},
                                                 {QStringLiteral("lang"), QStringLiteral("en")}}).toJson());
        }
        PreferenceStore::setFactory([path] { return std::make_shared<JsonPreferenceStore>(path); });
        AppPreferences prefs;
        run(prefs.remove(QStringLiteral("sb-api-auth-token")));
        run(prefs.remove(QStringLiteral("never-there")));
        PreferenceStore::setFactory({});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(saved.keys(), QStringList{QStringLiteral("lang")});
    }
};

QTEST_GUILESS_MAIN(TestSecureAuthStorage)
#include "tst_secure_auth_storage.moc"
