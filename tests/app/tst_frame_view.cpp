// The frame on screen, offscreen: missing configuration, start failure with retry, the routed
// interface by sign-in state, its rebuild on a settings revision, and the external-link dialog.
#include "app_settings.h"
#include "external_link_opener.h"
#include "frame_scene.h"
#include "server_url.h"

#include <QDir>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

namespace {

// Runs the whole interface in an offscreen window and checks it by looking items up by object
// name. Each case builds its own Scene, sets up scene.environment, then calls show() and run();
// the environment has to be ready first because the start sequence reads it. After that a case
// acts through clicks, the router behind scene.root.app(), or the link opener of the root item,
// and compares what is on screen. The settings reached through AppSettings::instance() are shared
// by the cases, so a case that changes them puts them back.
QString failureText()
{
    return QStringLiteral("Δεν ήταν δυνατή η επικοινωνία με τον διακομιστή. Έλεγξε τη σύνδεση και τη "
                          "διεύθυνση διακομιστή. Μπορεί να μην είναι διαθέσιμος προσωρινά.");
}

/** The frame's scene with the failure text of these cases. */
struct Scene : FrameScene
{
    // The exception is ignored, so any start failure shows the one text that
    // startFailureAndRetry() can compare word for word.
    Scene() : FrameScene([](std::exception_ptr) { return failureText(); }) {}
};

} // namespace

// Qt Test runs initTestCase() once before the cases, init() before each of them and
// cleanupTestCase() once at the end. The settings object therefore spans the whole run, while
// scenes come and go with their case.
class TestFrameView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_settings = std::make_unique<FrameTestSettings>();
    }
    // ServerUrl keeps state outside the scene, so it is reset before each case; otherwise the
    // address set in refusedServerIsSaidOnTheLoginPage() could reach the cases after it.
    void init() { ServerUrl::resetForTests(); }
    void cleanupTestCase()
    {
        // The shared settings are written back while m_settings still exists; the reset comes
        // after.
        AppSettings::instance()->update({.palette = AppPalette::ocean, .light = false, .lang = AppLang::el});
        m_settings.reset();
    }

    void missingConfiguration();
    void startFailureAndRetry();
    void routesBySignInState();
    void refusedServerIsSaidOnTheLoginPage();
    void settingsRevisionRebuildsAndKeepsTheLocation();
    void externalLinkDialog();

private:
    // Owned here from initTestCase() to cleanupTestCase(), so it outlives the Scene of each case.
    std::unique_ptr<FrameTestSettings> m_settings;
};

void TestFrameView::missingConfiguration()
{
    Scene scene;
    scene.environment.complete = false;
    QVERIFY(scene.show());
    scene.run();
    QVERIFY(scene.shown(QStringLiteral("missingConfigView")));
    // find() and not shown(): the interface must not exist at all here, hidden or otherwise.
    QVERIFY(!scene.find(QStringLiteral("routedInterface")));
    scene.grab(QStringLiteral("frame_missing_config"));
}

void TestFrameView::startFailureAndRetry()
{
    Scene scene;
    // One failure is enough for the first start to fail and for the retry to get through.
    scene.environment.failuresLeft = 1;
    QVERIFY(scene.show());
    // Announced before run(), which logs it. Qt Test also fails the case if the warning never
    // comes, so this line checks the logging too.
    QTest::ignoreMessage(QtWarningMsg, "the backend client could not start");
    scene.run();
    QVERIFY(scene.shown(QStringLiteral("startFailureView")));
    QCOMPARE(scene.find(QStringLiteral("startFailureMessage"))->property("text").toString(), failureText());
    scene.grab(QStringLiteral("frame_start_failure"));

    QQuickItem *retry = scene.find(QStringLiteral("startRetry"));
    QVERIFY(retry);
    // mouseClick() takes window coordinates, so the centre of the button is mapped from the item
    // to the scene first.
    QTest::mouseClick(&scene.view, Qt::LeftButton, {}, retry->mapToScene(retry->boundingRect().center()).toPoint());
    // Lets the work queued by the click finish before the state is read.
    QCoreApplication::processEvents();
    QCOMPARE(scene.root.startup()->state(), StartupSequence::State::App);
    QVERIFY(!scene.shown(QStringLiteral("startFailureView")));
    // No session is stored in this environment, so a start that succeeds ends at the login page.
    QVERIFY(scene.shown(QStringLiteral("page:LoginPage")));
}

void TestFrameView::routesBySignInState()
{
    Scene scene;
    scene.environment.storedSession = true;
    QVERIFY(scene.show());
    scene.run();
    QVERIFY(scene.shown(QStringLiteral("appShell")));
    QVERIFY(scene.shown(QStringLiteral("page:BrowsePage")));
    scene.grab(QStringLiteral("frame_shell_map"));

    QVERIFY(scene.click(QStringLiteral("tab:/team")));
    QCOMPARE(scene.root.app()->router()->location(), QStringLiteral("/team"));
    QVERIFY(scene.shown(QStringLiteral("page:TeamPage")));
    // The page of the tab that was left is gone from the scene, not merely hidden.
    QVERIFY(!scene.find(QStringLiteral("page:BrowsePage")));

    scene.root.app()->router()->push(QStringLiteral("/route-plan"));
    QVERIFY(scene.shown(QStringLiteral("page:RoutePlannerPage")));
    QQuickItem *shell = scene.find(QStringLiteral("appShell"));
    QVERIFY(shell); // kept underneath, but nothing of it takes the keyboard or is offered to a screen reader
    QVERIFY(!shell->isVisible());
    // Each press moves the focus one step. The inner loop climbs from the focused item through its
    // parents, so a control at any depth inside the shell is caught, not just the shell itself.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(&scene.view, Qt::Key_Tab);
        for (QQuickItem *at = scene.view.activeFocusItem(); at; at = at->parentItem())
            QVERIFY2(at != shell, "the Tab key reached a control of the shell under the page");
    }
    scene.root.app()->router()->pop();
    // Polled, because the shell may come back only after the event loop has run for a while.
    QTRY_VERIFY(shell->isVisible());
    // A page is put above the shell again so that the sign-out below has to remove both layers.
    scene.root.app()->router()->push(QStringLiteral("/route-plan"));
    QVERIFY(scene.shown(QStringLiteral("page:RoutePlannerPage")));

    // An empty snapshot means signed out. No navigation is requested here; the change of the auth
    // state alone must lead to the login page.
    scene.environment.auth.set({});
    QVERIFY(scene.shown(QStringLiteral("page:LoginPage")));
    QVERIFY(!scene.find(QStringLiteral("appShell")));
    QVERIFY(!scene.find(QStringLiteral("page:RoutePlannerPage")));
    scene.grab(QStringLiteral("frame_login"));
}

void TestFrameView::refusedServerIsSaidOnTheLoginPage()
{
    Scene scene;
    scene.environment.server = QStringLiteral("http://192.168.1.10:54380");
    // The two literals join into one string, which has to match the logged message exactly.
    QTest::ignoreMessage(QtWarningMsg, "the \"server\" preference uses plain http to 192.168.1.10, which is not this "
                                       "machine; the built-in backend is used");
    QVERIFY(scene.show());
    scene.run();
    // The refused address does not stop the start: the login page appears as usual, with the
    // notice on it.
    QVERIFY(scene.shown(QStringLiteral("page:LoginPage")));
    QVERIFY(scene.shown(QStringLiteral("serverNotice")));
    QCOMPARE(scene.find(QStringLiteral("serverNotice"))->property("text").toString(),
             QStringLiteral("Η ρύθμιση «server» αγνοήθηκε: το 192.168.1.10 δεν είναι αυτός ο υπολογιστής και το http δεν "
                            "κρυπτογραφεί τη σύνδεση (χρειάζεται https). Συνδέεσαι στον προεπιλεγμένο διακομιστή."));
    scene.grab(QStringLiteral("frame_login_server_notice"));
}

void TestFrameView::settingsRevisionRebuildsAndKeepsTheLocation()
{
    Scene scene;
    scene.environment.storedSession = true;
    QVERIFY(scene.show());
    scene.run();
    BrontavelaApp *app = scene.root.app();
    // Ties the app to the shared settings, so that the update() calls below reach it.
    app->followSettings(AppSettings::instance());
    // A tab with a query and a page above it give the rebuild two things to lose: the location
    // "/alerts" and the tab query "b=42".
    app->router()->go(QStringLiteral("/?b=42"));
    app->router()->push(QStringLiteral("/alerts"));
    // A QPointer turns null when its item is destroyed, which is how the end of the fade is
    // noticed below.
    QPointer<QQuickItem> before = scene.find(QStringLiteral("routedInterface"));
    QVERIFY(before);
    QCOMPARE(scene.find(QStringLiteral("label:/team"))->property("text").toString(),
             QStringLiteral("Ομάδα"));

    AppSettings::instance()->update({.palette = std::nullopt, .light = std::nullopt, .lang = AppLang::en});
    QCoreApplication::processEvents();
    QCOMPARE(app->locale(), QStringLiteral("en"));
    QQuickItem *after = scene.find(QStringLiteral("routedInterface"));
    QVERIFY(after);
    QVERIFY(after != before.data());
    QCOMPARE(app->router()->location(), QStringLiteral("/alerts"));
    QCOMPARE(app->router()->tabQuery(), QStringLiteral("b=42"));
    QVERIFY(scene.shown(QStringLiteral("page:AlertsPage")));
    QCOMPARE(scene.find(QStringLiteral("label:/team"))->property("text").toString(),
             QStringLiteral("Team"));
    // Back to the map tab, so the second rebuild starts from "/?b=42", the location compared after
    // it.
    app->router()->pop();
    QTRY_VERIFY_WITH_TIMEOUT(!before, 2000); // faded out
    scene.grab(QStringLiteral("frame_shell_english"));

    // A theme change: the new interface is there at once, under the old one, which no longer
    // takes input and fades out. On a loaded machine building the new one can outlast the fade,
    // so the old one may be gone by the first look: what it went through is recorded.
    before = scene.find(QStringLiteral("routedInterface"));
    QVERIFY(before);
    // A plain copy of the address, used for comparison and never dereferenced, since the item may
    // already be destroyed by then.
    const QQuickItem *old = before.data();
    // Connected before the update, so the change to disabled is counted even if the old item is
    // gone when the count is read.
    QSignalSpy disabled(before.data(), &QQuickItem::enabledChanged);
    AppSettings::instance()->update({.palette = AppPalette::sunset, .light = true, .lang = AppLang::el});
    QCoreApplication::processEvents();
    after = scene.find(QStringLiteral("routedInterface"));
    QVERIFY(after && after != old);
    QCOMPARE(disabled.count(), 1);
    QVERIFY(!before || !before->isEnabled());
    // Either sign of the fade will do: the item is partly transparent, or it has already been
    // destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!before || before->opacity() < 1.0, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!before, 2000);
    QCOMPARE(app->router()->location(), QStringLiteral("/?b=42"));
    scene.grab(QStringLiteral("frame_shell_light_sunset"));

    // Restores the palette, brightness and language for the case that follows.
    AppSettings::instance()->update({.palette = AppPalette::ocean, .light = false, .lang = AppLang::el});
}

void TestFrameView::externalLinkDialog()
{
    Scene scene;
    scene.environment.storedSession = true;
    QVERIFY(scene.show());
    scene.run();
    auto *opener = scene.view.rootObject()->property("opener").value<ExternalLinkOpener *>();
    QVERIFY(opener);
    RecordingLauncher launcher;
    // From here on links go to the recorder, whose list shows what was launched.
    opener->setLauncher(&launcher);
    QSignalSpy finished(opener, &ExternalLinkOpener::finished);

    // This address is opened without a question: finished comes at once with true as its second
    // argument, and asking() stays false.
    opener->open(QStringLiteral("https://www.google.com/maps/search/?api=1&query=x"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.last().at(1).toBool(), true);
    QVERIFY(!opener->asking());

    // Without its animations the dialog is drawn complete in the grab and closes at once.
    auto *dialogObject = scene.view.rootObject()->findChild<QObject *>(QStringLiteral("externalLinkDialog"));
    QVERIFY(dialogObject);
    QVERIFY(QQmlProperty(dialogObject, QStringLiteral("enter")).write(QVariant::fromValue<QObject *>(nullptr)));
    QVERIFY(QQmlProperty(dialogObject, QStringLiteral("exit")).write(QVariant::fromValue<QObject *>(nullptr)));
    opener->open(QStringLiteral("https://taverna-nikos.gr/menu"));
    QVERIFY(opener->asking());
    auto *dialog = scene.view.rootObject()->findChild<QObject *>(QStringLiteral("externalLinkDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->property("visible").toBool());
    scene.grab(QStringLiteral("frame_external_link"));
    auto *target = dialog->findChild<QQuickItem *>(QStringLiteral("externalLinkTarget"));
    QVERIFY(target);
    QCOMPARE(target->property("text").toString(), QStringLiteral("taverna-nikos.gr"));

    // Closing without the open button declines.
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.last().at(1).toBool(), false);
    // The one entry is the maps link from before; the declined address was not launched.
    QCOMPARE(launcher.opened.size(), 1);

    opener->open(QStringLiteral("https://taverna-nikos.gr/menu"));
    QVERIFY(dialog->property("visible").toBool());
    auto *open = dialog->findChild<QQuickItem *>(QStringLiteral("externalLinkOpen"));
    QVERIFY(open);
    QTest::mouseClick(&scene.view, Qt::LeftButton, {}, open->mapToScene(open->boundingRect().center()).toPoint());
    QCoreApplication::processEvents();
    // One finished signal per open() so far: the maps link, the declined link and this accepted
    // one.
    QCOMPARE(finished.count(), 3);
    QCOMPARE(finished.last().at(1).toBool(), true);
    QCOMPARE(launcher.opened.last(), QUrl(QStringLiteral("https://taverna-nikos.gr/menu")));

    // An address with this scheme is turned down at once: finished reports false and no question
    // is put to the user.
    opener->open(QStringLiteral("javascript:alert(1)"));
    QCOMPARE(finished.count(), 4);
    QCOMPARE(finished.last().at(1).toBool(), false);
    QVERIFY(!opener->asking());
}

QTEST_MAIN(TestFrameView)
#include "tst_frame_view.moc"
