// Start-up over a fake environment: the backend base and its origin, the failure view and its retry,
// a restored session seen by the first redirect, and the update offer of the root view.
#include "fake_app_updates.h"
#include "fake_clock.h"
#include "fake_environment.h"
#include "frame_root.h"
#include "jwt.h"
#include "auth_services.h"
#include "server_url.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTest>

#include <stdexcept>

namespace {

QString message(std::exception_ptr)
{
    return QStringLiteral("Η ενέργεια δεν ολοκληρώθηκε. Δοκίμασε ξανά ή επικοινώνησε με τον υπεύθυνο.");
}

void run(FrameRoot &root)
{
    bool done = false;
    root.run().then([&] { done = true; });
    QVERIFY(done);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void init() { ServerUrl::resetForTests(); }
    void serverOverride_data();
    void serverOverride();
    void serverUrlIsSetOnce();
    void sequenceAndStoredSession();
    void missingConfiguration();
    void stateWaitsForTheAssistantSettings_data();
    void stateWaitsForTheAssistantSettings();
    void failureShowsViewAndRetries();
    void updateOfferedOnce();
    void updateDroppedWhenRootIsGone_data();
    void updateDroppedWhenRootIsGone();
};

void TestStartup::serverOverride_data()
{
    QTest::addColumn<QVariant>("preference"); // null: nothing stored
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("overridden");
    QTest::addColumn<QString>("warning"); // what the log says of a refused value

    const QString builtIn = QStringLiteral("https://api.brontavela.gr");
    QTest::newRow("none") << QVariant() << builtIn << builtIn << false << "";
    QTest::newRow("https with path and slash") << QVariant(QStringLiteral("https://eu.example.com:8443/backend/"))
                                               << "https://eu.example.com:8443/backend/"
                                               << "https://eu.example.com:8443" << true << "";
    QTest::newRow("https plain") << QVariant(QStringLiteral("https://Other.Example.com"))
                                 << "https://Other.Example.com" << "https://other.example.com" << true << "";
    QTest::newRow("http loopback") << QVariant(QStringLiteral("http://127.0.0.1:54380"))
                                   << "http://127.0.0.1:54380" << "http://127.0.0.1:54380" << true << "";
    QTest::newRow("http localhost") << QVariant(QStringLiteral("http://localhost:9000/x"))
                                    << "http://localhost:9000/x" << "http://localhost:9000" << true << "";
    QTest::newRow("http ipv6 loopback") << QVariant(QStringLiteral("http://[::1]:9000"))
                                        << "http://[::1]:9000" << "http://[::1]:9000" << true << "";
    QTest::newRow("http elsewhere refused") << QVariant(QStringLiteral("http://user:secret@backend.example.com/"))
                                            << builtIn << builtIn << false << "the \"server\" preference uses plain http to backend.example.com, which is not this machine; the built-in backend is used";
    QTest::newRow("http lan refused") << QVariant(QStringLiteral("http://192.168.1.10:54380")) << builtIn
                                      << builtIn << false << "the \"server\" preference uses plain http to 192.168.1.10, which is not this machine; the built-in backend is used";
    QTest::newRow("other scheme") << QVariant(QStringLiteral("ftp://example.com")) << builtIn << builtIn << false << "the \"server\" preference has the scheme ftp; only https is used; the built-in backend is used";
    QTest::newRow("not a url") << QVariant(QStringLiteral("backend.example.com")) << builtIn << builtIn << false << "the \"server\" preference is not an absolute URL with a host; the built-in backend is used";
    QTest::newRow("empty") << QVariant(QString()) << builtIn << builtIn << false << "the \"server\" preference is not an absolute URL with a host; the built-in backend is used";
}

void TestStartup::serverOverride()
{
    QFETCH(QVariant, preference);
    QFETCH(QString, base);
    QFETCH(QString, origin);
    QFETCH(bool, overridden);
    QFETCH(QString, warning);

    FakeEnvironment environment;
    if (!preference.isNull())
        environment.server = preference.toString();
    FakeClock clock;
    FakeScheduler scheduler(&clock);
    FrameRoot root(environment, message, scheduler);
    // Exactly this text: the value's credentials, path or query never reach the log.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    run(root);
    QCOMPARE(environment.starts.size(), 1);
    QCOMPARE(environment.starts[0].baseUrl, base);
    QCOMPARE(environment.starts[0].origin, origin);
    QCOMPARE(environment.starts[0].anonKey, QStringLiteral("a.b.c"));
    QCOMPARE(ServerUrl::serverUrl().has_value(), overridden);
    if (overridden)
        QCOMPARE(*ServerUrl::serverUrl(), base);
    // A refused value is also said to the user, on the sign-in page; never its credentials or path.
    const auto [notice, args] = ServerNotice::take();
    QCOMPARE(notice.isEmpty(), warning.isEmpty());
    QVERIFY(!args.join(u' ').contains(u"secret"));
}

void TestStartup::serverUrlIsSetOnce()
{
    ServerUrl::setServerUrl(QStringLiteral("https://first.example.com"));
    ServerUrl::setServerUrl(std::nullopt);
    QCOMPARE(ServerUrl::serverUrl().value_or(QString()), QStringLiteral("https://first.example.com"));
}

void TestStartup::sequenceAndStoredSession()
{
    FakeEnvironment environment;
    environment.storedSession = true;
    FakeClock clock;
    FakeScheduler scheduler(&clock);
    FrameRoot root(environment, message, scheduler);
    QVERIFY(!root.app());
    run(root);
    QCOMPARE(environment.calls, (QStringList{QStringLiteral("settings"), QStringLiteral("cache"), QStringLiteral("ai"),
                                             QStringLiteral("server"), QStringLiteral("backend")}));
    QCOMPARE(root.startup()->state(), StartupSequence::State::App);
    QVERIFY(root.app());
    // The first location already knows the user: no detour through the login screen.
    QCOMPARE(root.app()->router()->location(), QStringLiteral("/"));
}

void TestStartup::missingConfiguration()
{
    FakeEnvironment environment;
    environment.complete = false;
    FakeClock clock;
    FakeScheduler scheduler(&clock);
    FrameRoot root(environment, message, scheduler);
    run(root);
    QCOMPARE(root.startup()->state(), StartupSequence::State::MissingConfig);
    QVERIFY(environment.starts.isEmpty());
    QVERIFY(!root.app());
}

void TestStartup::stateWaitsForTheAssistantSettings_data()
{
    QTest::addColumn<bool>("complete");
    QTest::addColumn<StartupSequence::State>("state");
    QTest::addColumn<int>("starts");
    QTest::newRow("backend") << true << StartupSequence::State::App << 1;
    QTest::newRow("missing configuration") << false << StartupSequence::State::MissingConfig << 0;
}

// Both the assistant's settings and the stored session wait for the secure store: the backend
// starts without waiting for the settings, and the state changes only once they are in.
void TestStartup::stateWaitsForTheAssistantSettings()
{
    QFETCH(bool, complete);
    QFETCH(StartupSequence::State, state);
    QFETCH(int, starts);
    FakeEnvironment environment;
    environment.complete = complete;
    environment.aiAnswer.setSingleShot(true);
    environment.aiAnswer.start(3600 * 1000);
    FakeClock clock;
    FakeScheduler scheduler(&clock);
    FrameRoot root(environment, message, scheduler);
    bool done = false;
    root.run().then([&] { done = true; });
    QCOMPARE(int(environment.starts.size()), starts);
    QCOMPARE(root.startup()->state(), StartupSequence::State::Starting);
    QVERIFY(!root.app());
    QVERIFY(!done);

    environment.aiAnswer.start(0);
    QTRY_VERIFY(done);
    QCOMPARE(environment.calls.last(), QStringLiteral("ai answered"));
    QCOMPARE(root.startup()->state(), state);
    QCOMPARE(bool(root.app()), complete);
}

void TestStartup::failureShowsViewAndRetries()
{
    FakeEnvironment environment;
    environment.failuresLeft = 2;
    FakeClock clock;
    FakeScheduler scheduler(&clock);
    FrameRoot root(environment, message, scheduler);
    QTest::ignoreMessage(QtWarningMsg, "the backend client could not start");
    run(root);
    QCOMPARE(root.startup()->state(), StartupSequence::State::Failed);
    QCOMPARE(root.startup()->failureMessage(), message({}));
    QVERIFY(!root.app());

    QTest::ignoreMessage(QtWarningMsg, "the backend client could not start");
    root.startup()->retry();
    QCOMPARE(root.startup()->state(), StartupSequence::State::Failed);

    root.startup()->retry();
    QCOMPARE(root.startup()->state(), StartupSequence::State::App);
    QVERIFY(root.app());
    QCOMPARE(root.app()->router()->location(), QStringLiteral("/login"));
    // Every try uses the same base; the loads are not repeated.
    QCOMPARE(environment.starts.size(), 3);
    QCOMPARE(environment.calls.count(QStringLiteral("settings")), 1);
}

void TestStartup::updateOfferedOnce()
{
    FakeAppUpdates updates;
    QObject navigator;
    BrontavelaApp app(nullptr);
    int shown = 0;
    QObject *shownAbove = nullptr;
    app.setRootNavigator(&navigator);
    app.setUpdates(&updates, [&](QObject *context) -> QCoro::Task<> {
        shownAbove = context;
        ++shown;
        co_return;
    });
    app.offerUpdate();
    app.offerUpdate();
    QCOMPARE(updates.checks, 1);
    emit updates.finish(true);
    QCoreApplication::processEvents();
    QCOMPARE(shown, 1);
    QCOMPARE(shownAbove, &navigator);
    QVERIFY(updates.promptedOnce());

    // A later check that finds the release again (as from the settings screen) does not offer it.
    BrontavelaApp again(nullptr);
    again.setRootNavigator(&navigator);
    again.setUpdates(&updates, [&](QObject *) -> QCoro::Task<> {
        ++shown;
        co_return;
    });
    again.offerUpdate();
    emit updates.finish(true);
    QCoreApplication::processEvents();
    QCOMPARE(shown, 1);
}

void TestStartup::updateDroppedWhenRootIsGone_data()
{
    QTest::addColumn<QString>("gone");
    QTest::newRow("navigator gone") << QStringLiteral("navigator");
    QTest::newRow("root view gone") << QStringLiteral("app");
    QTest::newRow("no release") << QStringLiteral("release");
}

void TestStartup::updateDroppedWhenRootIsGone()
{
    QFETCH(QString, gone);
    FakeAppUpdates updates;
    auto *navigator = new QObject;
    auto *app = new BrontavelaApp(nullptr);
    int shown = 0;
    app->setRootNavigator(navigator);
    app->setUpdates(&updates, [&](QObject *) -> QCoro::Task<> {
        ++shown;
        co_return;
    });
    app->offerUpdate();
    if (gone == u"navigator")
        delete navigator;
    else
        delete app;
    emit updates.finish(gone != u"release");
    QCoreApplication::processEvents();
    QCOMPARE(shown, 0);
    QVERIFY(!updates.promptedOnce());
    if (gone == u"navigator")
        delete app;
    else
        delete navigator;
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
