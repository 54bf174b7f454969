/*
 * Exercises KeychainSecureStore first alone, through reading, writing, overwriting and removing
 * one entry, and then underneath SecureAuthStorage, where a session persisted by one storage
 * object has to be found by a second one. Both tests remove their entry at the end, and that
 * removal is itself part of what they check.
 */
#include "await_task.h"
#include "backend_errors.h"
#include "secure_auth_storage.h"
#include "stores/keychain_secure_store.h"

#include <QTest>
#include <QUuid>

namespace {
// Fills the preferences argument of SecureAuthStorage; its remove does nothing, so the keyring is
// the one place where a session can be kept.
class NoPreferences final : public PlainPreferences
{
public:
    QCoro::Task<void> remove(QString) override { co_return; }
};
} // namespace

/** Runs against the system keyring; ctest starts it inside a private, unlocked keyring. */
class TestKeychainStore : public QObject
{
    Q_OBJECT
    // A service of its own per run, so nothing collides with the application's entries.
    const QString service = QStringLiteral("brontavela-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

private slots:
    void roundTrip()
    {
        KeychainSecureStore store(service);
        const QString key = QStringLiteral("brontavela.auth.v2.https://api.brontavela.gr");
        // A missing entry reads as nullopt, not as an error or an empty string.
        QCOMPARE(awaitTask(store.read(key)), std::nullopt);
        // The Greek letters in the address show that non-ASCII text comes back unchanged.
        const QString session = QStringLiteral("{\"access_token\":\"eyJ.x.y\",\"user\":{\"email\":\"άννα@b.gr\"}}");
        awaitTask(store.write(key, session));
        QCOMPARE(awaitTask(store.read(key)), session);
        awaitTask(store.write(key, QStringLiteral("second")));
        QCOMPARE(awaitTask(store.read(key)), QStringLiteral("second"));
        awaitTask(store.remove(key));
        QCOMPARE(awaitTask(store.read(key)), std::nullopt);
        awaitTask(store.remove(key)); // deleting nothing is fine
    }

    void sessionSurvivesANewStore()
    {
        NoPreferences prefs;
        const QUrl base(QStringLiteral("https://api.brontavela.gr"));
        {
            // The inner scope destroys store and storage, so the second pair can't get the session
            // from their memory.
            KeychainSecureStore store(service);
            SecureAuthStorage storage(base, store, prefs, {});
            awaitTask(storage.initialize());
            awaitTask(storage.persistSession(QStringLiteral("{\"refresh_token\":\"r1\"}")));
        }
        KeychainSecureStore store(service);
        SecureAuthStorage storage(base, store, prefs, {});
        awaitTask(storage.initialize());
        QVERIFY(awaitTask(storage.hasAccessToken()));
        // accessToken() returns the whole persisted JSON text, not a field taken out of it.
        QCOMPARE(awaitTask(storage.accessToken()), QStringLiteral("{\"refresh_token\":\"r1\"}"));
        awaitTask(storage.removePersistedSession());
        QVERIFY(!awaitTask(storage.hasAccessToken()));
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychain_store.moc"
