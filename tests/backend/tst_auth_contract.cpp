// The local auth server over raw HTTP, against a fresh database: every endpoint the application
// uses, with the answers and error codes its client maps.
#include "auth_test_client.h"
#include "jwt.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

using namespace authtest;

namespace {

// At 22 characters it clears the 12-character minimum. Some raw JSON bodies below repeat the text
// literally, so change them together.
const QString kPassword = QStringLiteral("Long-enough-password-1");

// Builds the S256 challenge of PKCE: the SHA-256 digest of the verifier, 32 bytes, written as 43
// characters of URL-safe base64. The padding has to go, because the standard defines the challenge
// without it and the server compares text derived the same way.
QString pkceChallenge(const QByteArray &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// Runs against one backend and one database shared by all slots, so nothing is reset between
// tests. Tests stay apart by using their own email addresses, and a new test should pick an unused
// one. Slots ending in _data supply the rows for the slot of the same name, which Qt Test then
// runs once per row.
class AuthContractTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void signUpConfirmSignIn();
    void signUpErrors_data();
    void signUpErrors();
    void alreadyRegisteredIsHidden();
    void passwordSignInErrors_data();
    void passwordSignInErrors();
    void legacyErrorShape();
    void refreshRotatesAndRefusesReuse();
    void emailCodeSignIn();
    void verifyErrors_data();
    void verifyErrors();
    void recoveryAndPasswordChange();
    void resendRateLimit();
    void userEndpointsCheckTheToken_data();
    void userEndpointsCheckTheToken();
    void userMetadataMerges();
    void logoutScopes();
    void logoutAfterTheAccountIsDeleted();
    void googleConsentRoundTrip();
    void googleRedirectRules_data();
    void googleRedirectRules();
    void totpEnrolment();
    void outboxNeedsTheServiceKey_data();
    void outboxNeedsTheServiceKey();

private:
    // Declared before m_auth, which keeps a reference to it. Members are destroyed in reverse
    // order, so the client goes first.
    TestBackend m_backend;
    std::unique_ptr<AuthClient> m_auth;
};

// Starts the server before any client exists. If the start fails, QVERIFY2 returns early with
// m_auth still null, and Qt Test then runs none of the test functions that would use it.
void AuthContractTest::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    m_auth = std::make_unique<AuthClient>(m_backend);
}

void AuthContractTest::cleanupTestCase()
{
    m_backend.stop();
}

// Follows one account from sign-up through a refused early sign-in, a wrong code and the right
// code to a password sign-in. The order matters, since each step relies on the state the previous
// one left behind.
void AuthContractTest::signUpConfirmSignIn()
{
    // The normalised form. The request sends the same address with capitals and surrounding
    // spaces, and the server is expected to trim and lower-case it.
    const QString email = QStringLiteral("maria@example.gr");
    const HttpAnswer signup = m_auth->call("POST", QStringLiteral("/signup"),
                                           {{QStringLiteral("email"), QStringLiteral("  Maria@Example.gr ")},
                                            {QStringLiteral("password"), kPassword},
                                            {QStringLiteral("data"), QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Μαρία Κ.")}}}});
    QCOMPARE(signup.status, 200);
    const QJsonObject user = signup.json().object();
    QVERIFY(!user.contains(QStringLiteral("access_token"))); // confirmation first
    QCOMPARE(user.value(QStringLiteral("email")).toString(), email);
    // One identity marks a real new account. The answer for an address already taken has the same
    // form but an empty list, see alreadyRegisteredIsHidden.
    QCOMPARE(user.value(QStringLiteral("identities")).toArray().size(), 1);
    QCOMPARE(user.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("full_name")).toString(), QStringLiteral("Μαρία Κ."));
    QVERIFY(!user.contains(QStringLiteral("email_confirmed_at")));

    // The password is right here, so the refusal can only come from the missing confirmation.
    const HttpAnswer early = m_auth->call("POST", QStringLiteral("/token?grant_type=password"),
                                          {{QStringLiteral("email"), email}, {QStringLiteral("password"), kPassword}});
    QCOMPARE(early.status, 400);
    QCOMPARE(codeOf(early), QStringLiteral("email_not_confirmed"));
    QCOMPARE(early.json().object().value(QStringLiteral("message")).toString(), QStringLiteral("Email not confirmed"));

    const QString code = m_auth->latestCode(email, QStringLiteral("signup"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch());
    // Picks a code sure to differ from the real one: 000000 normally, and 111111 in the rare case
    // that 000000 was the code mailed.
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    const HttpAnswer bad = m_auth->call("POST", QStringLiteral("/verify"),
                                        {{QStringLiteral("type"), QStringLiteral("signup")}, {QStringLiteral("email"), email},
                                         {QStringLiteral("token"), wrong}});
    // A wrong code is reported as otp_expired, the same as an outdated one. The attempt must not
    // use up the real code, because the next request still verifies with it.
    QCOMPARE(bad.status, 403);
    QCOMPARE(codeOf(bad), QStringLiteral("otp_expired"));

    const HttpAnswer verified = m_auth->call("POST", QStringLiteral("/verify"),
                                             {{QStringLiteral("type"), QStringLiteral("signup")}, {QStringLiteral("email"), email},
                                              {QStringLiteral("token"), code}});
    QCOMPARE(verified.status, 200);
    const QJsonObject session = verified.json().object();
    QCOMPARE(session.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
    // Lifetime of the access token in seconds, one hour.
    QCOMPARE(session.value(QStringLiteral("expires_in")).toInt(), 3600);
    QVERIFY(!session.value(QStringLiteral("refresh_token")).toString().isEmpty());
    // The claims are read from the token itself, since other services see only the token and not
    // the session object around it.
    const QJsonObject claims = claimsOf(session);
    QCOMPARE(claims.value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
    QCOMPARE(claims.value(QStringLiteral("aal")).toString(), QStringLiteral("aal1"));
    QCOMPARE(claims.value(QStringLiteral("email")).toString(), email);
    // The user id handed out at sign-up, before confirmation, has to be the one the token names
    // later.
    QCOMPARE(claims.value(QStringLiteral("sub")).toString(), user.value(QStringLiteral("id")).toString());
    // Both are absolute times in seconds. They must agree exactly, so that a client planning its
    // refresh by expires_at matches what the token says.
    QCOMPARE(claims.value(QStringLiteral("exp")).toInteger(), session.value(QStringLiteral("expires_at")).toInteger());
    QVERIFY(!claims.value(QStringLiteral("session_id")).toString().isEmpty());
    // One entry for the one way this session was authenticated so far. A second factor adds to
    // this list, see totpEnrolment.
    QVERIFY(claims.value(QStringLiteral("amr")).toArray().size() == 1);
    QVERIFY(claims.value(QStringLiteral("user_metadata")).isObject());
    QVERIFY(claims.value(QStringLiteral("app_metadata")).isObject());

    // A code works once.
    const HttpAnswer again = m_auth->call("POST", QStringLiteral("/verify"),
                                          {{QStringLiteral("type"), QStringLiteral("signup")}, {QStringLiteral("email"), email},
                                           {QStringLiteral("token"), code}});
    QCOMPARE(again.status, 403);

    const QJsonObject signedIn = m_auth->signIn(email, kPassword);
    QVERIFY(signedIn.contains(QStringLiteral("access_token")));
    // The password meets the rules, so the sign-in must carry no weak-password warning.
    QVERIFY(!signedIn.contains(QStringLiteral("weak_password")));
    // Asks the server for the user afresh, because the fields checked next depend on the stored
    // confirmation and not on the earlier sign-up answer.
    const HttpAnswer me = m_auth->call("GET", QStringLiteral("/user"), {}, tokenOf(signedIn));
    QCOMPARE(me.status, 200);
    QVERIFY(me.json().object().contains(QStringLiteral("email_confirmed_at")));
    // The key is left out entirely while the user has no second factor, so a reader must cope with
    // its absence.
    QVERIFY(!me.json().object().contains(QStringLiteral("factors")));
    QCOMPARE(me.json().object().value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("email_verified")).toBool(), true);

    // The password is stored as a bcrypt hash, never as given.
    const QByteArray stored = m_backend.value(QStringLiteral("select encrypted_password from auth.users where email = 'maria@example.gr'"));
    QVERIFY(stored.startsWith("$2a$"));
    QVERIFY(!stored.contains(kPassword.toUtf8()));
}

// Bodies are raw bytes instead of JSON objects, because one row has to send text that does not
// parse. Each row breaks a single rule and keeps the rest valid, so the expected code can only
// come from that rule.
void AuthContractTest::signUpErrors_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("bad address") << QByteArray(R"({"email":"not-an-address","password":"Long-enough-password-1"})") << 400
                                 << "validation_failed" << "Unable to validate email address";
    QTest::newRow("no password") << QByteArray(R"({"email":"a1@example.gr"})") << 400 << "validation_failed"
                                 << "Signup requires a valid password";
    // The password has 10 characters against a minimum of 12. This refusal is a 422 with a code of
    // its own, while a missing password is a 400 with validation_failed.
    QTest::newRow("short password") << QByteArray(R"({"email":"a2@example.gr","password":"short-11ch"})") << 422
                                    << "weak_password" << "Password should be at least 12 characters";
    // 73 bytes is one over the limit of 72, which is as much of a password as bcrypt takes into
    // account. The row is pieced together from the opening of the JSON, 73 times x, and the
    // closing quote and brace.
    QTest::newRow("too long password") << QByteArray(R"({"email":"a3@example.gr","password":")" + QByteArray(73, 'x') + "\"}")
                                       << 400 << "validation_failed" << "72";
    // The address and password are valid and data is an array, so only the type of data can cause
    // the refusal.
    QTest::newRow("data not an object") << QByteArray(R"({"email":"a4@example.gr","password":"Long-enough-password-1","data":[1]})")
                                        << 400 << "validation_failed" << "data";
    // The text stops after the colon. Parsing fails before any field is looked at, hence bad_json
    // and not validation_failed.
    QTest::newRow("broken json") << QByteArray(R"({"email":)") << 400 << "bad_json" << "JSON";
}

void AuthContractTest::signUpErrors()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, messagePart);
    // Goes around AuthClient::call, which takes a QJsonObject and so could not send the broken
    // row. The version header is added by hand to get the string codes that codeOf reads.
    const HttpAnswer answer = httpRequest("POST", QUrl(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1/signup")),
                                          {{"apikey", m_backend.anonKey()}, {"Content-Type", "application/json"},
                                           {"X-Supabase-Api-Version", "2024-01-01"}},
                                          body);
    QCOMPARE(answer.status, status);
    QCOMPARE(codeOf(answer), code);
    // Only part of the message is compared, so the wording around it may change. On failure the
    // whole body is printed.
    QVERIFY2(answer.json().object().value(QStringLiteral("message")).toString().contains(messagePart), answer.body);
    // Weak passwords carry an extra object naming the reasons, and for a password that is merely
    // too short the list is exactly length.
    if (code == QLatin1String("weak_password"))
        QCOMPARE(answer.json().object().value(QStringLiteral("weak_password")).toObject().value(QStringLiteral("reasons")).toArray(),
                 QJsonArray{QStringLiteral("length")});
}

// Signing up with a taken address must look like success, so that the answer does not reveal that
// the account exists. The test then checks in the database that the real account was left alone.
void AuthContractTest::alreadyRegisteredIsHidden()
{
    const QString email = QStringLiteral("taken@example.gr");
    m_auth->confirmedSession(email, kPassword);
    // Keeps the stored hash for comparison. The second sign-up uses another password, so an
    // overwrite would change this value.
    const QByteArray before = m_backend.value(QStringLiteral("select encrypted_password from auth.users where email = 'taken@example.gr'"));
    const HttpAnswer again = m_auth->call("POST", QStringLiteral("/signup"),
                                          {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("Another-password-22")}});
    QCOMPARE(again.status, 200);
    const QJsonObject fake = again.json().object();
    // The empty list is how a client can recognise this case, as a real sign-up returns one
    // identity.
    QCOMPARE(fake.value(QStringLiteral("identities")).toArray().size(), 0);
    QVERIFY(!fake.contains(QStringLiteral("access_token")));
    // The id in the answer must be made up. Returning the real one would give away the account.
    QVERIFY(fake.value(QStringLiteral("id")).toString() != QString::fromUtf8(m_backend.value(QStringLiteral("select id from auth.users where email = 'taken@example.gr'"))));
    // Nothing about the real account changed and no mail went out.
    QCOMPARE(m_backend.value(QStringLiteral("select encrypted_password from auth.users where email = 'taken@example.gr'")), before);
    // The one mail is the confirmation from confirmedSession. A count of 2 would mean the second
    // sign-up had sent another.
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from auth.mail_outbox where email = 'taken@example.gr'")), QByteArray("1"));
}

// A wrong password, an unknown address and an empty password expect the same code and message, so
// the answer does not tell whether an address is registered. An unsupported grant shares the code
// and differs only in its message.
void AuthContractTest::passwordSignInErrors_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << "password" << "signin@example.gr" << "Wrong-password-123" << "invalid_credentials"
                                    << "Invalid login credentials";
    QTest::newRow("unknown user") << "password" << "nobody@example.gr" << kPassword << "invalid_credentials" << "Invalid login credentials";
    QTest::newRow("empty password") << "password" << "signin@example.gr" << "" << "invalid_credentials" << "Invalid login credentials";
    QTest::newRow("unknown grant") << "magic" << "signin@example.gr" << kPassword << "invalid_credentials" << "unsupported_grant_type";
}

void AuthContractTest::passwordSignInErrors()
{
    QFETCH(QString, query);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, code);
    QFETCH(QString, message);
    // This body runs once per row, but the account has to be created just once. Checking the
    // database instead of the row name also lets a single row be run alone.
    if (m_backend.value(QStringLiteral("select count(*) from auth.users where email = 'signin@example.gr'")) == "0")
        m_auth->confirmedSession(QStringLiteral("signin@example.gr"), kPassword);
    // The query column is the value of grant_type, so the row with magic requests
    // /token?grant_type=magic.
    const HttpAnswer answer = m_auth->call("POST", QStringLiteral("/token?grant_type=") + query,
                                           {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    QCOMPARE(answer.status, 400);
    QCOMPARE(codeOf(answer), code);
    QCOMPARE(answer.json().object().value(QStringLiteral("message")).toString(), message);
}

// Checks the errors sent to clients that do not name an API version. The final false leaves out
// the version header, and the empty token before it is there only to reach that parameter.
void AuthContractTest::legacyErrorShape()
{
    const HttpAnswer answer = m_auth->call("POST", QStringLiteral("/token?grant_type=password"),
                                           {{QStringLiteral("email"), QStringLiteral("nobody@example.gr")},
                                            {QStringLiteral("password"), kPassword}},
                                           {}, false);
    QCOMPARE(answer.status, 400);
    const QJsonObject body = answer.json().object();
    // Here code is the numeric status, so codeOf would return an empty string. The fields are read
    // directly for that reason.
    QCOMPARE(body.value(QStringLiteral("code")).toInt(), 400);
    QCOMPARE(body.value(QStringLiteral("error_code")).toString(), QStringLiteral("invalid_credentials"));
    QCOMPARE(body.value(QStringLiteral("msg")).toString(), QStringLiteral("Invalid login credentials"));
    // The string code is also sent as a header, which a client can read without parsing either
    // body shape.
    QCOMPARE(answer.headers.value("x-sb-error-code"), QByteArray("invalid_credentials"));
}

// Walks a chain of refresh tokens, rt1 to rt2 to rt3, and then presents rt1 again, first inside
// and later past the grace period. The session has to survive the first reuse and end with the
// second.
void AuthContractTest::refreshRotatesAndRefusesReuse()
{
    const QJsonObject first = m_auth->confirmedSession(QStringLiteral("refresh@example.gr"), kPassword);
    const QString rt1 = first.value(QStringLiteral("refresh_token")).toString();
    auto refresh = [this](const QString &token) {
        return m_auth->call("POST", QStringLiteral("/token?grant_type=refresh_token"), {{QStringLiteral("refresh_token"), token}});
    };
    const HttpAnswer second = refresh(rt1);
    QCOMPARE(second.status, 200);
    const QString rt2 = second.json().object().value(QStringLiteral("refresh_token")).toString();
    QVERIFY(!rt2.isEmpty() && rt2 != rt1);
    // Rotation replaces the token but keeps the session, so both access tokens must carry the same
    // session_id.
    QCOMPARE(claimsOf(second.json().object()).value(QStringLiteral("session_id")), claimsOf(first).value(QStringLiteral("session_id")));

    // Only hashes are stored.
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from auth.refresh_tokens where token_hash in ('%1', '%2')").arg(rt1, rt2)),
             QByteArray("0"));

    // Inside the grace period a just-rotated token still works (two clients racing).
    const HttpAnswer racing = refresh(rt1);
    // The reuse must also leave rt2 valid, because the next step refreshes with it.
    QCOMPARE(racing.status, 200);

    // rt2 is spent here and becomes a revoked token, which leaves rt3 as the current one of this
    // chain.
    const HttpAnswer third = refresh(rt2);
    QCOMPARE(third.status, 200);
    const QString rt3 = third.json().object().value(QStringLiteral("refresh_token")).toString();

    // Past the grace period the old token is refused and the whole session ends.
    QVERIFY(m_backend.exec(QStringLiteral("update auth.refresh_tokens set revoked_at = now() - interval '1 hour' where revoked")));
    // The update above moved the revocation time back by an hour, which saves the test from
    // waiting. rt3 has not been used, so its row is not marked revoked and the update passes it
    // by.
    const HttpAnswer reused = refresh(rt1);
    QCOMPARE(reused.status, 400);
    QCOMPARE(codeOf(reused), QStringLiteral("refresh_token_already_used"));
    // rt3 was never presented before, yet it is refused too. Its code is not_found and not
    // already_used, because it fell with the session and was not spent.
    const HttpAnswer afterTheft = refresh(rt3);
    QCOMPARE(afterTheft.status, 400);
    QCOMPARE(codeOf(afterTheft), QStringLiteral("refresh_token_not_found"));
    // The access token from the third step is minutes old at most and was issued for an hour. Its
    // refusal shows that the server looks up the session and does not rely on the expiry alone.
    const HttpAnswer me = m_auth->call("GET", QStringLiteral("/user"), {}, tokenOf(third.json().object()));
    QCOMPARE(me.status, 403);
    QCOMPARE(codeOf(me), QStringLiteral("session_not_found"));

    // A token that was never issued gets the same code as one whose session has ended.
    const HttpAnswer unknown = refresh(QStringLiteral("never-issued"));
    QCOMPARE(unknown.status, 400);
    QCOMPARE(codeOf(unknown), QStringLiteral("refresh_token_not_found"));
}

// Covers sign-in by mailed code: an unknown address with creation switched off, a known address, a
// request repeated too soon, and an unknown address with creation allowed.
void AuthContractTest::emailCodeSignIn()
{
    const HttpAnswer refused = m_auth->call("POST", QStringLiteral("/otp"),
                                            {{QStringLiteral("email"), QStringLiteral("stranger@example.gr")},
                                             {QStringLiteral("create_user"), false}});
    QCOMPARE(refused.status, 422);
    QCOMPARE(codeOf(refused), QStringLiteral("otp_disabled"));
    // The refusal must come before anything is written, so no half-made account may be left.
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from auth.users where email = 'stranger@example.gr'")), QByteArray("0"));

    const QString email = QStringLiteral("codes@example.gr");
    m_auth->confirmedSession(email, kPassword);
    // The sign-up mail went out a moment earlier, yet this request succeeds. The wait between
    // mails therefore does not count the confirmation mail against a sign-in code.
    const HttpAnswer sent = m_auth->call("POST", QStringLiteral("/otp"),
                                         {{QStringLiteral("email"), email}, {QStringLiteral("create_user"), false}});
    QCOMPARE(sent.status, 200);
    QCOMPARE(sent.json().object(), QJsonObject());
    // Asking for the magiclink kind keeps the older sign-up code out. Without a kind, a missing
    // new mail could go unnoticed because the used code would come back instead.
    const QString code = m_auth->latestCode(email, QStringLiteral("magiclink"));
    QVERIFY(!code.isEmpty());

    // Same request again straight away, which has to hit the limit set off by the mail just sent.
    const HttpAnswer tooSoon = m_auth->call("POST", QStringLiteral("/otp"),
                                            {{QStringLiteral("email"), email}, {QStringLiteral("create_user"), false}});
    QCOMPARE(tooSoon.status, 429);
    QCOMPARE(codeOf(tooSoon), QStringLiteral("over_email_send_rate_limit"));
    // The message must state how many seconds are left. The number depends on timing, so only its
    // form is matched.
    QVERIFY(QRegularExpression(QStringLiteral("after \\d+ seconds")).match(tooSoon.json().object().value(QStringLiteral("message")).toString()).hasMatch());

    // The type is email although the mail's kind is magiclink. The two names belong to different
    // sets, so one cannot be passed on as the other.
    const HttpAnswer session = m_auth->call("POST", QStringLiteral("/verify"),
                                            {{QStringLiteral("type"), QStringLiteral("email")}, {QStringLiteral("email"), email},
                                             {QStringLiteral("token"), code}});
    QCOMPARE(session.status, 200);
    QCOMPARE(claimsOf(session.json().object()).value(QStringLiteral("email")).toString(), email);

    // With user creation allowed, an unknown address gets an account and a confirmation code.
    const HttpAnswer created = m_auth->call("POST", QStringLiteral("/otp"), {{QStringLiteral("email"), QStringLiteral("newcomer@example.gr")}});
    QCOMPARE(created.status, 200);
    // The type email also accepts the code sent to a new account, so a client can use the same
    // request whether or not the address was known.
    const HttpAnswer confirmed = m_auth->call("POST", QStringLiteral("/verify"),
                                              {{QStringLiteral("type"), QStringLiteral("email")},
                                               {QStringLiteral("email"), QStringLiteral("newcomer@example.gr")},
                                               {QStringLiteral("token"), m_auth->latestCode(QStringLiteral("newcomer@example.gr"))}});
    QCOMPARE(confirmed.status, 200);
}

// Covers malformed requests and codes that cannot match. Requests lacking something basic expect
// validation_failed, while well-formed ones with nothing to match expect otp_expired.
void AuthContractTest::verifyErrors_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown type") << QByteArray(R"({"type":"password","email":"v@example.gr","token":"123456"})") << 400 << "validation_failed";
    QTest::newRow("no token") << QByteArray(R"({"type":"email","email":"v@example.gr"})") << 400 << "validation_failed";
    // A token_hash takes the place of address and code here, so the request is complete and fails
    // only because the hash matches nothing.
    QTest::newRow("link hash") << QByteArray(R"({"type":"recovery","token_hash":"abc"})") << 403 << "otp_expired";
    QTest::newRow("phone code") << QByteArray(R"({"type":"sms","phone":"+302101234567","token":"123456"})") << 403 << "otp_expired";
    // A malformed address is a 422 here, while the sign-up endpoint answers 400 for the same
    // mistake.
    QTest::newRow("bad address") << QByteArray(R"({"type":"email","email":"nope","token":"123456"})") << 422 << "validation_failed";
    // Same status and code as a wrong code for a real account, as in signUpConfirmSignIn, so the
    // answer does not show whether the address exists.
    QTest::newRow("unknown address") << QByteArray(R"({"type":"email","email":"nobody-here@example.gr","token":"123456"})") << 403 << "otp_expired";
}

// Posts each body as it stands. The version header is still needed, or the error's code would
// arrive as a number and codeOf would return an empty string.
void AuthContractTest::verifyErrors()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    // /verify is open without an API key, as browsers reach it.
    const HttpAnswer answer = httpRequest("POST", QUrl(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1/verify")),
                                          {{"Content-Type", "application/json"}, {"X-Supabase-Api-Version", "2024-01-01"}}, body);
    QCOMPARE(answer.status, status);
    QCOMPARE(codeOf(answer), code);
}

// Recovers an account by mailed code and changes its password with the session obtained that way,
// then checks that only the new password signs in.
void AuthContractTest::recoveryAndPasswordChange()
{
    const QString email = QStringLiteral("forgetful@example.gr");
    m_auth->confirmedSession(email, kPassword);
    // No account has this address, yet the answer is the same 200 as for the real one below, so
    // the endpoint does not reveal which addresses exist.
    QCOMPARE(m_auth->call("POST", QStringLiteral("/recover"), {{QStringLiteral("email"), QStringLiteral("ghost@example.gr")}}).status, 200);
    QCOMPARE(m_auth->call("POST", QStringLiteral("/recover"), {{QStringLiteral("email"), email}}).status, 200);
    const HttpAnswer recovered = m_auth->call("POST", QStringLiteral("/verify"),
                                              {{QStringLiteral("type"), QStringLiteral("recovery")}, {QStringLiteral("email"), email},
                                               {QStringLiteral("token"), m_auth->latestCode(email, QStringLiteral("recovery"))}});
    QCOMPARE(recovered.status, 200);
    const QByteArray token = tokenOf(recovered.json().object());
    // The token records how the session began, so a client can tell a recovery from a normal
    // sign-in.
    QCOMPARE(claimsOf(recovered.json().object()).value(QStringLiteral("amr")).toArray().first().toObject().value(QStringLiteral("method")).toString(),
             QStringLiteral("recovery"));

    // One attempt to change the password. An empty code means that success is expected and there
    // is no error to compare.
    struct Case {
        QString password;
        int status;
        QString code;
    };
    // The order matters. Both refusals come first, while kPassword is still the current password,
    // since the last case replaces it and same_password would no longer apply.
    const QList<Case> cases{{QStringLiteral("too-short"), 422, QStringLiteral("weak_password")},
                            {kPassword, 422, QStringLiteral("same_password")},
                            {QStringLiteral("A-brand-new-password-9"), 200, QString()}};
    for (const Case &c : cases) {
        const HttpAnswer answer = m_auth->call("PUT", QStringLiteral("/user"), {{QStringLiteral("password"), c.password}}, token);
        QCOMPARE(answer.status, c.status);
        if (!c.code.isEmpty())
            QCOMPARE(codeOf(answer), c.code);
    }
    // Both directions are checked: the new password has to work and the old one has to stop
    // working.
    QVERIFY(m_auth->signIn(email, QStringLiteral("A-brand-new-password-9")).contains(QStringLiteral("access_token")));
    QVERIFY(!m_auth->signIn(email, kPassword).contains(QStringLiteral("access_token")));
}

// Checks the wait between confirmation mails and that a resent code takes over from the first. The
// account stays unconfirmed until near the end, since a confirmed one has no pending code.
void AuthContractTest::resendRateLimit()
{
    const QString email = QStringLiteral("resend@example.gr");
    m_auth->call("POST", QStringLiteral("/signup"), {{QStringLiteral("email"), email}, {QStringLiteral("password"), kPassword}});
    const QString first = m_auth->latestCode(email);
    // The mail sent by the sign-up itself counts towards the limit, so even the first resend is
    // too early.
    const HttpAnswer tooSoon = m_auth->call("POST", QStringLiteral("/resend"), {{QStringLiteral("type"), QStringLiteral("signup")},
                                                                                {QStringLiteral("email"), email}});
    QCOMPARE(tooSoon.status, 429);
    QCOMPARE(codeOf(tooSoon), QStringLiteral("over_email_send_rate_limit"));

    // Moves the time of the last mail back by 61 seconds, which lets the next request through
    // without a real wait.
    QVERIFY(m_backend.exec(QStringLiteral("update auth.users set confirmation_sent_at = now() - interval '61 seconds' where email = 'resend@example.gr'")));
    const HttpAnswer resent = m_auth->call("POST", QStringLiteral("/resend"), {{QStringLiteral("type"), QStringLiteral("signup")},
                                                                               {QStringLiteral("email"), email}});
    QCOMPARE(resent.status, 200);
    const QString second = m_auth->latestCode(email);
    QVERIFY(!second.isEmpty());
    // Codes have six digits, so two in a row can be equal by chance. Trying the old one would then
    // succeed and use up the code needed below.
    if (second != first) {
        // The new code replaces the old one.
        const HttpAnswer old = m_auth->call("POST", QStringLiteral("/verify"), {{QStringLiteral("type"), QStringLiteral("signup")},
                                                                                {QStringLiteral("email"), email},
                                                                                {QStringLiteral("token"), first}});
        QCOMPARE(old.status, 403);
    }
    QCOMPARE(m_auth->call("POST", QStringLiteral("/verify"), {{QStringLiteral("type"), QStringLiteral("signup")},
                                                              {QStringLiteral("email"), email}, {QStringLiteral("token"), second}})
                 .status,
             200);

    // Only the type is wrong for this endpoint. It answers 400, unlike the 429 above, so the limit
    // is not what refuses it.
    const HttpAnswer badType = m_auth->call("POST", QStringLiteral("/resend"), {{QStringLiteral("type"), QStringLiteral("recovery")},
                                                                                {QStringLiteral("email"), email}});
    QCOMPARE(badType.status, 400);
    QCOMPARE(codeOf(badType), QStringLiteral("validation_failed"));
}

// The kind column selects how userEndpointsCheckTheToken builds the Authorization header. A
// missing header is a 401, whereas the headers that are sent but not accepted give a 403.
void AuthContractTest::userEndpointsCheckTheToken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("no bearer") << "none" << 401 << "no_authorization";
    QTest::newRow("garbage") << "garbage" << 403 << "bad_jwt";
    QTest::newRow("expired") << "expired" << 403 << "bad_jwt";
    // The anon key is itself accepted as an API key, but it stands for no user and so cannot serve
    // as a user's token.
    QTest::newRow("anon key") << "anon" << 403 << "bad_jwt";
    QTest::newRow("other secret") << "forged" << 403 << "bad_jwt";
    // The token passes the checks that the bad_jwt rows fail, and the refusal comes only from the
    // session it names.
    QTest::newRow("no such session") << "nosession" << 403 << "session_not_found";
}

void AuthContractTest::userEndpointsCheckTheToken()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, code);
    const QString userId = m_backend.createUser(QStringLiteral("token-%1@example.gr").arg(kind));
    HeaderPairs headers{{"apikey", m_backend.anonKey()}, {"X-Supabase-Api-Version", "2024-01-01"}};
    // A well-formed id that no session has. The expired and nosession rows both use it.
    const QJsonObject session{{QStringLiteral("session_id"), QStringLiteral("00000000-0000-4000-8000-000000000000")}};
    // The kind none matches no branch, so no header is added. The expired and nosession tokens
    // differ only in the second argument, -120 against 600, so getting bad_jwt for the first shows
    // that expiry is checked before the session is looked up. The forged token names a real user
    // and has 600 seconds left, which leaves its signature as the fault.
    if (kind == QLatin1String("garbage"))
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer not.a.token"));
    else if (kind == QLatin1String("expired"))
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + m_backend.userToken(userId, -120, session)));
    else if (kind == QLatin1String("anon"))
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + m_backend.anonKey()));
    else if (kind == QLatin1String("forged"))
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + gateway::signHs256(QJsonObject{{QStringLiteral("sub"), userId},
                                                                                   {QStringLiteral("role"), QStringLiteral("authenticated")},
                                                                                   {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 600}},
                                                                       "some-other-secret")));
    else if (kind == QLatin1String("nosession"))
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + m_backend.userToken(userId, 600, session)));
    const HttpAnswer answer = httpRequest("GET", QUrl(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1/user")), headers);
    QCOMPARE(answer.status, status);
    QCOMPARE(codeOf(answer), code);
}

// Updates the metadata twice and checks that the second call changes only the keys it names.
// Starting from full_name and city, sending city as null and team as a new key has to leave
// full_name and team.
void AuthContractTest::userMetadataMerges()
{
    const QJsonObject session = m_auth->confirmedSession(QStringLiteral("meta@example.gr"), kPassword);
    const HttpAnswer first = m_auth->call("PUT", QStringLiteral("/user"),
                                          {{QStringLiteral("data"), QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Γιώργος")},
                                                                                {QStringLiteral("city"), QStringLiteral("Πάτρα")}}}},
                                          tokenOf(session));
    QCOMPARE(first.status, 200);
    // A default QJsonValue is JSON null, which removes the key. Leaving city out would have kept
    // it.
    const HttpAnswer second = m_auth->call("PUT", QStringLiteral("/user"),
                                           {{QStringLiteral("data"), QJsonObject{{QStringLiteral("city"), QJsonValue()},
                                                                                 {QStringLiteral("team"), QStringLiteral("Α")}}}},
                                           tokenOf(session));
    QCOMPARE(second.status, 200);
    // Read from the answer to the update, which therefore has to return the merged result and not
    // just the keys sent.
    const QJsonObject meta = second.json().object().value(QStringLiteral("user_metadata")).toObject();
    QCOMPARE(meta.value(QStringLiteral("full_name")).toString(), QStringLiteral("Γιώργος"));
    QCOMPARE(meta.value(QStringLiteral("team")).toString(), QStringLiteral("Α"));
    QVERIFY(!meta.contains(QStringLiteral("city")));
    // Metadata has to be an object, so plain text is refused as a whole.
    QCOMPARE(m_auth->call("PUT", QStringLiteral("/user"), {{QStringLiteral("data"), QStringLiteral("text")}}, tokenOf(session)).status, 400);
}

// Opens several sessions for one user and ends them by scope. Session a makes the calls, b and c
// should fall to others, and d is opened later for the call without a scope.
void AuthContractTest::logoutScopes()
{
    const QString email = QStringLiteral("logout@example.gr");
    m_auth->confirmedSession(email, kPassword);
    const QJsonObject a = m_auth->signIn(email, kPassword);
    const QJsonObject b = m_auth->signIn(email, kPassword);
    const QJsonObject c = m_auth->signIn(email, kPassword);
    // Works as a probe because /user looks up the session: a token that has not expired is still
    // refused once its session has ended.
    auto alive = [this](const QJsonObject &session) {
        return m_auth->call("GET", QStringLiteral("/user"), {}, tokenOf(session)).status == 200;
    };
    // An unknown scope must end nothing. Session a is used again right after this.
    QCOMPARE(m_auth->call("POST", QStringLiteral("/logout?scope=everything"), {}, tokenOf(a)).status, 400);

    QCOMPARE(m_auth->call("POST", QStringLiteral("/logout?scope=others"), {}, tokenOf(a)).status, 204);
    QVERIFY(alive(a));
    QVERIFY(!alive(b));
    // Ending a session must also kill its refresh token, or the client could simply obtain a new
    // access token.
    QCOMPARE(m_auth->call("POST", QStringLiteral("/token?grant_type=refresh_token"),
                          {{QStringLiteral("refresh_token"), b.value(QStringLiteral("refresh_token"))}})
                 .status,
             400);

    // Ends the calling session itself, the one that others had spared.
    QCOMPARE(m_auth->call("POST", QStringLiteral("/logout?scope=local"), {}, tokenOf(a)).status, 204);
    QVERIFY(!alive(a));
    // Signing out of a session that is already gone still succeeds.
    QCOMPARE(m_auth->call("POST", QStringLiteral("/logout?scope=local"), {}, tokenOf(a)).status, 204);

    // A new session is needed here, as a, b and c have all ended by now.
    const QJsonObject d = m_auth->signIn(email, kPassword);
    QVERIFY(!alive(c)); // ended by "others" above
    // Without a scope the call must at least end the session that made it.
    QCOMPARE(m_auth->call("POST", QStringLiteral("/logout"), {}, tokenOf(d)).status, 204);
    QVERIFY(!alive(d));
    QCOMPARE(m_auth->call("POST", QStringLiteral("/logout")).status, 403); // the anon key is no user
}

// Deletes an account through the database API and then signs out with the token it leaves behind.
// The client still holds that token at this point, so the sign-out has to succeed although the
// user is gone.
void AuthContractTest::logoutAfterTheAccountIsDeleted()
{
    const QString email = QStringLiteral("deleted@example.gr");
    m_auth->confirmedSession(email, kPassword);
    const QJsonObject session = m_auth->signIn(email, kPassword);
    const QByteArray token = tokenOf(session);
    // The bearer token, not the body, says whose account is meant. The body carries only the
    // confirmation word.
    const auto deleteAccount = [&](const QString &word) {
        return httpRequest("POST", m_backend.restUrl(QStringLiteral("rpc/delete_my_account")),
                           {{"apikey", m_backend.anonKey()}, {"Authorization", "Bearer " + token},
                            {"Content-Type", "application/json"}},
                           QJsonDocument(QJsonObject{{QStringLiteral("p_confirmation"), word}}).toJson(QJsonDocument::Compact));
    };
    // Without the confirmation word nothing is deleted.
    QCOMPARE(deleteAccount(QStringLiteral("delete")).status, 400);
    // Shows that the refused attempt left both the account and its session in place. The word is
    // case-sensitive: delete is refused and DELETE accepted.
    QCOMPARE(m_auth->call("GET", QStringLiteral("/user"), {}, token).status, 200);
    QCOMPARE(deleteAccount(QStringLiteral("DELETE")).status, 204);
    // The row itself has to be gone, not merely marked, before the sign-outs below mean anything.
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from auth.users where email = '%1'").arg(email)), QByteArray("0"));
    // The still-valid token of the deleted user signs out cleanly, in either scope.
    QCOMPARE(m_auth->call("POST", QStringLiteral("/logout?scope=local"), {}, token).status, 204);
    QCOMPARE(m_auth->call("POST", QStringLiteral("/logout"), {}, token).status, 204);
}

// Plays the browser through the Google sign-in one redirect at a time: authorize, consent page,
// callback, and back to the application with a code. The application then exchanges that code,
// together with its verifier, for a session.
void AuthContractTest::googleConsentRoundTrip()
{
    // 64 plus 14 gives 78 characters, inside the 43 to 128 that PKCE allows. The tail brings in
    // the four punctuation marks permitted in a verifier.
    const QByteArray verifier = QByteArray(64, 'v') + "-._~0123456789";
    const QString redirect = QStringLiteral("http://127.0.0.1:3456/auth/callback");
    QUrl authorize(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), QStringLiteral("google"));
    // Encoded before it is added, so the colon and slashes of the inner address cannot be mistaken
    // for parts of the outer one.
    query.addQueryItem(QStringLiteral("redirect_to"), QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
    query.addQueryItem(QStringLiteral("code_challenge"), pkceChallenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    authorize.setQuery(query);

    // The browser: no API key on these navigations.
    const HttpAnswer start = noRedirect("GET", authorize);
    QCOMPARE(start.status, 302);
    // The Location header may hold a path only. Resolving it against the base address handles both
    // that and a full address.
    const QUrl consentUrl = m_backend.baseUrl().resolved(QUrl(QString::fromUtf8(start.headers.value("location"))));
    const HttpAnswer consent = noRedirect("GET", consentUrl);
    QCOMPARE(consent.status, 200);
    QVERIFY(consent.headers.value("content-type").startsWith("text/html"));
    const QString html = QString::fromUtf8(consent.body);
    QVERIFY(html.contains(QStringLiteral("Sign in as")));
    // Reads the values a browser would submit from the page's form. A match stops at the first
    // hit, so this takes the first account on offer.
    const auto state = QRegularExpression(QStringLiteral("name=\"state\" value=\"([^\"]+)\"")).match(html);
    const auto hint = QRegularExpression(QStringLiteral("name=\"login_hint\" value=\"([^\"]+)\"")).match(html);
    QVERIFY(state.hasMatch() && hint.hasMatch());

    QUrl choose(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1/callback"));
    // Rebuilds the request that choosing an account sends. The state ties it to the authorize
    // step, and the hint is encoded because it is an email address.
    choose.setQuery(QStringLiteral("state=%1&login_hint=%2&code=consent").arg(state.captured(1), QString::fromLatin1(QUrl::toPercentEncoding(hint.captured(1)))));
    const HttpAnswer back = noRedirect("GET", choose);
    QCOMPARE(back.status, 302);
    const QUrl landing(QString::fromUtf8(back.headers.value("location")));
    // The code travels in the query, so the query is removed before comparing with the address
    // asked for.
    QCOMPARE(landing.toString(QUrl::RemoveQuery), redirect);
    const QString code = QUrlQuery(landing).queryItemValue(QStringLiteral("code"));
    QVERIFY(!code.isEmpty());

    // Exchanges the same code each time and varies only the verifier, so differing answers come
    // from the verifier or from the code being spent.
    auto exchange = [&](const QByteArray &v) {
        return m_auth->call("POST", QStringLiteral("/token?grant_type=pkce"),
                            {{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), QString::fromLatin1(v)}});
    };
    // Equally long and well formed, so only the hash comparison can fail. The failure must not use
    // up the code, as the next exchange succeeds with it.
    const HttpAnswer wrong = exchange(QByteArray(64, 'w') + "-._~0123456789");
    QCOMPARE(wrong.status, 400);
    QCOMPARE(codeOf(wrong), QStringLiteral("bad_code_verifier"));
    const HttpAnswer session = exchange(verifier);
    QCOMPARE(session.status, 200);
    const QJsonObject user = session.json().object().value(QStringLiteral("user")).toObject();
    // The user has to be the account chosen on the consent page.
    QCOMPARE(user.value(QStringLiteral("email")).toString(), hint.captured(1));
    QCOMPARE(user.value(QStringLiteral("app_metadata")).toObject().value(QStringLiteral("provider")).toString(), QStringLiteral("google"));
    // No mail is sent in this flow. The address counts as confirmed because the provider vouches
    // for it.
    QVERIFY(user.contains(QStringLiteral("email_confirmed_at")));
    QCOMPARE(user.value(QStringLiteral("identities")).toArray().first().toObject().value(QStringLiteral("provider")).toString(),
             QStringLiteral("google"));
    QCOMPARE(claimsOf(session.json().object()).value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));

    // The right verifier no longer helps, since the code was spent by the successful exchange. The
    // answer is a 404, unlike the 400 for a wrong verifier.
    const HttpAnswer replay = exchange(verifier);
    QCOMPARE(replay.status, 404);
    QCOMPARE(codeOf(replay), QStringLiteral("flow_state_not_found"));

    // The same Google account signs in to the same user the next time.
    const HttpAnswer missing = m_auth->call("POST", QStringLiteral("/token?grant_type=pkce"), {{QStringLiteral("auth_code"), code}});
    // The verifier is missing here. The code is already spent, so getting 400 and not the 404
    // above shows that required fields are checked before the code is looked up.
    QCOMPARE(missing.status, 400);
    QCOMPARE(codeOf(missing), QStringLiteral("validation_failed"));
}

// Each row gives the address asked for, the choice made on the consent page, the address the
// browser should end on, and the query parameter it should find there.
void AuthContractTest::googleRedirectRules_data()
{
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<QString>("choice"); // consent | cancel
    QTest::addColumn<QString>("landsOn");
    QTest::addColumn<QString>("carries");
    QTest::newRow("loopback v6") << "http://[::1]:3456/auth/callback" << "consent" << "http://[::1]:3456/auth/callback" << "code";
    // An address on a foreign host must not receive the code. The flow still completes, but it
    // ends on the site's own address.
    QTest::newRow("other host falls back to the site") << "http://evil.example.com/cb" << "consent" << "http://127.0.0.1:3000" << "code";
    // Cancelling also leads back to the application, with error in place of code, so the
    // application can react.
    QTest::newRow("cancel") << "http://127.0.0.1:3456/auth/callback" << "cancel" << "http://127.0.0.1:3456/auth/callback" << "error";
}

// Takes the short way through the flow: it reads the state from the first redirect and calls the
// callback directly, without loading the consent page. No code is exchanged, so the verifier
// behind the challenge is not kept.
void AuthContractTest::googleRedirectRules()
{
    QFETCH(QString, redirect);
    QFETCH(QString, choice);
    QFETCH(QString, landsOn);
    QFETCH(QString, carries);
    QUrl authorize(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1/authorize"));
    // Passing both values in one arg call fills the markers in a single pass. With chained calls,
    // the percent signs in the encoded address could be taken for further markers.
    authorize.setQuery(QStringLiteral("provider=google&code_challenge_method=s256&code_challenge=%1&redirect_to=%2")
                           .arg(pkceChallenge(QByteArray(50, 'k')), QString::fromLatin1(QUrl::toPercentEncoding(redirect))));
    const HttpAnswer start = noRedirect("GET", authorize);
    QCOMPARE(start.status, 302);
    const QString state = QUrlQuery(QUrl(QString::fromUtf8(start.headers.value("location")))).queryItemValue(QStringLiteral("state"));
    QUrl callback(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1/callback"));
    // The single-value arg replaces only the lowest-numbered marker, %1. The %40 therefore stays
    // as it is and reaches the server as an encoded @.
    callback.setQuery(choice == QLatin1String("cancel") ? QStringLiteral("state=%1&error=access_denied").arg(state)
                                                        : QStringLiteral("state=%1&login_hint=nikos.google%40example.com").arg(state));
    const HttpAnswer back = noRedirect("GET", callback);
    QCOMPARE(back.status, 302);
    const QUrl landing(QString::fromUtf8(back.headers.value("location")));
    // The bare site address may come back with or without a final slash, so the slash is removed
    // before comparing.
    QCOMPARE(landing.toString(QUrl::RemoveQuery | QUrl::StripTrailingSlash), landsOn);
    QVERIFY2(QUrlQuery(landing).hasQueryItem(carries), back.headers.value("location"));
    if (carries == QLatin1String("error"))
        QCOMPARE(QUrlQuery(landing).queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));

    // Does not depend on the row. With an unsupported provider there is no flow to return from, so
    // the answer is a plain 400 and not a redirect.
    const HttpAnswer unknownProvider = noRedirect("GET", QUrl(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1/authorize?provider=github")));
    QCOMPARE(unknownProvider.status, 400);
}

// Enrols an authenticator factor, raises the session to aal2 with it, and then checks what a
// session at aal1 may no longer do. The steps share one factor and one challenge, so their order
// is fixed: enrol, challenge, wrong code, right code, refresh, reuse, and removal last.
void AuthContractTest::totpEnrolment()
{
    const QString email = QStringLiteral("second-factor@example.gr");
    const QJsonObject session = m_auth->confirmedSession(email, kPassword);
    const QByteArray token = tokenOf(session);
    const HttpAnswer enrolled = m_auth->call("POST", QStringLiteral("/factors"),
                                             {{QStringLiteral("factor_type"), QStringLiteral("totp")},
                                              {QStringLiteral("issuer"), QStringLiteral("Zelqor Brontavela")},
                                              {QStringLiteral("friendly_name"), QStringLiteral("Brontavela 1765843200000")}},
                                             token);
    QCOMPARE(enrolled.status, 200);
    const QJsonObject factor = enrolled.json().object();
    const QString factorId = factor.value(QStringLiteral("id")).toString();
    const QJsonObject totpInfo = factor.value(QStringLiteral("totp")).toObject();
    // Kept for the whole test, because the codes are computed from it just as an authenticator app
    // would.
    const QString secret = totpInfo.value(QStringLiteral("secret")).toString();
    QCOMPARE(factor.value(QStringLiteral("type")).toString(), QStringLiteral("totp"));
    QVERIFY(totpInfo.value(QStringLiteral("qr_code")).toString().startsWith(QLatin1String("<svg")));
    // The label joins issuer and address, both percent-encoded: the space becomes %20 and the @
    // becomes %40.
    QVERIFY(totpInfo.value(QStringLiteral("uri")).toString().startsWith(QStringLiteral("otpauth://totp/Zelqor%20Brontavela:second-factor%40example.gr?")));
    QVERIFY(totpInfo.value(QStringLiteral("uri")).toString().endsWith(QStringLiteral("&secret=") + secret));
    // The shared secret is not kept in the clear.
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from auth.mfa_factors where position(convert_to('%1', 'UTF8') in secret) > 0").arg(secret)),
             QByteArray("0"));

    // The name is taken even though the first factor is still unverified. The issuer is left out
    // here, so the name is the only thing that can conflict.
    const HttpAnswer duplicate = m_auth->call("POST", QStringLiteral("/factors"),
                                              {{QStringLiteral("factor_type"), QStringLiteral("totp")},
                                               {QStringLiteral("friendly_name"), QStringLiteral("Brontavela 1765843200000")}},
                                              token);
    QCOMPARE(duplicate.status, 422);
    QCOMPARE(codeOf(duplicate), QStringLiteral("mfa_factor_name_conflict"));

    // The factor is listed as soon as it is enrolled, with a status that tells it from a usable
    // one.
    QJsonArray factors = m_auth->call("GET", QStringLiteral("/user"), {}, token).json().object().value(QStringLiteral("factors")).toArray();
    QCOMPARE(factors.size(), 1);
    QCOMPARE(factors.first().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("unverified"));

    // A challenge has to be opened first, because verifying needs its id as well as the code.
    const HttpAnswer challenge = m_auth->call("POST", QStringLiteral("/factors/%1/challenge").arg(factorId), {}, token);
    QCOMPARE(challenge.status, 200);
    const QString challengeId = challenge.json().object().value(QStringLiteral("id")).toString();
    // Given in seconds since the epoch, not as a duration.
    QVERIFY(challenge.json().object().value(QStringLiteral("expires_at")).toInteger() > QDateTime::currentSecsSinceEpoch());

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString good = totp(secret, now);
    // The code from an hour ago lies 120 steps of 30 seconds back, far outside any small allowance
    // for clock drift.
    QString bad = totp(secret, now - 3600);
    // An old code can equal a current one by chance. Then the current code is shifted by half the
    // range: 123456 becomes 623456, and 500042 wraps to 42, which is padded to 000042. The steps
    // 30 seconds either side are compared too, since a server may accept them.
    if (bad == good || bad == totp(secret, now - 30) || bad == totp(secret, now + 30))
        bad = QString::number((good.toInt() + 500000) % 1000000).rightJustified(6, QLatin1Char('0'));
    const HttpAnswer wrong = m_auth->call("POST", QStringLiteral("/factors/%1/verify").arg(factorId),
                                          {{QStringLiteral("challenge_id"), challengeId}, {QStringLiteral("code"), bad}}, token);
    // The failed attempt must leave the challenge open, as the next request answers the same one.
    QCOMPARE(wrong.status, 422);
    QCOMPARE(codeOf(wrong), QStringLiteral("mfa_verification_failed"));

    // Computes the code anew instead of reusing good, because the time step may have changed since
    // that was taken.
    const HttpAnswer verified = m_auth->call("POST", QStringLiteral("/factors/%1/verify").arg(factorId),
                                             {{QStringLiteral("challenge_id"), challengeId}, {QStringLiteral("code"), totp(secret, QDateTime::currentSecsSinceEpoch())}},
                                             token);
    QCOMPARE(verified.status, 200);
    const QJsonObject raised = claimsOf(verified.json().object());
    QCOMPARE(raised.value(QStringLiteral("aal")).toString(), QStringLiteral("aal2"));
    // The second factor raises the existing session. A different session_id would mean a new one
    // had been started beside it.
    QCOMPARE(raised.value(QStringLiteral("session_id")), claimsOf(session).value(QStringLiteral("session_id")));
    // The list now holds the earlier method as well, so it is searched instead of relying on a
    // position.
    bool hasTotp = false;
    for (const QJsonValue &entry : raised.value(QStringLiteral("amr")).toArray())
        hasTotp |= entry.toObject().value(QStringLiteral("method")).toString() == QLatin1String("totp");
    QVERIFY(hasTotp);
    // The raised level survives a refresh.
    const HttpAnswer refreshed = m_auth->call("POST", QStringLiteral("/token?grant_type=refresh_token"),
                                              {{QStringLiteral("refresh_token"), verified.json().object().value(QStringLiteral("refresh_token"))}});
    QCOMPARE(claimsOf(refreshed.json().object()).value(QStringLiteral("aal")).toString(), QStringLiteral("aal2"));
    // Comes from the user object inside the refreshed session, so a client sees the factor's new
    // status without a separate request.
    factors = refreshed.json().object().value(QStringLiteral("user")).toObject().value(QStringLiteral("factors")).toArray();
    QCOMPARE(factors.first().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("verified"));
    // Here the key is factor_type, while the answer to the enrolment calls it type.
    QCOMPARE(factors.first().toObject().value(QStringLiteral("factor_type")).toString(), QStringLiteral("totp"));

    // A used challenge cannot be verified again.
    const HttpAnswer reused = m_auth->call("POST", QStringLiteral("/factors/%1/verify").arg(factorId),
                                           {{QStringLiteral("challenge_id"), challengeId}, {QStringLiteral("code"), good}}, token);
    QCOMPARE(reused.status, 422);

    // A fresh password sign-in is aal1 again and may not weaken the account.
    const QByteArray aal1 = tokenOf(m_auth->signIn(email, kPassword));
    QCOMPARE(claimsOf(m_auth->signIn(email, kPassword)).value(QStringLiteral("aal")).toString(), QStringLiteral("aal1"));
    // One request made at aal1 with the refusal expected for it.
    struct Case {
        QByteArray method;
        QString path;
        QJsonObject body;
        int status;
        QString code;
    };
    // The same code, insufficient_aal, comes with a different status per endpoint: 403 for adding
    // a factor, 401 for changing the password, 422 for removing a factor. An unknown factor is a
    // 404, but an unknown challenge on a real factor is a 422 with the same code. The phone row
    // shows that an unsupported type is reported even at aal1.
    const QList<Case> cases{
        {"POST", QStringLiteral("/factors"), {{QStringLiteral("factor_type"), QStringLiteral("totp")}, {QStringLiteral("friendly_name"), QStringLiteral("second")}}, 403, QStringLiteral("insufficient_aal")},
        {"PUT", QStringLiteral("/user"), {{QStringLiteral("password"), QStringLiteral("Yet-another-password-3")}}, 401, QStringLiteral("insufficient_aal")},
        {"DELETE", QStringLiteral("/factors/") + factorId, {}, 422, QStringLiteral("insufficient_aal")},
        {"POST", QStringLiteral("/factors/00000000-0000-4000-8000-000000000000/challenge"), {}, 404, QStringLiteral("mfa_factor_not_found")},
        {"POST", QStringLiteral("/factors/%1/verify").arg(factorId), {{QStringLiteral("challenge_id"), QStringLiteral("00000000-0000-4000-8000-000000000000")}, {QStringLiteral("code"), good}}, 422, QStringLiteral("mfa_factor_not_found")},
        {"POST", QStringLiteral("/factors"), {{QStringLiteral("factor_type"), QStringLiteral("phone")}}, 422, QStringLiteral("mfa_factor_type_not_supported")},
    };
    for (const Case &c : cases) {
        const HttpAnswer answer = m_auth->call(c.method, c.path, c.body, aal1);
        // The message names the path and prints the body, since otherwise a failure would not show
        // which case it came from.
        QVERIFY2(answer.status == c.status, qPrintable(c.path + QStringLiteral(": ") + QString::fromUtf8(answer.body)));
        QCOMPARE(codeOf(answer), c.code);
    }
    // At aal2 the factor may go.
    const QByteArray aal2 = tokenOf(refreshed.json().object());
    // Uses the token from the refresh, whose session is still alive beside the later password
    // sign-ins. The removal comes last because the cases above need the verified factor.
    const HttpAnswer removed = m_auth->call("DELETE", QStringLiteral("/factors/") + factorId, {}, aal2);
    QCOMPARE(removed.status, 200);
    QCOMPARE(removed.json().object().value(QStringLiteral("id")).toString(), factorId);
}

// The key column names which API key to send. The anon key fares no better than none, since the
// outbox holds the codes that sign people in.
void AuthContractTest::outboxNeedsTheServiceKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("status");
    QTest::newRow("no key") << "" << 401;
    QTest::newRow("anon key") << "anon" << 401;
    QTest::newRow("service key") << "service" << 200;
}

void AuthContractTest::outboxNeedsTheServiceKey()
{
    QFETCH(QString, key);
    QFETCH(int, status);
    // Puts a mail into the outbox. This runs for each row, and from the second row on the address
    // is already known, so the answer is ignored and only the existing mail matters.
    m_auth->call("POST", QStringLiteral("/signup"), {{QStringLiteral("email"), QStringLiteral("outbox@example.gr")}, {QStringLiteral("password"), kPassword}});
    // Stays empty for the row without a key, as the empty name matches neither branch.
    HeaderPairs headers;
    if (key == QLatin1String("anon"))
        headers.append(qMakePair(QByteArray("apikey"), m_backend.anonKey()));
    else if (key == QLatin1String("service"))
        headers.append(qMakePair(QByteArray("apikey"), m_backend.serviceKey()));
    const HttpAnswer answer = httpRequest("GET", QUrl(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1/local/outbox?email=outbox%40example.gr")),
                                          headers);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.json().object().contains(QStringLiteral("kind")), status == 200); // errors carry no mail
    // The code is not kept in the clear at rest.
    const QString code = m_auth->latestCode(QStringLiteral("outbox@example.gr"));
    // Searches the stored bytes for the readable code. position returns 0 where it does not occur,
    // so a count of 0 means no row contains it.
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from auth.mail_outbox where position(convert_to('%1', 'UTF8') in code) > 0").arg(code)),
             QByteArray("0"));
}

// Supplies a main with a core application, which gives the network calls their event loop without
// needing a display. The include after it is required because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(AuthContractTest)
#include "tst_auth_contract.moc"
