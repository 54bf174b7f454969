// The update state over a real channel on a loopback server: what a check holds, what an install
// downloads, checks again and starts, and how failures leave the state.
#include "app_updates.h"
#include "await_task.h"
#include "i18n.h"
#include "update_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Holds both the manifest a check reads and, in some tests, the 500 answer that replaces it.
// Request counts are taken on this same path, so it has to match the one the service asks for.
const QString manifestPath = QStringLiteral("/updates/brontavela/stable.json");
// Goes into the signed payload and into the channel alike. The two must agree, or every check
// would be refused as an invalid release.
const QString appId = QStringLiteral("gr.brontavela.test");
// Both sentences are compared with error() letter by letter, so a change of wording in the
// application has to be made here too.
const QString checkSentence = QStringLiteral("Δεν ήταν δυνατός ο έλεγχος ενημερώσεων. Δοκίμασε ξανά.");
const QString installSentence =
    QStringLiteral("Η ενημέρωση δεν ολοκληρώθηκε. Δοκίμασε ξανά. Η τρέχουσα εφαρμογή παραμένει διαθέσιμη.");

/** Records what would be started; starts nothing. */
class RecordingLauncher final : public InstallerLauncher
{
public:
    bool startSucceeds = true;
    // The lists belong to the test object, because the launcher itself is handed over to
    // AppUpdates. They have to outlive it.
    QList<QPair<QString, QStringList>> *starts;
    QList<int> *exits;
    RecordingLauncher(QList<QPair<QString, QStringList>> *s, QList<int> *e, bool succeeds)
        : startSucceeds(succeeds), starts(s), exits(e) {}
    // Records before it answers, so a start that reports failure is in the list as well.
    bool start(const QString &program, const QStringList &arguments) override
    {
        starts->append({program, arguments});
        return startSucceeds;
    }
    // Keeps the code and returns, so the test goes on running after an install that would have
    // ended the application.
    void quit(int code) override { exits->append(code); }
};

} // namespace

// A test publishes a release, makes an AppUpdates for it, then awaits check() and install(). The
// launcher's lists and the server's request counts tell what really happened.
class TestAppUpdates : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void check_data();
    void check();
    void installStartsTheVerifiedInstaller();
    void sameReleaseKeepsTheFile();
    void swappedInstallerIsRefused();
    void failedDownloadKeepsTheRelease_data();
    void failedDownloadKeepsTheRelease();
    void olderManifestIsNotTakenAgain();
    void failedCheckKeepsWhatIsHeld();
    void overlappingCallsDoNothing();

private:
    /** Serves a release signed by the channel's key, or by another when tampered. */
    void publish(const QString &version, const QByteArray &installer, bool signedByOther = false, int build = 1);
    std::unique_ptr<AppUpdates> makeUpdates(bool startSucceeds = true, const QString &installed = QStringLiteral("1.2.0"));

    // The channel gets only this key's public half, so a manifest signed by m_otherKey is well
    // formed but fails its signature check.
    SigningKey m_key;
    SigningKey m_otherKey;
    std::unique_ptr<UpdateServer> m_server;
    std::unique_ptr<QTemporaryDir> m_downloads;
    QList<QPair<QString, QStringList>> m_starts;
    QList<int> m_exits;
};

// Qt Test calls this before each test function and again before each data row, so files, recorded
// starts and request counts do not leak from one row to the next.
void TestAppUpdates::init()
{
    m_server = std::make_unique<UpdateServer>();
    m_downloads = std::make_unique<QTemporaryDir>();
    m_starts.clear();
    m_exits.clear();
}

void TestAppUpdates::publish(const QString &version, const QByteArray &installer, bool signedByOther, int build)
{
    // The name carries the version but not the build: 1.3.0 always lands on
    // /downloads/Brontavela-1.3.0-setup.exe, so a second build replaces the first. Tests use the
    // same path to put a slow or damaged body there.
    const QString name = QStringLiteral("/downloads/Brontavela-%1-setup.exe").arg(version);
    PayloadText text;
    // The fields are raw JSON fragments: strings bring their own quotes, numbers go in bare.
    text.app = "\"" + appId.toUtf8() + "\"";
    text.version = "\"" + version.toUtf8() + "\"";
    text.build = QByteArray::number(build);
    text.url = "\"" + m_server->url(name).toString().toUtf8() + "\"";
    // Size and digest are taken from the bytes given here. A different body served later on the
    // same path therefore contradicts the signed manifest.
    text.size = QByteArray::number(installer.size());
    text.sha = "\"" + sha256Hex(installer) + "\"";
    const QByteArray payload = text.text();
    // The very bytes that were signed go into the manifest; building the payload a second time
    // could change them and break the signature.
    m_server->serve(manifestPath, ServedFile::of(200, manifestOf(payload, (signedByOther ? m_otherKey : m_key).sign(payload))));
    ServedFile file = ServedFile::of(200, installer);
    // A body of 200000 bytes goes out in 49 pieces, which gives the progress test several steps to
    // see; one of 5000 bytes takes two.
    file.chunk = 4096;
    m_server->serve(name, file);
}

// The installed build is 3 while publish() defaults to build 1. That does no harm to an offer of
// 1.3.0 over 1.2.0, since the build counts only when the versions are equal.
std::unique_ptr<AppUpdates> TestAppUpdates::makeUpdates(bool startSucceeds, const QString &installed)
{
    auto service = std::make_unique<UpdateService>(UpdateChannel{m_server->origin(), m_key.publicKey(), appId});
    auto updates = std::make_unique<AppUpdates>(std::move(service),
                                                std::make_unique<RecordingLauncher>(&m_starts, &m_exits, startSucceeds),
                                                InstalledVersion{installed, QStringLiteral("3")});
    // A temporary folder of the test's own lets it list everything a download leaves behind.
    updates->setDownloadDirectory(m_downloads->path());
    return updates;
}

void TestAppUpdates::check_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("served");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("error");
    QTest::newRow("newer release") << "1.2.0" << "good" << true << "";
    // Same version, but build 1 is served against installed build 3, so it is not newer. Nothing
    // is held, and that is no error.
    QTest::newRow("the installed release") << "1.3.0" << "good" << false << "";
    QTest::newRow("tampered manifest") << "1.2.0" << "other key" << false << checkSentence;
    QTest::newRow("server error") << "1.2.0" << "500" << false << checkSentence;
    // The manifest is good here; comparing it with "1.x.0" is what fails. The user gets the
    // check's sentence rather than a silent "no update".
    QTest::newRow("installed version unreadable") << "1.x.0" << "good" << false << checkSentence;
}

void TestAppUpdates::check()
{
    QFETCH(QString, installed);
    QFETCH(QString, served);
    QFETCH(bool, held);
    QFETCH(QString, error);
    publish(QStringLiteral("1.3.0"), QByteArray(5000, 'i'), served == u"other key");
    if (served == u"500")
        m_server->serve(manifestPath, ServedFile::of(500, "{}"));
    auto updates = makeUpdates(true, installed);
    int notifications = 0;
    // Connected before the check starts, or the first signal would be missed.
    connect(updates.get(), &AppUpdates::changed, this, [&] { ++notifications; });
    awaitTask(updates->check());
    QCOMPARE(updates->hasRelease(), held);
    QCOMPARE(updates->error(), error);
    QVERIFY(!updates->checking());
    // Exactly two signals in each row, whether a release is found, not found or the check fails. A
    // state change that notifies once more, or not at all, breaks this.
    QCOMPARE(notifications, 2);
    if (held)
        QCOMPARE(updates->version(), QStringLiteral("1.3.0"));
}

void TestAppUpdates::installStartsTheVerifiedInstaller()
{
    const QByteArray installer(200000, 'i');
    publish(QStringLiteral("1.3.0"), installer);
    auto updates = makeUpdates();
    awaitTask(updates->check());
    // Connected only after the check, so the list holds nothing but the install's signals.
    QList<double> progress;
    connect(updates.get(), &AppUpdates::changed, this, [&] { progress.append(updates->progress()); });
    awaitTask(updates->install());
    QCOMPARE(m_starts.size(), 1);
    // The whole list is compared, so the order of the switches counts as well as their presence.
    QCOMPARE(m_starts[0].second, (QStringList{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/NORESTARTAPPLICATIONS",
                                              "/BRONTAVELAUPDATE=1"}));
    // Opens the path the launcher was given: the file must still be there after install() and hold
    // the published bytes.
    QFile started(m_starts[0].first);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(started.readAll(), installer);
    // One quit with code 0, after a start that succeeded.
    QCOMPARE(m_exits, QList<int>{0});
    QCOMPARE(updates->progress(), 1.0);
    // More than two signals means that progress was told during the download, not just at its
    // start and end.
    QVERIFY(progress.size() > 2);
    QVERIFY(updates->error().isEmpty());
}

void TestAppUpdates::sameReleaseKeepsTheFile()
{
    publish(QStringLiteral("1.3.0"), QByteArray(5000, 'i'));
    // The installer does not start: the downloaded file stays held for the next attempt.
    auto updates = makeUpdates(false);
    awaitTask(updates->check());
    awaitTask(updates->install());
    QVERIFY(updates->hasFile());
    QCOMPARE(updates->error(), installSentence);
    QVERIFY(!updates->installing());

    // The second check finds the same digest, so the file stays. The second install then starts
    // from it, which is why the server has seen one download request, not two.
    awaitTask(updates->check());
    QVERIFY(updates->hasFile());
    awaitTask(updates->install());
    QCOMPARE(m_server->requests(QStringLiteral("/downloads/Brontavela-1.3.0-setup.exe")), 1);

    // Another build of the release has another digest: the file goes.
    publish(QStringLiteral("1.3.0"), QByteArray(5000, 'j'), false, 2);
    // Build 2 outranks the held build 1 at the same version, so the new release is taken and the
    // file of the old one no longer fits.
    awaitTask(updates->check());
    QVERIFY(updates->hasRelease());
    QVERIFY(!updates->hasFile());
}

void TestAppUpdates::swappedInstallerIsRefused()
{
    publish(QStringLiteral("1.3.0"), QByteArray(5000, 'i'));
    auto failing = makeUpdates(false);
    awaitTask(failing->check());
    awaitTask(failing->install());
    const QString held = failing->file();
    QVERIFY(!held.isEmpty());

    // Something else writes over the held file before the next attempt starts it.
    QFile file(held);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The same length as the real installer, so a comparison of sizes would notice nothing; the
    // digest has to be computed again.
    file.write(QByteArray(5000, 'X'));
    file.close();
    // The first install already recorded its failed start. Without clearing, the check for an
    // empty list would fail for the wrong reason.
    m_starts.clear();
    awaitTask(failing->install());
    QVERIFY(m_starts.isEmpty());
    QCOMPARE(failing->error(), installSentence);
    // Only the file is given up. The release stays held, so the offer survives.
    QVERIFY(!failing->hasFile());
    QVERIFY(failing->hasRelease());
}

void TestAppUpdates::failedDownloadKeepsTheRelease_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("error");
    QTest::newRow("dropped midway") << "drop" << installSentence;
    QTest::newRow("wrong digest") << "digest" << installSentence;
    // Cancelling is the user's own choice, so it leaves no error text.
    QTest::newRow("cancelled") << "cancel" << "";
}

void TestAppUpdates::failedDownloadKeepsTheRelease()
{
    QFETCH(QString, how);
    QFETCH(QString, error);
    const QByteArray installer(100000, 'i');
    publish(QStringLiteral("1.3.0"), installer);
    ServedFile file = ServedFile::of(200, installer);
    // 100000 bytes make 50 pieces. With the 100 ms pause of the cancel row the download takes
    // about five seconds, so a cancel after 300 ms falls well inside it.
    file.chunk = 2000;
    if (how == u"drop")
        file.dropAfter = 50000;
    else if (how == u"digest")
        file.body[10] = 'x';
    else
        file.pauseMs = 100;
    // Replaces the installer but not the manifest, which still describes the undamaged bytes.
    m_server->serve(QStringLiteral("/downloads/Brontavela-1.3.0-setup.exe"), file);
    auto updates = makeUpdates();
    awaitTask(updates->check());
    if (how == u"cancel")
        QTimer::singleShot(300, updates.get(), &AppUpdates::cancelDownload);
    awaitTask(updates->install());
    QVERIFY(updates->hasRelease());
    QVERIFY(!updates->hasFile());
    QVERIFY(!updates->installing());
    QCOMPARE(updates->error(), error);
    QVERIFY(m_starts.isEmpty());
    // Lists folders too, so even an empty folder left by the download fails the test.
    QCOMPARE(QDir(m_downloads->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestAppUpdates::olderManifestIsNotTakenAgain()
{
    publish(QStringLiteral("1.4.0"), QByteArray(5000, 'n'));
    auto updates = makeUpdates();
    awaitTask(updates->check());
    QCOMPARE(updates->version(), QStringLiteral("1.4.0"));

    // An older signed manifest, still newer than the installed version, served again.
    publish(QStringLiteral("1.3.0"), QByteArray(5000, 'o'));
    // 1.3.0 beats the installed 1.2.0 but not the held 1.4.0: the held release is the one to beat
    // once there is one.
    awaitTask(updates->check());
    QCOMPARE(updates->version(), QStringLiteral("1.4.0"));
    QVERIFY(updates->error().isEmpty());

    // One older than the installed version does not drop the offer either.
    publish(QStringLiteral("1.1.0"), QByteArray(5000, 'p'));
    awaitTask(updates->check());
    QCOMPARE(updates->version(), QStringLiteral("1.4.0"));
}

void TestAppUpdates::failedCheckKeepsWhatIsHeld()
{
    publish(QStringLiteral("1.3.0"), QByteArray(5000, 'i'));
    // A launcher that refuses is how a test gets a held file: the download completes, but nothing
    // takes over.
    auto updates = makeUpdates(false);
    awaitTask(updates->check());
    awaitTask(updates->install());
    QVERIFY(updates->hasFile());

    // The next check fails (the server answers 500): release and file stay, the error is the check's.
    m_server->serve(manifestPath, ServedFile::of(500, "{}"));
    awaitTask(updates->check());
    // The failed install had left its own sentence; the later check replaces it.
    QCOMPARE(updates->error(), checkSentence);
    QCOMPARE(updates->version(), QStringLiteral("1.3.0"));
    QVERIFY(updates->hasFile());
}

void TestAppUpdates::overlappingCallsDoNothing()
{
    const QByteArray installer(60000, 'i');
    publish(QStringLiteral("1.3.0"), installer);
    ServedFile slow = ServedFile::of(200, installer);
    slow.chunk = 2000;
    // 30 pieces with 20 ms between them keep the download running for about 0.6 seconds, long
    // enough for the calls made meanwhile.
    slow.pauseMs = 20;
    m_server->serve(QStringLiteral("/downloads/Brontavela-1.3.0-setup.exe"), slow);
    auto updates = makeUpdates();
    awaitTask(updates->check());
    QCOMPARE(m_server->requests(manifestPath), 1);

    // While the download runs, a check and a second install return at once.
    auto running = updates->install();
    // Already true when install() hands back its task, before the test waits on anything. The
    // calls below rely on that to be turned away.
    QVERIFY(updates->installing());
    awaitTask(updates->check());
    awaitTask(updates->install());
    QCOMPARE(m_server->requests(manifestPath), 1);
    // The first install must still run to its end: the ignored calls neither stop it nor start the
    // installer twice.
    awaitTask(std::move(running));
    QCOMPARE(m_server->requests(QStringLiteral("/downloads/Brontavela-1.3.0-setup.exe")), 1);
    QCOMPARE(m_starts.size(), 1);
}

// Runs without a display but with an event loop, which the sockets and timers need.
QTEST_GUILESS_MAIN(TestAppUpdates)
#include "tst_app_updates.moc"
