// The update card and dialog on screen, over a real channel on a loopback server: the card's check
// ends in the dialog, the dialog's button downloads with a moving bar, failures show their sentence.
#include "app_settings.h"
#include "app_updates.h"
#include "i18n.h"
#include "memory_preference_store.h"
#include "quick_find.h"
#include "update_fixture.h"
#include "widgets_setup.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Both paths are compared as plain strings by the loopback server, so this one must equal the path
// the update service asks for under the channel's origin.
const QString manifestPath = QStringLiteral("/updates/brontavela/stable.json");
const QString appId = QStringLiteral("gr.brontavela.test");

// Stands in for the real installer start. Because start() returns false, a finished download ends
// in the install failure the last part of the test looks for, and the empty quit() cannot end the
// test process.
class NoLauncher final : public InstallerLauncher
{
public:
    bool start(const QString &, const QStringList &) override { return false; }
    void quit(int) override {}
};

/** The dialog's item of that name, when it is shown. */
QQuickItem *inDialog(QQuickView &view, const QString &name)
{
    QQuickItem *item = findItem(view.contentItem(), name);
    // isVisible() is also false when a parent is hidden, so an item inside a closed dialog counts
    // as absent. The negated checks below rely on that.
    return item && item->isVisible() ? item : nullptr;
}

// Sends a real mouse press through the window instead of calling the item, so an item that is
// covered or disabled does not react. A null item fails the test here, but QVERIFY returns from
// this helper only, and the caller runs on.
void click(QQuickView &view, QQuickItem *item)
{
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

// One slot holds the whole story because its steps build on each other: the refused manifest leads
// to the retry, the retry to the offer, the offer to the download, all with the same view and the
// same AppUpdates.
class TestUpdateViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void offerDownloadAndFailure();

private:
    void publish(bool tampered, int pauseMs);
    void grab(QQuickView &view, const QString &name);

    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::unique_ptr<ScopedPreferenceStore> m_scope;
    SigningKey m_key;
    SigningKey m_otherKey;
    UpdateServer m_server;
    QTemporaryDir m_downloads;
    // Declared after the server and the download folder, so it is destroyed before them.
    std::unique_ptr<AppUpdates> m_updates;
    QString m_output;
};

void TestUpdateViews::initTestCase()
{
    m_store = std::make_shared<MemoryPreferenceStore>();
    m_scope = std::make_unique<ScopedPreferenceStore>(m_store);
    AppSettings::instance()->load();
    WidgetsSetup::selectStyle();
    m_output = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT");
    // The server listens from its constructor on, so origin() already carries the real port. The
    // channel gets the public half of m_key, which makes m_key the one signer it should accept.
    m_updates = std::make_unique<AppUpdates>(
        std::make_unique<UpdateService>(UpdateChannel{m_server.origin(), m_key.publicKey(), appId}),
        std::make_unique<NoLauncher>(), InstalledVersion{QStringLiteral("0.1.0"), QStringLiteral("1")});
    m_updates->setDownloadDirectory(m_downloads.path());
    // Only a raw pointer is handed over and m_updates stays the owner, which is why
    // cleanupTestCase() takes the pointer back before the object goes.
    AppUpdates::setInstance(m_updates.get());
}

void TestUpdateViews::cleanupTestCase() { AppUpdates::setInstance(nullptr); }

// Puts a manifest and its installer on the server, replacing what an earlier call put there. Size
// and hash are taken from the same bytes that are served, so a download that arrives whole matches
// its manifest.
void TestUpdateViews::publish(bool tampered, int pauseMs)
{
    const QByteArray installer(400000, 'i');
    const QString name = QStringLiteral("/downloads/Brontavela-0.2.0-setup.exe");
    PayloadText text;
    // PayloadText holds raw JSON pieces, so strings bring their own quotes while numbers such as
    // the size go in bare.
    text.app = "\"" + appId.toUtf8() + "\"";
    text.version = "\"0.2.0\"";
    text.url = "\"" + m_server.url(name).toString().toUtf8() + "\"";
    text.size = QByteArray::number(installer.size());
    text.sha = "\"" + sha256Hex(installer) + "\"";
    text.notes = "\"Νέα κάρτα επιχείρησης και γρηγορότερος χάρτης.\"";
    text.notesEn = "\"A new business card and a faster map.\"";
    const QByteArray payload = text.text();
    // The tampered case signs the same well-formed payload with a key the channel does not know,
    // so the signature is the only thing wrong with it.
    m_server.serve(manifestPath, ServedFile::of(200, manifestOf(payload, (tampered ? m_otherKey : m_key).sign(payload))));
    ServedFile file = ServedFile::of(200, installer);
    // 400000 bytes in writes of 8000 make 50 writes. With a pause of 40 ms the download lasts
    // about two seconds, long enough to look at the dialog while it runs.
    file.chunk = 8000;
    file.pauseMs = pauseMs;
    m_server.serve(name, file);
}

void TestUpdateViews::grab(QQuickView &view, const QString &name)
{
    // Pictures are saved only when the environment variable names a folder; otherwise this costs
    // nothing and checks nothing.
    if (m_output.isEmpty())
        return;
    QTest::qWait(50);
    QVERIFY(view.grabWindow().save(m_output + u'/' + name));
}

void TestUpdateViews::offerDownloadAndFailure()
{
    QQuickView view;
    WidgetsSetup::prepareEngine(view.engine());
    view.setSource(QUrl::fromLocalFile(QStringLiteral(UPDATE_SCENE)));
    // first() needs a non-empty list, so the message falls back to an empty string when there are
    // no errors.
    QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    grab(view, QStringLiteral("update-section.png"));

    // A tampered manifest: the check's sentence and the retry button, no offer.
    publish(true, 0);
    click(view, findItem(view.contentItem(), QStringLiteral("updateCheck")));
    QTRY_VERIFY(inDialog(view, QStringLiteral("updateError")));
    QCOMPARE(inDialog(view, QStringLiteral("updateError"))->property("text").toString(),
             QStringLiteral("Δεν ήταν δυνατός ο έλεγχος ενημερώσεων. Δοκίμασε ξανά."));
    QVERIFY(inDialog(view, QStringLiteral("updateRetry")));
    // Checked after the error sentence has appeared, so the missing button is a result of the
    // check and not of looking too early.
    QVERIFY(!inDialog(view, QStringLiteral("updateInstall")));
    grab(view, QStringLiteral("update-dialog-refused.png"));

    // The signed release is back: "again" finds it.
    publish(false, 40);
    // publish() has to come before this click, since the server looks the path up when the request
    // arrives.
    click(view, inDialog(view, QStringLiteral("updateRetry")));
    QTRY_VERIFY(inDialog(view, QStringLiteral("updateInstall")));
    QCOMPARE(inDialog(view, QStringLiteral("updateVersion"))->property("text").toString(), QStringLiteral("Νέα έκδοση 0.2.0"));
    QCOMPARE(inDialog(view, QStringLiteral("updateNotes"))->property("text").toString(),
             QStringLiteral("Νέα κάρτα επιχείρησης και γρηγορότερος χάρτης."));
    QVERIFY(!inDialog(view, QStringLiteral("updateError")));
    grab(view, QStringLiteral("update-dialog-offer.png"));

    // The download moves the bar; "later" cannot close the dialog meanwhile.
    click(view, inDialog(view, QStringLiteral("updateInstall")));
    // Passing 0.2 takes about 10 of the 50 writes, which leaves well over a second for the checks
    // and the picture below while the download still runs.
    QTRY_VERIFY(m_updates->progress() > 0.2);
    QQuickItem *bar = inDialog(view, QStringLiteral("updateProgress"));
    QVERIFY(bar);
    QVERIFY(bar->property("value").toDouble() > 0.2);
    QVERIFY(!inDialog(view, QStringLiteral("updateLater"))->isEnabled());
    grab(view, QStringLiteral("update-dialog-download.png"));

    // The installer cannot start here: the install sentence, and the button now installs the held file.
    QTRY_VERIFY_WITH_TIMEOUT(!m_updates->installing(), 15000);
    QVERIFY(m_updates->hasFile());
    QCOMPARE(inDialog(view, QStringLiteral("updateError"))->property("text").toString(),
             QStringLiteral("Η ενημέρωση δεν ολοκληρώθηκε. Δοκίμασε ξανά. Η τρέχουσα εφαρμογή παραμένει διαθέσιμη."));
    QCOMPARE(inDialog(view, QStringLiteral("updateInstall"))->property("label").toString(), QStringLiteral("Εγκατάσταση"));

    // In English the notes are the English ones.
    AppSettings::instance()->update({.lang = AppLang::en});
    // Retried because the text may follow the language change a little later; once it has, the
    // label can be compared directly.
    QTRY_COMPARE(inDialog(view, QStringLiteral("updateNotes"))->property("text").toString(),
                 QStringLiteral("A new business card and a faster map."));
    QCOMPARE(inDialog(view, QStringLiteral("updateInstall"))->property("label").toString(), QStringLiteral("Install"));
    grab(view, QStringLiteral("update-dialog-english.png"));
    // AppSettings is one instance for the whole process, so the language is set back to Greek.
    AppSettings::instance()->update({.lang = AppLang::el});
}

QTEST_MAIN(TestUpdateViews)
#include "tst_update_views.moc"
