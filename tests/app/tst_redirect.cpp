// The sign-in redirect as one table, and the registration-code test it relies on.
#include "email_verification.h"
#include "jwt.h"
#include "redirect.h"

#include <QJsonDocument>
#include <QTest>

// Checks two pure decisions by table: whether an access token still owes a registration code, and
// where a navigation is sent. The _data() functions hold rows of short words and flags, and the
// test function of the same name turns each row into real input, makes one call and compares the
// result. The rows for decide() also fix the order of the rules, since many of them meet the
// conditions of several rules at once. A last case sends an EmailCodeRequest through its QVariant
// form and back.
class TestRedirect : public QObject
{
    Q_OBJECT
private slots:
    void needsCode_data();
    void needsCode();
    void decide_data();
    void decide();
    void extraRoundTrip();
};

void TestRedirect::needsCode_data()
{
    QTest::addColumn<bool>("hasSession");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("expected");

    // Without a session there is nobody to ask for a code, so the answer is false; the token
    // column is ignored in this row.
    QTest::newRow("no session") << false << QString() << false;
    QTest::newRow("authenticated") << true << TestJwt::withRole(QStringLiteral("authenticated")) << false;
    QTest::newRow("anon role") << true << TestJwt::withRole(QStringLiteral("anon")) << true;
    QTest::newRow("no role") << true << TestJwt::withRole(QString()) << true;
    // The role is compared with case, so "Authenticated" does not count as "authenticated".
    QTest::newRow("role differs in case") << true << TestJwt::withRole(QStringLiteral("Authenticated")) << true;
    QTest::newRow("two parts") << true << QStringLiteral("abc.def") << true;
    // A good token with ".x" appended has four parts. The role inside is right, yet the token is
    // not accepted as one.
    QTest::newRow("four parts") << true << TestJwt::withRole(QStringLiteral("authenticated")) + QStringLiteral(".x") << true;
    // The character @ is outside the base64url alphabet, so the middle part cannot be decoded.
    QTest::newRow("middle not base64url") << true << QStringLiteral("a.@@@.c") << true;
    QTest::newRow("middle not json") << true << TestJwt::withPayload("role=authenticated") << true;
    // The payload parses, but a list has no role field to read.
    QTest::newRow("json but a list") << true << TestJwt::withPayload(R"(["authenticated"])") << true;
    // A session with an empty token is not the same as no session: here a code is owed.
    QTest::newRow("empty token") << true << QString() << true;
}

void TestRedirect::needsCode()
{
    QFETCH(bool, hasSession);
    QFETCH(QString, token);
    QFETCH(bool, expected);
    // Keeps the two empty cases apart: std::nullopt for no session, an optional holding an empty
    // string for the "empty token" row.
    const std::optional<QString> accessToken = hasSession ? std::optional(token) : std::nullopt;
    QCOMPARE(needsRegistrationEmailCode(accessToken), expected);
}

namespace {
// The two differ in the role alone, and that is what separates a finished sign-in from a pending
// registration in decide().
const QString signedInToken = TestJwt::withRole(QStringLiteral("authenticated"));
const QString pendingToken = TestJwt::withRole(QStringLiteral("anon"));
} // namespace

// Each row is one navigation, written in the words that decide() translates. When adding a row,
// keep to the words listed beside the columns: an unknown one matches no branch there and quietly
// leaves a default in place.
void TestRedirect::decide_data()
{
    QTest::addColumn<QString>("user");    // "out", "in", "pending" (registration code owed), "resetting" (new password being saved)
    QTest::addColumn<QString>("factor");  // "none", "aal1" (verified factor, session at aal1), "aal2"
    QTest::addColumn<QString>("policy");  // "-", "required", "not", "text", "notobject", "failed"
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("request");    // an EmailCodeRequest as the extra
    QTest::addColumn<bool>("restoreDone");
    QTest::addColumn<QString>("lastView");
    QTest::addColumn<QString>("expected"); // empty: proceed
    QTest::addColumn<bool>("marks");

    // Pending registration code wins over everything.
    QTest::newRow("pending at /") << "pending" << "none" << "-" << "/" << false << true << "" << "/verify-email" << false;
    // A second factor is waiting too, yet the code screen comes first.
    QTest::newRow("pending at /mfa") << "pending" << "aal1" << "-" << "/mfa" << false << true << "" << "/verify-email" << false;
    QTest::newRow("pending at /login") << "pending" << "none" << "-" << "/login" << false << false << "" << "/verify-email" << false;
    // Already at the code screen, so it proceeds; a redirect here would lead to itself.
    QTest::newRow("pending stays at code") << "pending" << "none" << "-" << "/verify-email" << false << false << "" << "" << false;

    // Signed out.
    QTest::newRow("out at /") << "out" << "none" << "-" << "/" << false << false << "/?v=map" << "/login" << false;
    QTest::newRow("out at /today") << "out" << "none" << "-" << "/today" << false << false << "" << "/login" << false;
    QTest::newRow("out at /mfa") << "out" << "none" << "-" << "/mfa" << false << true << "" << "/login" << false;
    QTest::newRow("out at /login") << "out" << "none" << "-" << "/login" << false << false << "" << "" << false;
    QTest::newRow("out code without request") << "out" << "none" << "-" << "/verify-email" << false << false << "" << "/login" << false;
    // Compare the row above: with a request as the extra, a signed-out user may stay on the code
    // screen.
    QTest::newRow("out code with request") << "out" << "none" << "-" << "/verify-email" << true << false << "" << "" << false;
    // The request opens the code screen and nothing else; at "/" it makes no difference.
    QTest::newRow("out request elsewhere") << "out" << "none" << "-" << "/" << true << false << "" << "/login" << false;

    // Second factor.
    QTest::newRow("factor aal1 policy not") << "in" << "aal1" << "not" << "/" << false << true << "" << "/mfa" << false;
    // A verified factor that this session has not used leads to /mfa even when the policy could
    // not be read.
    QTest::newRow("factor aal1 policy failed") << "in" << "aal1" << "failed" << "/team" << false << true << "" << "/mfa" << false;
    QTest::newRow("factor aal1 at /mfa") << "in" << "aal1" << "failed" << "/mfa" << false << true << "" << "" << false;
    // Goes straight to /mfa, not to "/" first as "in at /login" does.
    QTest::newRow("factor aal1 at /login") << "in" << "aal1" << "not" << "/login" << false << true << "" << "/mfa" << false;
    // Reaching aal2 does not by itself move the user away from /mfa.
    QTest::newRow("factor aal2 at /mfa") << "in" << "aal2" << "required" << "/mfa" << false << true << "" << "" << false;
    QTest::newRow("factor aal2 at /") << "in" << "aal2" << "required" << "/" << false << true << "" << "" << false;
    // No factor exists, so here it is the policy alone that sends the user to /mfa.
    QTest::newRow("no factor required") << "in" << "none" << "required" << "/stats" << false << true << "" << "/mfa" << false;
    // The answer holds the text "true" and not the boolean, so it does not count as required.
    QTest::newRow("no factor required text") << "in" << "none" << "text" << "/stats" << false << true << "" << "" << false;
    QTest::newRow("no factor not object") << "in" << "none" << "notobject" << "/stats" << false << true << "" << "" << false;
    // With no factor, a failed policy call lets the user through; with one, as in "factor aal1
    // policy failed", it does not.
    QTest::newRow("no factor failed") << "in" << "none" << "failed" << "/stats" << false << true << "" << "" << false;

    // Signed in away from the sign-in screens.
    QTest::newRow("in at /login") << "in" << "none" << "not" << "/login" << false << true << "" << "/" << false;
    QTest::newRow("in at code") << "in" << "none" << "not" << "/verify-email" << true << true << "" << "/" << false;
    // A view is stored, but restoreDone is already true, so it is not used.
    QTest::newRow("in at /") << "in" << "none" << "not" << "/" << false << true << "/?v=list" << "" << false;

    // A password reset keeps the code screen until the new password is saved, second factor or not.
    QTest::newRow("resetting stays at code") << "resetting" << "none" << "not" << "/verify-email" << true << true << "" << "" << false;
    // The same factor and policy would lead to /mfa from another screen, as the next row shows for
    // "/".
    QTest::newRow("resetting with factor stays") << "resetting" << "aal1" << "failed" << "/verify-email" << true << true << "" << "" << false;
    QTest::newRow("resetting elsewhere: factor first") << "resetting" << "aal1" << "not" << "/" << false << true << "" << "/mfa" << false;
    QTest::newRow("resetting at /login") << "resetting" << "none" << "not" << "/login" << false << true << "" << "/" << false;

    // Restoring the last map view, once.
    QTest::newRow("restore at /") << "in" << "none" << "not" << "/" << false << false << "/?v=list&c=1" << "/?v=list&c=1" << true;
    // The location already has a query, which wins over the stored view. The restore still counts
    // as done, so it will not happen later.
    QTest::newRow("restore with query") << "in" << "none" << "not" << "/?b=42" << false << false << "/?v=list" << "" << true;
    QTest::newRow("restore at a tab") << "in" << "none" << "not" << "/today" << false << false << "/?v=list" << "" << true;
    // The stored view equals the target, so there is nowhere to go, but the restore is marked all
    // the same.
    QTest::newRow("restore of / alone") << "in" << "none" << "not" << "/" << false << false << "/" << "" << true;
    QTest::newRow("restore not a map location") << "in" << "none" << "not" << "/" << false << false << "/today" << "" << true;
    QTest::newRow("restore without view") << "in" << "none" << "not" << "/" << false << false << "" << "" << true;
    // The redirect to "/" does not use up the restore, which is left for the evaluation of "/"
    // that follows.
    QTest::newRow("restore after login redirect") << "in" << "none" << "not" << "/login" << false << false << "/?v=list" << "/" << false;
    // Likewise unmarked: the stored view waits until the second factor is dealt with.
    QTest::newRow("restore waits for factor") << "in" << "aal1" << "not" << "/" << false << false << "/?v=list" << "/mfa" << false;
}

// Builds a RedirectInput from the words of the row. A signed-out row keeps the default auth
// fields, and the policy "-" matches no branch and so leaves input.policy untouched.
void TestRedirect::decide()
{
    QFETCH(QString, user);
    QFETCH(QString, factor);
    QFETCH(QString, policy);
    QFETCH(QString, target);
    QFETCH(bool, request);
    QFETCH(bool, restoreDone);
    QFETCH(QString, lastView);
    QFETCH(QString, expected);
    QFETCH(bool, marks);

    RedirectInput input;
    input.target = QUrl(target);
    if (request)
        input.extra = EmailCodeRequest{QStringLiteral("a@b.gr"), OtpType::Signup, false, false}.toExtra();
    input.auth.signedIn = user != u"out";
    if (input.auth.signedIn) {
        input.auth.accessToken = user == u"pending" ? pendingToken : signedInToken;
        input.auth.userId = QStringLiteral("user-1");
        input.auth.currentLevel = factor == u"aal2" ? QStringLiteral("aal2") : QStringLiteral("aal1");
        // The pair of levels expresses the factor column: "none" gives aal1 and aal1, "aal1" gives
        // aal1 and aal2, "aal2" gives aal2 and aal2. A next level above the current one means a
        // factor is waiting.
        input.auth.nextLevel = factor == u"none" ? QStringLiteral("aal1") : QStringLiteral("aal2");
        input.auth.passwordResetPending = user == u"resetting";
    }
    // The policy matters for a completed sign-in, with or without a reset in progress; signed-out
    // and pending users are settled without it.
    QCOMPARE(Redirect::needsPolicy(input.auth), user == u"in" || user == u"resetting");
    if (policy == u"required")
        input.policy = PolicyAnswer::answer(QJsonDocument::fromJson(R"({"required":true})").object());
    else if (policy == u"not")
        input.policy = PolicyAnswer::answer(QJsonDocument::fromJson(R"({"required":false,"admin":true})").object());
    else if (policy == u"text")
        input.policy = PolicyAnswer::answer(QJsonDocument::fromJson(R"({"required":"true"})").object());
    else if (policy == u"notobject")
        input.policy = PolicyAnswer::answer(QJsonValue(true));
    else if (policy == u"failed")
        input.policy = PolicyAnswer::failure();
    input.restoreDone = restoreDone;
    QStringList asked;
    // Notes each user id it is asked for. It captures locals by reference, which is fine because
    // decide() is called within their scope.
    input.lastViewLocation = [&](const QString &userId) -> std::optional<QString> {
        asked << userId;
        if (lastView.isEmpty())
            return std::nullopt;
        return lastView;
    };

    const RedirectDecision decision = Redirect::decide(input);
    // Proceeding is an empty optional, which value_or() turns into the empty string used by the
    // table.
    QCOMPARE(decision.location.value_or(QString()), expected);
    QCOMPARE(decision.markRestored, marks);
    // The stored view is read only for the restore itself, and only for the signed-in user.
    for (const QString &userId : std::as_const(asked))
        QCOMPARE(userId, QStringLiteral("user-1"));
}

void TestRedirect::extraRoundTrip()
{
    // Two optional fields are left unset, to show that they come back unset and are not replaced
    // by defaults on the way.
    const EmailCodeRequest request{QStringLiteral("x@y.gr"), std::nullopt, std::nullopt, true};
    const auto back = EmailCodeRequest::fromExtra(request.toExtra());
    QVERIFY(back);
    QCOMPARE(*back, request);
    // No type was given, so effectiveType() falls back to Email, while the stored field stays
    // empty as the comparison above requires.
    QCOMPARE(back->effectiveType(), OtpType::Email);
    QVERIFY(back->effectiveSendOnOpen());
    // A bare address is not taken for a request, and neither is an empty QVariant; both give an
    // empty result.
    QVERIFY(!EmailCodeRequest::fromExtra(QVariant(QStringLiteral("x@y.gr"))));
    QVERIFY(!EmailCodeRequest::fromExtra(QVariant()));
}

QTEST_GUILESS_MAIN(TestRedirect)
#include "tst_redirect.moc"
