// The sign-in screens' rules over a scripted backend: what each input sends and what line it shows.
#include "app_settings.h"
#include "auth_services.h"
#include "email_code_page.h"
#include "email_verification.h"
#include "fake_auth_backend.h"
#include "fake_clock.h"
#include "i18n.h"
#include "login_page.h"
#include "memory_preference_store.h"
#include "mfa_page.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

/** Stands in for the router: records where the pages go. */
class FakeRouter : public QObject
{
    Q_OBJECT
public:
    // went and extras grow together: extras[i] is what was passed with went[i].
    QStringList went;
    QList<QVariant> extras;
    // Must stay invokable: the models know nothing of this class beyond QObject, so they can reach
    // go() only by name through the meta-object.
    Q_INVOKABLE void go(const QString &location, const QVariant &extra)
    {
        went << location;
        extras << extra;
    }
};

namespace {
// Expected texts are compared letter by letter and are Greek, which holds only because init() sets
// that language before each test.
const QString sessionSentence = QStringLiteral("Η σύνδεση λογαριασμού δεν ολοκληρώθηκε ή έληξε. Έλεγξε τα στοιχεία σου και συνδέσου ξανά.");
const QString networkSentence = QStringLiteral("Δεν ήταν δυνατή η επικοινωνία με τον διακομιστή. Έλεγξε τη σύνδεση και τη διεύθυνση διακομιστή. Μπορεί να μην είναι διαθέσιμος προσωρινά.");
const QString wrongCode = QStringLiteral("Ο κωδικός δεν είναι σωστός ή έχει λήξει. Ζήτησε νέο κωδικό.");
const QString passwordRule = QStringLiteral("Ο κωδικός πρέπει να έχει τουλάχιστον 12 χαρακτήρες.");

// nullopt leaves the key out, while an empty array keeps it with nothing inside. The sign-up rows
// depend on telling an empty list from one with an entry.
AuthUser userWithIdentities(std::optional<QJsonArray> identities)
{
    QJsonObject json{{QStringLiteral("id"), QStringLiteral("u1")}};
    if (identities)
        json.insert(QStringLiteral("identities"), *identities);
    return {json};
}
} // namespace

class AuthPagesTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and every data row. The language is global, so
    // a test that stops halfway through a switch to English can't spoil the next one.
    void init() { I18n::setLang(AppLang::el); }

    // Qt Test pairs slots by name: X_data fills a table and X then runs once per row. Renaming one
    // without the other breaks the pair.
    void translate_data();
    void translate();
    void loginSubmit_data();
    void loginSubmit();
    void loginRetryReadsFieldsAgain();
    void loginBusyIgnoresSecondPress();
    void forgotPassword_data();
    void forgotPassword();
    void languageSwitchWhileBusy();

    void codeStart_data();
    void codeStart();
    void cooldownCountsDown();
    void codeVerify_data();
    void codeVerify();
    void resetHoldsUntilPasswordSaved();
    void resetWithSecondFactorSavesAfterIt();
    void serverNoticeShownOnce();
    void cancelSignsOutOnlyWithSession();

    void mfaLoad_data();
    void mfaLoad();
    void mfaEnrollAndSecret();
    void mfaVerify_data();
    void mfaVerify();
};

void AuthPagesTest::translate_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("credentials") << "Invalid login credentials" << "Λάθος email ή κωδικός.";
    QTest::newRow("registered") << "User already registered"
                                << "Υπάρχει ήδη λογαριασμός με αυτό το email. Συνδέσου ή πάτησε «Ξέχασα τον κωδικό».";
    QTest::newRow("unconfirmed") << "Email not confirmed" << "Το email δεν έχει επιβεβαιωθεί ακόμα.";
    // This message ends with a full stop, while the weak password row of loginSubmit has none;
    // both must give the same sentence, so the match can't hang on the final stop.
    QTest::newRow("weak password") << "Password should be at least 12 characters." << passwordRule;
    // Matching is case-sensitive: a lower-case "i" is enough to fall through to the general
    // sentence.
    QTest::newRow("case differs") << "invalid login credentials" << sessionSentence;
    QTest::newRow("anything else, never the server's text") << "Signups not allowed" << sessionSentence;
}

void AuthPagesTest::translate()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(LoginPageModel::translate(message), shown);
}

void AuthPagesTest::loginSubmit_data()
{
    QTest::addColumn<bool>("registerMode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<int>("answer"); // sign-up: 0 session, 1 user with no identities, 2 user with one
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("wentTo");
    QTest::addColumn<bool>("registerModeAfter");

    const QString mail = QStringLiteral("a@b.gr");
    QTest::newRow("sign-in ok: the router moves on") << false << "" << std::exception_ptr() << 0
        << "signIn a@b.gr [ pw  ]" << "" << "" << false;
    QTest::newRow("sign-in wrong password") << false << "" << authFailure("Invalid login credentials") << 0
        << "signIn a@b.gr [ pw  ]" << "Λάθος email ή κωδικός." << "" << false;
    // This refusal isn't shown as an error: the model opens the code page instead, so errorText
    // stays empty although the call failed.
    QTest::newRow("sign-in unconfirmed: code page, no error") << false << "" << authFailure("Email not confirmed") << 0
        << "signIn a@b.gr [ pw  ]" << "" << "/verify-email" << false;
    // The status decides here: "boom" is no known message, yet 503 gives the server sentence and
    // not the general one from translate().
    QTest::newRow("sign-in server down") << false << "" << authFailure("boom", 503) << 0
        << "signIn a@b.gr [ pw  ]" << "Ο διακομιστής δεν μπορεί να ολοκληρώσει το αίτημα τώρα. Δοκίμασε ξανά αργότερα." << "" << false;
    QTest::newRow("sign-in network") << false << "" << std::make_exception_ptr(NetworkError("refused")) << 0
        << "signIn a@b.gr [ pw  ]" << networkSentence << "" << false;
    // The name is trimmed too: "  Ελένη  " is sent as "Ελένη".
    QTest::newRow("register with session") << true << "  Ελένη  " << std::exception_ptr() << 0
        << "signUp a@b.gr [ pw  ] {\"full_name\":\"Ελένη\"}" << "" << "" << true;
    // Three blanks trim to nothing, so the key is left out and the data is {}. The answer has a
    // user with an identity but no session, which leads to the code page.
    QTest::newRow("register blank name: no full_name") << true << "   " << std::exception_ptr() << 2
        << "signUp a@b.gr [ pw  ] {}" << "" << "/verify-email" << true;
    // The backend reports no failure for an address that already has an account; the empty
    // identities list is the only sign. The model then shows the error and turns the form back to
    // sign-in, hence the final false.
    QTest::newRow("register known address") << true << "" << std::exception_ptr() << 1
        << "signUp a@b.gr [ pw  ] {}"
        << "Υπάρχει ήδη λογαριασμός με αυτό το email. Συνδέσου ή πάτησε «Ξέχασα τον κωδικό»." << "" << false;
    // A failed sign-up, unlike a known address, keeps the form in register mode so the user can
    // correct the password.
    QTest::newRow("register weak password") << true << "" << authFailure("Password should be at least 12 characters", 422) << 0
        << "signUp a@b.gr [ pw  ] {}" << passwordRule << "" << true;
}

void AuthPagesTest::loginSubmit()
{
    QFETCH(bool, registerMode);
    QFETCH(QString, name);
    QFETCH(std::exception_ptr, failure);
    QFETCH(int, answer);
    QFETCH(QString, call);
    QFETCH(QString, errorText);
    QFETCH(QString, wentTo);
    QFETCH(bool, registerModeAfter);

    FakeAuthBackend backend;
    FakeRouter router;
    if (failure)
        backend.failures.insert(registerMode ? QStringLiteral("signUp") : QStringLiteral("signIn"), failure);
    // Only signUp() reads this answer; in the sign-in rows the 0 has no effect.
    if (answer == 0)
        backend.signUpAnswer.session = AuthSession{};
    else if (answer == 1)
        backend.signUpAnswer.user = userWithIdentities(QJsonArray());
    else
        backend.signUpAnswer.user = userWithIdentities(QJsonArray{QJsonObject{}});

    LoginPageModel model;
    model.setBackend(&backend);
    model.setRouter(&router);
    if (registerMode)
        model.toggleMode();
    model.setProperty("email", QStringLiteral("  a@b.gr \n"));
    model.setProperty("password", QStringLiteral(" pw  "));
    model.setProperty("fullName", name);
    // With no gate set the backend never suspends, so the whole exchange is over when submit()
    // returns and the checks need no event loop.
    model.submit();

    QCOMPARE(backend.calls, QStringList{call});
    QCOMPARE(model.errorText(), errorText);
    QCOMPARE(model.busy(), false);
    // Retry needs both a failed call and a visible error. The unconfirmed row has a failure but no
    // error, the known address row an error but no failure; neither offers a retry.
    QCOMPARE(model.canRetry(), failure && !errorText.isEmpty());
    QCOMPARE(model.registerMode(), registerModeAfter);
    QCOMPARE(router.went, wentTo.isEmpty() ? QStringList() : QStringList{wentTo});
    if (!wentTo.isEmpty()) {
        // value(0) gives an invalid QVariant when nothing was recorded, where indexing would run
        // past the end of the list.
        const auto request = EmailCodeRequest::fromExtra(router.extras.value(0));
        QVERIFY(request);
        // After a sign-up the code was just sent; after a refused sign-in the page sends one.
        QCOMPARE(*request, (EmailCodeRequest{QStringLiteral("a@b.gr"), OtpType::Signup, !registerMode, false}));
    }
}

void AuthPagesTest::loginRetryReadsFieldsAgain()
{
    FakeAuthBackend backend;
    // The failure is used up by the first submit, so the retry below succeeds.
    backend.failures.insert(QStringLiteral("signIn"), authFailure("Invalid login credentials"));
    LoginPageModel model;
    model.setBackend(&backend);
    model.setProperty("email", QStringLiteral("a@b.gr"));
    model.setProperty("password", QStringLiteral("old"));
    model.submit();
    QVERIFY(model.canRetry());
    model.setProperty("password", QStringLiteral("new"));
    // retry() must not replay the first values: the second recorded line has to carry "new", typed
    // after the failure.
    model.retry();
    QCOMPARE(backend.calls, (QStringList{"signIn a@b.gr [old]", "signIn a@b.gr [new]"}));
    QVERIFY(!model.canRetry());
    QVERIFY(model.errorText().isEmpty());
}

void AuthPagesTest::loginBusyIgnoresSecondPress()
{
    FakeAuthBackend backend;
    // The closed gate holds the Google sign-in in flight, so the presses below arrive while the
    // model is busy.
    backend.gate = std::make_shared<Latch>();
    LoginPageModel model;
    model.setBackend(&backend);
    model.signInWithGoogle();
    QVERIFY(model.busy());
    // No email or password is set here; an accepted press would still be seen as a "signIn" line
    // in calls.
    model.submit();
    model.signInWithGoogle();
    model.toggleMode();
    QVERIFY(!model.registerMode());
    backend.gate->open();
    // Gives the waiting sign-in a turn of the event loop to finish. The single "google" line
    // afterwards shows that the other presses were dropped, not queued for later.
    QCoreApplication::processEvents();
    QCOMPARE(backend.calls, QStringList{"google"});
    QVERIFY(!model.busy());
}

void AuthPagesTest::forgotPassword_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("goes");
    QTest::newRow("no @") << " anna.example.gr " << false;
    QTest::newRow("empty") << "" << false;
    // Only the presence of an @ is checked: "  @ " passes and is handed on trimmed, as "@".
    // Judging the address is left to the server.
    QTest::newRow("anything with @") << "  @ " << true;
}

void AuthPagesTest::forgotPassword()
{
    QFETCH(QString, email);
    QFETCH(bool, goes);
    FakeAuthBackend backend;
    FakeRouter router;
    LoginPageModel model;
    model.setBackend(&backend);
    model.setRouter(&router);
    model.setProperty("email", email);
    model.forgotPassword();
    // The login page sends nothing itself in either case; the request passed to the code page
    // makes that page send the code.
    QVERIFY(backend.calls.isEmpty());
    if (!goes) {
        QCOMPARE(model.errorText(), QStringLiteral("Γράψε πρώτα το email σου."));
        QVERIFY(router.went.isEmpty());
        return;
    }
    QCOMPARE(router.went, QStringList{"/verify-email"});
    // The two true flags ask the code page to send a code on start and to treat the visit as a
    // password reset.
    QCOMPARE(*EmailCodeRequest::fromExtra(router.extras[0]),
             (EmailCodeRequest{email.trimmed(), OtpType::Email, true, true}));
}

void AuthPagesTest::languageSwitchWhileBusy()
{
    auto store = std::make_shared<MemoryPreferenceStore>();
    // While this scope lives, the saved language goes to the memory store, where the check below
    // can read it.
    ScopedPreferenceStore scope(store);
    FakeAuthBackend backend;
    backend.gate = std::make_shared<Latch>();
    LoginPageModel model;
    model.setBackend(&backend);
    model.signInWithGoogle();
    QVERIFY(model.busy());
    // Unlike submit() and toggleMode(), the language switch works during a running call. Greek is
    // the starting language, so the first switch gives English.
    model.switchLanguage();
    QCOMPARE(store->values.value(QStringLiteral("lang")).toString(), QStringLiteral("en"));
    QCOMPARE(AppSettings::instance()->lang(), AppLang::en);
    QVERIFY(I18n::isEnglish());
    // Switching back matters beyond this test, because AppSettings is one instance shared by the
    // whole run.
    model.switchLanguage();
    QCOMPARE(AppSettings::instance()->lang(), AppLang::el);
    // The held sign-in still refers to the backend on this stack, so it is let through to its end
    // before the locals are destroyed.
    backend.gate->open();
    QCoreApplication::processEvents();
}

void AuthPagesTest::codeStart_data()
{
    QTest::addColumn<QVariant>("extra");
    QTest::addColumn<bool>("session");
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("cooldown");
    QTest::addColumn<QString>("message");

    const QString sent = QStringLiteral("Στάλθηκε νέος κωδικός στο email σου.");
    QTest::newRow("no request, signed in: sign-in code to the session's address")
        << QVariant() << true << std::exception_ptr() << QStringList{"otp me@b.gr"} << 60 << sent;
    // Signed out, sessionEmail() is empty even though the backend holds an address, so there is no
    // one to write to: no call, no cooldown, no message.
    QTest::newRow("no request, signed out: nothing to send")
        << QVariant() << false << std::exception_ptr() << QStringList{} << 0 << "";
    // The code type picks the call: Signup goes through "resend", Email through "otp". The third
    // field, true here, asks for a send on start.
    QTest::newRow("refused sign-in: resend the signup code")
        << EmailCodeRequest{"a@b.gr", OtpType::Signup, true, false}.toExtra() << false << std::exception_ptr()
        << QStringList{"resend a@b.gr"} << 60 << sent;
    // The sign-up has just sent a code, so nothing goes out now, but the 60 seconds run all the
    // same. No message appears, as this page sent nothing.
    QTest::newRow("just signed up: cooldown, no send")
        << EmailCodeRequest{"a@b.gr", OtpType::Signup, false, false}.toExtra() << false << std::exception_ptr()
        << QStringList{} << 60 << "";
    QTest::newRow("reset: sign-in code")
        << EmailCodeRequest{"a@b.gr", OtpType::Email, true, true}.toExtra() << false << std::exception_ptr()
        << QStringList{"otp a@b.gr"} << 60 << sent;
    // Both flags are missing here and the code is still sent, so an absent send flag counts as
    // yes. Status 429 has its own sentence, and the cooldown stays at 0 as after the other
    // failures.
    QTest::newRow("too many requests")
        << EmailCodeRequest{"a@b.gr", OtpType::Email, std::nullopt, std::nullopt}.toExtra() << false
        << authFailure("rate", 429) << QStringList{"otp a@b.gr"} << 0
        << "Περίμενε λίγο πριν ζητήσεις νέο κωδικό.";
    // The refusal is answered with the wrong code sentence; the server's own text is not shown.
    QTest::newRow("unknown address")
        << EmailCodeRequest{"a@b.gr", OtpType::Email, true, true}.toExtra() << false
        << authFailure("Signups not allowed for otp", 422) << QStringList{"otp a@b.gr"} << 0 << wrongCode;
    // The cooldown starts only after a successful send, so after this failure it is 0 and the user
    // can press again at once.
    QTest::newRow("network: button stays usable")
        << EmailCodeRequest{"a@b.gr", OtpType::Signup, true, false}.toExtra() << false
        << std::make_exception_ptr(NetworkError("down")) << QStringList{"resend a@b.gr"} << 0 << networkSentence;
}

void AuthPagesTest::codeStart()
{
    QFETCH(QVariant, extra);
    QFETCH(bool, session);
    QFETCH(std::exception_ptr, failure);
    QFETCH(QStringList, calls);
    QFETCH(int, cooldown);
    QFETCH(QString, message);
    FakeAuthBackend backend;
    backend.session = session;
    backend.email = QStringLiteral("me@b.gr");
    if (failure) {
        // Queued under both names because the row decides which call is made; the entry that isn't
        // used has no effect.
        backend.failures.insert(QStringLiteral("otp"), failure);
        backend.failures.insert(QStringLiteral("resend"), failure);
    }
    FakeScheduler scheduler;
    EmailCodePageModel model;
    model.setBackend(&backend);
    model.setScheduler(&scheduler);
    model.setRequest(extra);
    model.start();
    QCOMPARE(backend.calls, calls);
    // Nobody advances the scheduler in this test, so this is the starting value of the countdown
    // and not one read partway.
    QCOMPARE(model.cooldown(), cooldown);
    QCOMPARE(model.message(), message);
}

void AuthPagesTest::cooldownCountsDown()
{
    FakeAuthBackend backend;
    FakeScheduler scheduler;
    EmailCodePageModel model;
    model.setBackend(&backend);
    model.setScheduler(&scheduler);
    // The false send flag means that start() only starts the countdown, which leaves calls empty
    // for the checks that follow.
    model.setRequest(EmailCodeRequest{"a@b.gr", OtpType::Signup, false, false}.toExtra());
    model.start();
    QCOMPARE(model.cooldown(), 60);
    model.send(); // inside the cooldown: nothing goes out
    QVERIFY(backend.calls.isEmpty());
    // Time moves only through advance(), so the steps are exact: 60 - 59 = 1, and one more second
    // gives 0.
    scheduler.advance(std::chrono::seconds(59));
    QCOMPARE(model.cooldown(), 1);
    scheduler.advance(std::chrono::seconds(1));
    QCOMPARE(model.cooldown(), 0);
    // The countdown must stop by itself at zero; a tick that kept rescheduling would still be
    // pending here.
    QCOMPARE(scheduler.pending(), 0);
    // With the cooldown over, the same call goes through, as a resend because the request is of
    // type Signup. It also starts a new 60 seconds, so ten seconds later 50 are left.
    model.send();
    QCOMPARE(backend.calls, QStringList{"resend a@b.gr"});
    QCOMPARE(model.cooldown(), 60);
    scheduler.advance(std::chrono::seconds(10));
    QCOMPARE(model.cooldown(), 50);
}

void AuthPagesTest::codeVerify_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("password");
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("wentTo");

    // The last word of the verify line comes from the request's type: "signup" here, "email" in
    // the reset rows. After a registration the page doesn't navigate itself, so wentTo is empty.
    QTest::newRow("trimmed code, registration: router moves on") << false << " 123456 " << "" << std::exception_ptr()
        << QStringList{"verify a@b.gr 123456 signup"} << "" << QStringList{};
    // A code that isn't six digits after trimming is refused before any call, so calls stays
    // empty.
    QTest::newRow("five digits") << false << "12345" << "" << std::exception_ptr() << QStringList{}
        << "Γράψε τον εξαψήφιο κωδικό." << QStringList{};
    QTest::newRow("letters") << false << "12a456" << "" << std::exception_ptr() << QStringList{}
        << "Γράψε τον εξαψήφιο κωδικό." << QStringList{};
    QTest::newRow("wrong code") << false << "123456" << "" << authFailure("Token has expired or is invalid", 403)
        << QStringList{"verify a@b.gr 123456 signup"} << wrongCode << QStringList{};
    // The password length is checked before the code is sent. A short password therefore doesn't
    // use up the code, which works only once.
    QTest::newRow("reset, 11 characters refused locally") << true << "123456" << "12345678901" << std::exception_ptr()
        << QStringList{} << passwordRule << QStringList{};
    // The blanks count and are kept: ten digits plus one blank at each end make 12. Trimming would
    // leave 10 and turn this row into a refusal.
    QTest::newRow("reset, 12 characters as typed, then home") << true << "123456" << " 2345678901 " << std::exception_ptr()
        << QStringList{"verify a@b.gr 123456 email", "password [ 2345678901 ]"} << "" << QStringList{"/"};
    // The length is fine, but the server refuses the password as weak. The error's kind leads to
    // the same rule sentence, and the page doesn't go home, although the code was accepted.
    QTest::newRow("reset, update refused: stays") << true << "123456" << "abcdefghijkl"
        << std::make_exception_ptr(AuthError(AuthError::Kind::WeakPassword, "Password is known to be weak", 422))
        << QStringList{"verify a@b.gr 123456 email", "password [abcdefghijkl]"} << passwordRule << QStringList{};
}

void AuthPagesTest::codeVerify()
{
    QFETCH(bool, reset);
    QFETCH(QString, code);
    QFETCH(QString, password);
    QFETCH(std::exception_ptr, failure);
    QFETCH(QStringList, calls);
    QFETCH(QString, message);
    QFETCH(QStringList, wentTo);
    FakeAuthBackend backend;
    FakeRouter router;
    // Picks the call that is to fail. Only a reset row expecting the password rule fails at the
    // save; the wrong code row fails at the verify. The 11 character row also meets the condition
    // but has no failure to queue.
    if (failure)
        backend.failures.insert(reset && message == passwordRule ? QStringLiteral("password") : QStringLiteral("verify"), failure);
    FakeScheduler scheduler;
    EmailCodePageModel model;
    model.setBackend(&backend);
    model.setRouter(&router);
    model.setScheduler(&scheduler);
    model.setRequest(reset ? EmailCodeRequest{"a@b.gr", OtpType::Email, false, true}.toExtra()
                           : EmailCodeRequest{"a@b.gr", OtpType::Signup, false, false}.toExtra());
    model.setProperty("code", code);
    model.setProperty("newPassword", password);
    model.verify();
    QCOMPARE(backend.calls, calls);
    QCOMPARE(model.message(), message);
    QCOMPARE(router.went, wentTo);
    QVERIFY(!model.busy());
}

void AuthPagesTest::resetHoldsUntilPasswordSaved()
{
    FakeAuthBackend backend;
    FakeRouter router;
    FakeScheduler scheduler;
    backend.failures.insert(QStringLiteral("password"), std::make_exception_ptr(NetworkError("down")));
    // Holds the code check in flight, so that the state during it can be looked at.
    backend.gate = std::make_shared<Latch>();
    // On the heap, so that the test can destroy the page at a chosen moment near the end.
    auto model = std::make_unique<EmailCodePageModel>();
    model->setBackend(&backend);
    model->setRouter(&router);
    model->setScheduler(&scheduler);
    model->setRequest(EmailCodeRequest{"a@b.gr", OtpType::Email, false, true}.toExtra());
    model->setProperty("code", QStringLiteral("123456"));
    model->setProperty("newPassword", QStringLiteral("first-password"));
    // The hold is shared by the whole process, so this also checks that no earlier test left it
    // up.
    QVERIFY(!PasswordResetHold::active());
    model->verify();
    // The code check is under way: the session it brings must not take the page away.
    QVERIFY(PasswordResetHold::active());
    // The gate stays open from here on, so later steps pass without waiting. The code check
    // succeeds, then the save meets the queued network failure.
    backend.gate->open();
    QCoreApplication::processEvents();
    QCOMPARE(model->message(), networkSentence);
    // The session exists now but the old password is still in force. Dropping the hold here would
    // let the router leave before the new one is saved.
    QVERIFY(PasswordResetHold::active());
    QVERIFY(router.went.isEmpty());

    // Trying again only saves the password: the code was used up.
    model->setProperty("newPassword", QStringLiteral("second-password"));
    model->verify();
    QCOMPARE(backend.calls, (QStringList{"verify a@b.gr 123456 email", "password [first-password]",
                                         "password [second-password]"}));
    // Only the successful save ends the hold, and the page then goes home itself.
    QVERIFY(!PasswordResetHold::active());
    QCOMPARE(router.went, QStringList{"/"});

    // A page that goes away never leaves the hold up.
    backend.failures.insert(QStringLiteral("password"), std::make_exception_ptr(NetworkError("down")));
    model->setProperty("code", QStringLiteral("654321"));
    // The save fails again, which leaves the hold up with no call running. Destroying the model is
    // then the only thing that can release it.
    model->verify();
    QVERIFY(PasswordResetHold::active());
    model.reset();
    QVERIFY(!PasswordResetHold::active());
}

void AuthPagesTest::resetWithSecondFactorSavesAfterIt()
{
    FakeAuthBackend backend;
    FakeRouter router;
    FakeScheduler scheduler;
    backend.factors = {{"f1", "totp", "verified", "b"}};
    // Status 401 alone could pass for an expired session; the error code insufficient_aal says
    // that the session only lacks its second factor.
    backend.failures.insert(QStringLiteral("password"),
                            std::make_exception_ptr(AuthError(AuthError::Kind::Api, "AAL2 session is required", 401,
                                                              QStringLiteral("insufficient_aal"))));
    EmailCodePageModel code;
    code.setBackend(&backend);
    code.setRouter(&router);
    code.setScheduler(&scheduler);
    code.setRequest(EmailCodeRequest{"a@b.gr", OtpType::Email, false, true}.toExtra());
    code.setProperty("code", QStringLiteral("123456"));
    code.setProperty("newPassword", QStringLiteral("the-new-password"));
    code.verify();
    // Refused at aal1: not "session expired", no second refused save; on to the second factor.
    QCOMPARE(code.message(), QString());
    // The hold has to drop here, or the router could not show the second-factor page. The password
    // isn't lost: it moves to owed(), which is where the next page finds it.
    QVERIFY(!PasswordResetHold::active());
    QCOMPARE(PasswordResetHold::owed(), std::optional<QString>(QStringLiteral("the-new-password")));
    QCOMPARE(router.went, QStringList{"/"});

    MfaPageModel mfa;
    mfa.setBackend(&backend);
    mfa.setRouter(&router);
    // load() finds the verified factor f1, and savesPassword() reports the password that the code
    // page left behind.
    mfa.load();
    QVERIFY(mfa.savesPassword());
    // The save after the code fails once: the code is not asked for again.
    backend.failures.insert(QStringLiteral("password"), std::make_exception_ptr(NetworkError("down")));
    // Drops the calls made so far, so the list compared below holds only what the two presses of
    // verify send.
    backend.calls.clear();
    mfa.setProperty("code", QStringLiteral("111111"));
    mfa.verify();
    QCOMPARE(mfa.errorText(), QStringLiteral("Ο νέος κωδικός πρόσβασης δεν αποθηκεύτηκε. Πάτησε ξανά «Επαλήθευση» για νέα προσπάθεια."));
    QVERIFY(!mfa.passwordSaved());
    // The first press ran the code check, the policy call and the failed save. The second goes
    // straight to the save, adding one line, since a one-time code can't be used twice.
    mfa.verify();
    QCOMPARE(backend.calls, (QStringList{"mfa f1 111111", "rpc mfa_policy", "password [the-new-password]",
                                         "password [the-new-password]"}));
    QVERIFY(mfa.passwordSaved());
    // The password is kept in shared state only until the save succeeds; left there, it would be
    // saved again on a later visit.
    QVERIFY(!PasswordResetHold::owed());
    QCOMPARE(router.went, QStringList{"/"}); // the page stays to confirm
    // The page goes on only when the user confirms, which adds the second "/".
    mfa.proceed();
    QCOMPARE(router.went, (QStringList{"/", "/"}));

    // Signing out on the second-factor page gives the reset up.
    PasswordResetHold::owe(QStringLiteral("dropped-password"));
    MfaPageModel other;
    other.setBackend(&backend);
    other.signOut();
    QVERIFY(!PasswordResetHold::owed());
}

void AuthPagesTest::serverNoticeShownOnce()
{
    // The text and its arguments are stored apart, with {0} still in place, so the notice can be
    // translated when it is shown. trf() then fills in "ftp".
    ServerNotice::set(QStringLiteral("Η ρύθμιση «server» αγνοήθηκε: χρησιμοποιείται μόνο https, όχι {0}. Συνδέεσαι στον προεπιλεγμένο διακομιστή."),
                      {QStringLiteral("ftp")});
    LoginPageModel first;
    QCOMPARE(I18n::trf(first.serverNotice(), first.serverNoticeArgs()),
             QStringLiteral("Η ρύθμιση «server» αγνοήθηκε: χρησιμοποιείται μόνο https, όχι ftp. Συνδέεσαι στον προεπιλεγμένο διακομιστή."));
    // The notice is shared, not owned by a page. The first model has used it up, so a second login
    // page in the same run shows nothing.
    LoginPageModel second;
    QCOMPARE(second.serverNotice(), QString());
}

void AuthPagesTest::cancelSignsOutOnlyWithSession()
{
    // New objects for each pass keep the recorded calls and routes of the two cases apart. Both
    // end at /login; only the one with a session also signs out.
    for (const bool session : {false, true}) {
        FakeAuthBackend backend;
        backend.session = session;
        FakeRouter router;
        EmailCodePageModel model;
        model.setBackend(&backend);
        model.setRouter(&router);
        model.cancel();
        QCOMPARE(backend.calls, session ? QStringList{"signOut"} : QStringList{});
        QCOMPARE(router.went, QStringList{"/login"});
    }
}

void AuthPagesTest::mfaLoad_data()
{
    QTest::addColumn<QList<AuthFactor>>("factors");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("factorId");
    QTest::addColumn<bool>("loaded");
    // The unverified factor comes first on purpose: taking the first totp entry would give f0.
    // Type and status must both match, which picks f1.
    QTest::newRow("verified totp") << QList<AuthFactor>{{"f0", "totp", "unverified", "a"}, {"f1", "totp", "verified", "b"}}
                                   << false << "f1" << true;
    QTest::newRow("only unverified: enrol again") << QList<AuthFactor>{{"f0", "totp", "unverified", "a"}} << false << "" << true;
    QTest::newRow("verified phone is no totp") << QList<AuthFactor>{{"p", "phone", "verified", "a"}} << false << "" << true;
    // Here too the factor id is empty, as in the two rows above, but loaded is false. Only the two
    // together tell "no factor, enrol" from "not known, try again".
    QTest::newRow("listing fails") << QList<AuthFactor>{} << true << "" << false;
}

void AuthPagesTest::mfaLoad()
{
    QFETCH(QList<AuthFactor>, factors);
    QFETCH(bool, fails);
    QFETCH(QString, factorId);
    QFETCH(bool, loaded);
    FakeAuthBackend backend;
    backend.factors = factors;
    if (fails)
        backend.failures.insert(QStringLiteral("factors"), std::make_exception_ptr(NetworkError("down")));
    MfaPageModel model;
    model.setBackend(&backend);
    model.load();
    QCOMPARE(model.factorId(), factorId);
    QCOMPARE(model.loaded(), loaded);
    QVERIFY(!model.hasSecret());
    QCOMPARE(model.errorText(), fails ? QStringLiteral("Δεν φορτώθηκαν οι ρυθμίσεις 2FA. Δοκιμάστε ξανά.") : QString());
}

void AuthPagesTest::mfaEnrollAndSecret()
{
    FakeAuthBackend backend;
    // The clock stands still until advanced, and its milliseconds end up in the factor's name, so
    // the names below can be compared exactly.
    FakeClock clock(QDateTime::fromMSecsSinceEpoch(1765843200123, Qt::UTC));
    MfaPageModel model;
    model.setBackend(&backend);
    model.setClock(&clock);
    model.load();
    backend.failures.insert(QStringLiteral("enroll"), std::make_exception_ptr(NetworkError("down")));
    model.enroll();
    QCOMPARE(model.errorText(), QStringLiteral("Δεν ενεργοποιήθηκε το 2FA. Δοκιμάστε ξανά."));
    QVERIFY(model.factorId().isEmpty());
    // Five milliseconds turn ...123 into ...128, so the second attempt asks for a different name
    // than the failed one did.
    clock.advance(std::chrono::milliseconds(5));
    model.enroll();
    // mid(1) skips the "factors" line that load() recorded.
    QCOMPARE(backend.calls.mid(1), (QStringList{"enroll Zelqor Brontavela|Brontavela 1765843200123",
                                               "enroll Zelqor Brontavela|Brontavela 1765843200128"}));
    QCOMPARE(model.factorId(), QStringLiteral("new-factor"));
    // hasSecret() says that a secret exists, while secret() returns it only while it is being
    // shown; the two toggles below check both directions.
    QVERIFY(model.hasSecret());
    QVERIFY(model.secret().isEmpty()); // hidden until asked for
    model.toggleSecret();
    QCOMPARE(model.secret(), QStringLiteral("SECRETBASE32"));
    model.toggleSecret();
    QVERIFY(model.secret().isEmpty());
}

void AuthPagesTest::mfaVerify_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QJsonValue>("policy");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("home");

    const QJsonObject pending{{"admin", true}, {"rollout_pending", true}};
    const QString clockSentence;
    // A short code is dropped without a call and without an error text.
    QTest::newRow("five digits: nothing") << "12345" << QJsonValue() << "" << QStringList{} << false;
    QTest::newRow("plain user") << "123456" << QJsonValue(QJsonObject{{"required", false}}) << ""
        << QStringList{"mfa f1 123456", "rpc mfa_policy"} << true;
    // A null policy is treated like that of a plain user: the page goes home and no activation is
    // asked for.
    QTest::newRow("policy not a map") << "123456" << QJsonValue() << ""
        << QStringList{"mfa f1 123456", "rpc mfa_policy"} << true;
    // Activation is a third call, made only when both admin and rollout_pending are true, and
    // always after the code was accepted.
    QTest::newRow("admin with roll-out pending") << "123456" << QJsonValue(pending) << ""
        << QStringList{"mfa f1 123456", "rpc mfa_policy", "rpc activate_admin_mfa"} << true;
    // The text "true" is not the JSON boolean, so it must not trigger the activation.
    QTest::newRow("roll-out pending as text") << "123456" << QJsonValue(QJsonObject{{"admin", true}, {"rollout_pending", "true"}}) << ""
        << QStringList{"mfa f1 123456", "rpc mfa_policy"} << true;
    // A refused code stops the chain at once: without a verified second factor neither rpc is
    // sent.
    QTest::newRow("wrong code") << "123456" << QJsonValue() << "mfa" << QStringList{"mfa f1 123456"} << false;
    // The code was accepted, but the failed activation still keeps the page from going home, and
    // it shows the same sentence as a wrong code.
    QTest::newRow("activation fails") << "123456" << QJsonValue(pending) << "activate_admin_mfa"
        << QStringList{"mfa f1 123456", "rpc mfa_policy", "rpc activate_admin_mfa"} << false;
}

void AuthPagesTest::mfaVerify()
{
    QFETCH(QString, code);
    QFETCH(QJsonValue, policy);
    QFETCH(QString, failing);
    QFETCH(QStringList, calls);
    QFETCH(bool, home);
    FakeAuthBackend backend;
    FakeRouter router;
    backend.factors = {{"f1", "totp", "verified", "b"}};
    backend.policy = policy;
    // The row names the operation directly. This works for an rpc as well, because the backend
    // uses the called name as its key.
    if (!failing.isEmpty())
        backend.failures.insert(failing, authFailure("Invalid TOTP code entered", 422));
    MfaPageModel model;
    model.setBackend(&backend);
    model.setRouter(&router);
    model.load();
    // Removes the "factors" line of load(), so each row lists only what verify() sends.
    backend.calls.clear();
    model.setProperty("code", code);
    model.verify();
    QCOMPARE(backend.calls, calls);
    QCOMPARE(router.went, home ? QStringList{"/"} : QStringList{});
    QCOMPARE(model.errorText(), !failing.isEmpty()
        ? QStringLiteral("Ο κωδικός δεν επαληθεύτηκε. Ελέγξτε την ώρα της συσκευής και δοκιμάστε νέο κωδικό.") : QString());
    // Checked for every row: a failure must release the page as well, or the user could not try
    // another code.
    QVERIFY(!model.busy());
}

// Creates the application object that processEvents() needs above. The .moc include has to stay
// after it, because the classes with Q_OBJECT are declared in this source and not in a header.
QTEST_MAIN(AuthPagesTest)
#include "tst_auth_pages.moc"
