// The real sign-in pages under the real router against a fresh local backend: registration, an
// unconfirmed sign-in, the resend cooldown, a password reset and the second factor, each screen
// grabbed in Greek and English.
#include "quick_find.h"
#include "app_environment.h"
#include "auth_services.h"
#include "backend/backend_client.h"
#include "fake_clock.h"
#include "http_probe.h"
#include "i18n.h"
#include "router.h"
#include "test_backend.h"
#include "totp.h"
#include "widgets_setup.h"

#include <QDir>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Runs the event loop until the condition holds or the guard expires, and returns which it was, so
// a caller can verify the result directly.
template<typename F>
bool spin(F &&done)
{
    // Only a guard against a hung test; each step ends as soon as its answer arrives.
    QDeadlineTimer guard(30000);
    while (!done() && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Processing events by hand can leave deleteLater() objects waiting. Deleting them here keeps
    // a page that was left from being found by a later search.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Asked again, since the deletions may have changed the state.
    return done();
}

} // namespace

// The slots run in the order declared and build on one account: the first registers it, the reset
// changes its password, secondFactor() makes it an administrator with a factor, and the last test
// resets it once more. They share one window and router, so a slot ends signed out at /login for
// the next to start there; only the last does not.
class SignInFlowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void registerConfirmAndEnter();
    void unconfirmedSignInAndCooldown();
    void passwordReset();
    void secondFactor();
    void passwordResetWithSecondFactor();

private:
    QObject *model(const QString &page, const QString &name);
    /** Presses the page's control with the mouse at its centre: a control that something covers fails. */
    void click(const QString &page, const QString &control);
    /** "Ξέχασα τον κωδικό" on the sign-in page, then the mailed code and the new password sent. */
    void requestReset(const QString &email, const QString &newPassword, const QString &grabName = {});
    /** A code of the factor for a time step after the last one used: a code is good only once. */
    QString freshCode(const QString &secret);
    QString m_secret;
    // The newest time step handed out by freshCode(), for all tests together; -1 means none yet.
    qint64 m_lastStep = -1;
    void grabBoth(const QString &name);
    QString lastCode(const QString &email, const QString &kind = {});
    QString lastMailTime(const QString &email);
    // The path alone is not enough: while the router is still evaluating, it may be about to move
    // on from it.
    bool at(const QString &path) { return spin([&] { return m_router->path() == path && !m_router->evaluating(); }); }
    void signOut();
    /** The server holds back a second mail within a minute; the test's minute passes on a fake clock. */
    void allowMail(const QString &email);

    TestBackend m_backend;
    // Time stands still here until a test advances it, so a cooldown read as 60 stays 60 however
    // slow the machine is.
    FakeScheduler m_pageScheduler;
    std::unique_ptr<BackendClient> m_client;
    std::unique_ptr<BackendAuthState> m_auth;
    std::unique_ptr<BackendMfaPolicy> m_policy;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<QQuickView> m_view;
};

void SignInFlowTest::initTestCase()
{
    I18n::setLang(AppLang::el);
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    BackendClient::Config config;
    config.baseUrl = m_backend.baseUrl();
    config.anonKey = QString::fromLatin1(m_backend.anonKey());
    config.autoRefresh = false;
    // Named outright, so the client keeps real time when the shared scheduler is replaced further
    // down.
    config.scheduler = &Scheduler::system();
    m_client = std::make_unique<BackendClient>(config);
    bool ready = false;
    [](BackendClient *c, bool *flag) -> QCoro::Task<void> {
        co_await c->initialize();
        *flag = true;
    }(m_client.get(), &ready);
    QVERIFY(spin([&] { return ready; }));
    // The scene is given only the router, so the client is registered here before the pages are
    // created.
    AuthServices::setClient(m_client.get());
    // Only the pages run on the fake scheduler: their cooldown moves when the test says so.
    Scheduler::setInstance(&m_pageScheduler);
    m_auth = std::make_unique<BackendAuthState>(*m_client);
    m_policy = std::make_unique<BackendMfaPolicy>(*m_client);
    // The router gets plain pointers to the two objects made just before, which therefore must
    // outlive it. It too is given real time.
    m_router = std::make_unique<AppRouter>(m_auth.get(), m_policy.get(),
                                           [](const QString &) { return std::optional<QString>(); },
                                           Scheduler::system());
    // Qt Quick Controls needs its style chosen before the first control is loaded.
    WidgetsSetup::selectStyle();
    m_view = std::make_unique<QQuickView>();
    WidgetsSetup::prepareEngine(m_view->engine());
    // Initial properties take effect only when set before the source, as they are applied while
    // the root object is created.
    m_view->setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(m_router.get())}});
    m_view->setSource(QUrl::fromLocalFile(QStringLiteral(SIGN_IN_SCENE)));
    QVERIFY2(m_view->status() == QQuickView::Ready, qPrintable(m_view->errors().value(0).toString()));
    m_view->show();
    m_router->start();
    // Without a session the router must settle on the sign-in page, where the first test begins.
    QVERIFY(at(QStringLiteral("/login")));
}

// Takes things down from user to used: the view shows the router, the router points to the sign-in
// state and the policy, and those use the client. The shared scheduler and client are unregistered
// after the pages are gone and before the client is.
void SignInFlowTest::cleanupTestCase()
{
    m_view.reset();
    m_router.reset();
    Scheduler::setInstance(nullptr);
    AuthServices::setClient(nullptr);
    m_policy.reset();
    m_auth.reset();
    m_client.reset();
    m_backend.stop();
}

// Finds a page's model by object name, or null when the page is not shown or has no such child.
// The pointer lasts only as long as the page, so tests look it up again after moving to another
// one.
QObject *SignInFlowTest::model(const QString &page, const QString &name)
{
    QQuickItem *item = findItem(m_view->rootObject(), page);
    return item ? item->findChild<QObject *>(name) : nullptr;
}

void SignInFlowTest::click(const QString &page, const QString &control)
{
    // One frame first: the layouts place the control during it, after the last change of state.
    QSignalSpy frame(m_view.get(), &QQuickWindow::frameSwapped);
    // An idle window draws nothing, so a frame is asked for; otherwise the wait could run out with
    // nothing wrong.
    m_view->update();
    QVERIFY(frame.wait(5000));
    QQuickItem *item = findItem(findItem(m_view->rootObject(), page), control);
    QVERIFY2(item, qPrintable(page + u' ' + control));
    QVERIFY2(item->isVisible() && item->isEnabled(), qPrintable(control + QStringLiteral(" cannot be pressed")));
    // The centre is worked out in scene coordinates, which are those of the window the mouse event
    // is sent to.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre.toPoint());
    // Lets events queued by the press run before the caller looks at the result.
    QCoreApplication::processEvents();
}

void SignInFlowTest::requestReset(const QString &email, const QString &newPassword, const QString &grabName)
{
    QObject *login = model(QStringLiteral("page:LoginPage"), QStringLiteral("loginModel"));
    QVERIFY(login);
    login->setProperty("email", email);
    // An earlier test may have mailed this address moments ago, so the server's limit is lifted
    // before the press that leads to a new mail.
    allowMail(email);
    click(QStringLiteral("page:LoginPage"), QStringLiteral("forgotButton"));
    QVERIFY(at(QStringLiteral("/verify-email")));
    QObject *code = model(QStringLiteral("page:EmailCodePage"), QStringLiteral("emailCodeModel"));
    QVERIFY(code);
    QVERIFY(code->property("resetMode").toBool());
    // The cooldown starts at 60 once the mail has been sent, so reading the outbox before this
    // could bring an older code.
    QVERIFY(spin([&] { return code->property("cooldown").toInt() == 60; }));
    if (!grabName.isEmpty())
        grabBoth(grabName);
    code->setProperty("code", lastCode(email));
    // The code and the new password must both be in place before the press, which submits them
    // together.
    code->setProperty("newPassword", newPassword);
    click(QStringLiteral("page:EmailCodePage"), QStringLiteral("verifyButton"));
}

void SignInFlowTest::grabBoth(const QString &name)
{
    // The pictures go to the folder named in the environment, or to the temporary folder when it
    // is not set.
    const QDir dir(qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT", QDir::tempPath()));
    for (const AppLang lang : {AppLang::el, AppLang::en}) {
        I18n::setLang(lang);
        // Lets the texts change to the new language before the window is grabbed.
        QCoreApplication::processEvents();
        QVERIFY(m_view->grabWindow().save(dir.absoluteFilePath(name + u'_' + AppLangs::code(lang) + QStringLiteral(".png"))));
    }
    // The messages compared in the tests are Greek, so the language must be back before the test
    // goes on.
    I18n::setLang(AppLang::el);
}

// Reads the code of a mail from the local backend's outbox with the service key. An empty kind
// sets no particular one, and the result is empty when the answer holds no code.
QString SignInFlowTest::lastCode(const QString &email, const QString &kind)
{
    const HttpAnswer answer = httpRequest("GET", m_backend.baseUrl().resolved(QUrl(
        QStringLiteral("/auth/v1/local/outbox?email=%1&kind=%2").arg(email, kind))), {{"apikey", m_backend.serviceKey()}});
    return answer.json().object().value(QStringLiteral("code")).toString();
}

// Returns the number of mails in the outbox for this address, as text. The address must be given
// in lower case, because only the stored side is lowered.
QString SignInFlowTest::lastMailTime(const QString &email)
{
    return QString::fromUtf8(m_backend.value(QStringLiteral("select count(*) from auth.mail_outbox where lower(email) = '%1'").arg(email)));
}

void SignInFlowTest::allowMail(const QString &email)
{
    // Five minutes back is well past the one-minute limit. This changes only what the server
    // remembers; a cooldown shown on a page still has to be passed through the page scheduler.
    QVERIFY(m_backend.exec(QStringLiteral("update auth.users set confirmation_sent_at = now() - interval '5 minutes', "
                                          "recovery_sent_at = now() - interval '5 minutes' where lower(email) = '%1'").arg(email)));
}

void SignInFlowTest::signOut()
{
    bool done = false;
    [](BackendClient *c, bool *flag) -> QCoro::Task<void> {
        co_await c->auth().signOut();
        *flag = true;
    }(m_client.get(), &done);
    QVERIFY(spin([&] { return done; }));
    // The router moves only after it has noticed that the session ended, so the sign-out call
    // returning is not enough.
    QVERIFY(at(QStringLiteral("/login")));
}

void SignInFlowTest::registerConfirmAndEnter()
{
    grabBoth(QStringLiteral("signin_login"));
    const QString loginPage = QStringLiteral("page:LoginPage");
    QObject *login = model(loginPage, QStringLiteral("loginModel"));
    QVERIFY(login);
    // The language button lies in the page's corner, over the scroll area.
    click(loginPage, QStringLiteral("languageButton"));
    QCOMPARE(I18n::lang(), AppLang::en);
    click(loginPage, QStringLiteral("languageButton"));
    QCOMPARE(I18n::lang(), AppLang::el);
    click(loginPage, QStringLiteral("modeButton"));
    QVERIFY(login->property("registerMode").toBool());
    login->setProperty("fullName", QStringLiteral("Ελένη Παππά"));
    // The spaces around the address are deliberate: the mail is looked up below without them, so
    // they must have been trimmed on the way.
    login->setProperty("email", QStringLiteral(" new.user@example.com "));
    login->setProperty("password", QStringLiteral("correct-horse-battery"));
    QCoreApplication::processEvents();
    grabBoth(QStringLiteral("signin_register"));
    click(loginPage, QStringLiteral("submitButton"));
    QVERIFY(at(QStringLiteral("/verify-email")));

    QObject *code = model(QStringLiteral("page:EmailCodePage"), QStringLiteral("emailCodeModel"));
    QVERIFY(code);
    QVERIFY(spin([&] { return code->property("cooldown").toInt() == 60; }));
    QCOMPARE(code->property("message").toString(), QString()); // the sign-up sent the code
    // Still one mail: after a registration, opening the code page starts the cooldown but sends
    // nothing itself.
    QCOMPARE(lastMailTime(QStringLiteral("new.user@example.com")), QStringLiteral("1"));
    grabBoth(QStringLiteral("signin_code"));

    code->setProperty("code", QStringLiteral("000000"));
    click(QStringLiteral("page:EmailCodePage"), QStringLiteral("verifyButton"));
    QVERIFY(spin([&] { return !code->property("message").toString().isEmpty(); }));
    QCOMPARE(code->property("message").toString(),
             QStringLiteral("Ο κωδικός δεν είναι σωστός ή έχει λήξει. Ζήτησε νέο κωδικό."));
    // The right code must still work after a wrong attempt.
    code->setProperty("code", lastCode(QStringLiteral("new.user@example.com")));
    QMetaObject::invokeMethod(code, "verify");
    QVERIFY(at(QStringLiteral("/")));
    QVERIFY(m_router->shellActive());
    signOut();
}

void SignInFlowTest::unconfirmedSignInAndCooldown()
{
    const QString email = QStringLiteral("late@example.com");
    // Registered elsewhere and never confirmed.
    bool registered = false;
    // Signing up through the client goes round the pages, so none of them knows about the mail
    // already sent.
    [](BackendClient *c, QString e, bool *flag) -> QCoro::Task<void> {
        co_await c->auth().signUp(e, QStringLiteral("late-password-12"));
        *flag = true;
    }(m_client.get(), email, &registered);
    QVERIFY(spin([&] { return registered; }));
    // A registration that waits for confirmation gives no session.
    QVERIFY(!m_client->auth().currentSession());
    // The sign-up has just sent a mail, so without this the server would hold back the one the
    // code page sends on opening.
    allowMail(email);
    QObject *login = model(QStringLiteral("page:LoginPage"), QStringLiteral("loginModel"));
    QVERIFY(login);
    login->setProperty("email", email);
    login->setProperty("password", QStringLiteral("late-password-12"));
    QMetaObject::invokeMethod(login, "submit");
    QVERIFY(at(QStringLiteral("/verify-email")));
    QObject *code = model(QStringLiteral("page:EmailCodePage"), QStringLiteral("emailCodeModel"));
    QVERIFY(code);
    // Sent on opening.
    QVERIFY(spin([&] { return code->property("cooldown").toInt() == 60; }));
    QCOMPARE(code->property("message").toString(), QStringLiteral("Στάλθηκε νέος κωδικός στο email σου."));
    // One mail from the sign-up and one from opening the page.
    QCOMPARE(lastMailTime(email), QStringLiteral("2"));

    QMetaObject::invokeMethod(code, "send"); // inside the cooldown
    QCoreApplication::processEvents();
    QCOMPARE(lastMailTime(email), QStringLiteral("2"));
    allowMail(email);
    // Both limits have to pass: the server's was moved back just before, and these 60 seconds
    // bring the page's count from 60 to 0.
    m_pageScheduler.advance(std::chrono::seconds(60));
    QCOMPARE(code->property("cooldown").toInt(), 0);
    QMetaObject::invokeMethod(code, "send");
    // The mail can be in the outbox before the page has its answer, so the wait also covers busy;
    // the cooldown is read right after.
    QVERIFY(spin([&] { return lastMailTime(email) == u"3" && !code->property("busy").toBool(); }));
    QCOMPARE(code->property("cooldown").toInt(), 60);
    const QString second = lastCode(email);
    QVERIFY(!second.isEmpty());

    code->setProperty("code", second);
    QMetaObject::invokeMethod(code, "verify");
    QVERIFY(at(QStringLiteral("/")));
    signOut();
}

void SignInFlowTest::passwordReset()
{
    const QString email = QStringLiteral("new.user@example.com");
    requestReset(email, QStringLiteral("a-brand-new-password"), QStringLiteral("signin_reset"));
    // A failed check inside requestReset() returns only from that method, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(at(QStringLiteral("/")));
    // The reset must let go of its hold once the new password is saved, as the router has already
    // moved on.
    QVERIFY(!PasswordResetHold::active());
    signOut();

    QObject *login = model(QStringLiteral("page:LoginPage"), QStringLiteral("loginModel"));
    QVERIFY(login);
    login->setProperty("email", email);
    // The password from before the reset must now be refused.
    login->setProperty("password", QStringLiteral("correct-horse-battery"));
    QMetaObject::invokeMethod(login, "submit");
    QVERIFY(spin([&] { return !login->property("errorText").toString().isEmpty(); }));
    QCOMPARE(login->property("errorText").toString(), QStringLiteral("Λάθος email ή κωδικός."));
    grabBoth(QStringLiteral("signin_login_error"));
    login->setProperty("password", QStringLiteral("a-brand-new-password"));
    // After a refusal the page offers a retry, which has to send the password as it is now and not
    // the refused one.
    click(QStringLiteral("page:LoginPage"), QStringLiteral("retryButton"));
    QVERIFY(at(QStringLiteral("/")));
    signOut();
}

void SignInFlowTest::secondFactor()
{
    const QString email = QStringLiteral("new.user@example.com");
    QString error;
    // Only the database row changes; the account becomes an administrator with no factor yet,
    // which is the case the roll-out has to catch.
    QVERIFY2(m_backend.exec(QStringLiteral("insert into public.app_admins (user_id) select id from auth.users where email = '%1'").arg(email), &error),
             qPrintable(error));
    QObject *login = model(QStringLiteral("page:LoginPage"), QStringLiteral("loginModel"));
    QVERIFY(login);
    login->setProperty("email", email);
    login->setProperty("password", QStringLiteral("a-brand-new-password"));
    QMetaObject::invokeMethod(login, "submit");
    // An administrator without a factor: the roll-out asks for one.
    QVERIFY(at(QStringLiteral("/mfa")));
    QObject *mfa = model(QStringLiteral("page:MfaPage"), QStringLiteral("mfaModel"));
    QVERIFY(mfa);
    // An empty factor id means something only after loading; before that it could just be a list
    // not yet fetched.
    QVERIFY(spin([&] { return mfa->property("loaded").toBool(); }));
    QVERIFY(mfa->property("factorId").toString().isEmpty());
    click(QStringLiteral("page:MfaPage"), QStringLiteral("enrollButton"));
    QVERIFY(spin([&] { return !mfa->property("factorId").toString().isEmpty(); }));
    click(QStringLiteral("page:MfaPage"), QStringLiteral("secretButton"));
    const QString secret = mfa->property("secret").toString();
    // Kept for passwordResetWithSecondFactor(), because the secret is not shown again once the
    // factor is verified.
    m_secret = secret;
    QVERIFY(!secret.isEmpty());
    grabBoth(QStringLiteral("signin_mfa_enrol"));
    mfa->setProperty("code", freshCode(secret));
    click(QStringLiteral("page:MfaPage"), QStringLiteral("verifyButton"));
    QVERIFY(at(QStringLiteral("/")));
    // Verifying the first factor must also have recorded the administrator in the roll-out table,
    // with no further step by the user.
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from public.admin_mfa_rollout")), QByteArray("1"));
    signOut();

    // Now with a verified factor at aal1.
    login = model(QStringLiteral("page:LoginPage"), QStringLiteral("loginModel"));
    login->setProperty("email", email);
    login->setProperty("password", QStringLiteral("a-brand-new-password"));
    QMetaObject::invokeMethod(login, "submit");
    QVERIFY(at(QStringLiteral("/mfa")));
    // Signing out removed the earlier page, so the model is looked up anew.
    mfa = model(QStringLiteral("page:MfaPage"), QStringLiteral("mfaModel"));
    QVERIFY(spin([&] { return mfa->property("loaded").toBool(); }));
    QVERIFY(!mfa->property("factorId").toString().isEmpty());
    // The factor exists this time, so the page asks for a code and has no secret to show.
    QVERIFY(!mfa->property("hasSecret").toBool());
    grabBoth(QStringLiteral("signin_mfa_code"));
    mfa->setProperty("code", freshCode(secret));
    QMetaObject::invokeMethod(mfa, "verify");
    QVERIFY(at(QStringLiteral("/")));
    // The password alone gives aal1; the verified code must have raised the session.
    QCOMPARE(m_client->auth().assuranceLevels().current, QStringLiteral("aal2"));
    signOut();
}

// Picks a 30-second step later than the last one used. In step 100 the first call gives 100, and a
// second gives 101, which the backend takes as the next step. A third waits until the clock
// reaches 101 and gives 102.
QString SignInFlowTest::freshCode(const QString &secret)
{
    // The backend takes the steps next to the current one; wait until one of them is unused.
    qint64 step = QDateTime::currentSecsSinceEpoch() / 30;
    while (step + 1 <= m_lastStep) {
        QTest::qWait(500);
        step = QDateTime::currentSecsSinceEpoch() / 30;
    }
    step = std::max(step, m_lastStep + 1);
    m_lastStep = step;
    // The step is turned back into seconds, the start of its period. The secret must be valid
    // base32, as the decoded value is used without a check.
    return gateway::totpCode(*gateway::base32Decode(secret), step * 30);
}

void SignInFlowTest::passwordResetWithSecondFactor()
{
    // The account of the test before, with its verified factor: the code's session is at aal1,
    // where the backend refuses a password change.
    const QString email = QStringLiteral("new.user@example.com");
    // Without the secret from secondFactor() no code can be made, so the test stops here if that
    // one did not get far enough.
    QVERIFY(!m_secret.isEmpty());
    requestReset(email, QStringLiteral("after-the-second-factor"));
    if (QTest::currentTestFailed())
        return;
    // The mailed code signs in, but the account has a factor, so the router leads to the second
    // factor and not to the start page.
    QVERIFY(at(QStringLiteral("/mfa")));
    QVERIFY(!PasswordResetHold::active());

    QObject *mfa = model(QStringLiteral("page:MfaPage"), QStringLiteral("mfaModel"));
    QVERIFY(mfa);
    QVERIFY(spin([&] { return mfa->property("loaded").toBool(); }));
    // The new password was not saved with the mailed code; this page carries it and saves it after
    // the factor is verified.
    QVERIFY(mfa->property("savesPassword").toBool());
    grabBoth(QStringLiteral("signin_mfa_reset"));
    mfa->setProperty("code", freshCode(m_secret));
    click(QStringLiteral("page:MfaPage"), QStringLiteral("verifyButton"));
    // Saving is a second request after the code is accepted, so its own flag is waited for.
    QVERIFY(spin([&] { return mfa->property("passwordSaved").toBool(); }));
    QCOMPARE(mfa->property("errorText").toString(), QString());
    grabBoth(QStringLiteral("signin_mfa_reset_saved"));
    // The page stays open to show that the password was saved, and the user leaves it by this
    // button.
    click(QStringLiteral("page:MfaPage"), QStringLiteral("continueButton"));
    QVERIFY(at(QStringLiteral("/")));
    signOut();

    // The new password signs in; the old one no longer does.
    QObject *login = model(QStringLiteral("page:LoginPage"), QStringLiteral("loginModel"));
    login->setProperty("email", email);
    login->setProperty("password", QStringLiteral("a-brand-new-password"));
    click(QStringLiteral("page:LoginPage"), QStringLiteral("submitButton"));
    QVERIFY(spin([&] { return !login->property("errorText").toString().isEmpty(); }));
    QCOMPARE(login->property("errorText").toString(), QStringLiteral("Λάθος email ή κωδικός."));
    login->setProperty("password", QStringLiteral("after-the-second-factor"));
    click(QStringLiteral("page:LoginPage"), QStringLiteral("retryButton"));
    // The right password leads to the second factor and not to the start page, which is enough to
    // show that it was accepted.
    QVERIFY(at(QStringLiteral("/mfa")));
}

QTEST_MAIN(SignInFlowTest)
#include "tst_sign_in_flow.moc"
