/*
 * Checks how an HTTP status, a response body and, for sign-in answers, a header value become
 * DatabaseError and AuthError objects. Each fromResponse call takes raw bytes, so the rows cover
 * JSON of several shapes, plain text and empty bodies. The two error types differ on purpose in
 * these expectations: without a code in the answer, a DatabaseError reports the status as its
 * code, while an AuthError leaves the code empty. The tests share no state and can run in any
 * order.
 */
#include "backend_errors.h"

#include <QTest>

class TestBackendErrors : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this first, then runs databaseErrorFromAnswer once per row. The column names
    // are looked up by string, so they must match the QFETCH variables and the QTEST names
    // exactly.
    void databaseErrorFromAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("hint");
        // A JSON null hint must come out as an empty string, not as the text "null".
        QTest::newRow("unique")
            << 409 << QByteArray(R"({"code":"23505","message":"duplicate key","details":"Key (handle)=(x) already exists.","hint":null})")
            << "23505" << "duplicate key" << "Key (handle)=(x) already exists." << "";
        QTest::newRow("raise with hint")
            << 400 << QByteArray(R"({"code":"P0001","message":"Existing work requires manual review","details":"d","hint":"h"})")
            << "P0001" << "Existing work requires manual review" << "d" << "h";
        // Missing details and hint give the same empty strings as null does.
        QTest::newRow("minimal verbosity") << 406 << QByteArray(R"({"code":"PGRST116","message":"Cannot coerce"})")
                                           << "PGRST116" << "Cannot coerce" << "" << "";
        // A body that is not JSON is kept whole as the message, and the status takes the place of
        // the code: 502 becomes "502".
        QTest::newRow("gateway text") << 502 << QByteArray("<html>Bad Gateway</html>") << "502" << "<html>Bad Gateway</html>" << "" << "";
        // JSON without a code still supplies the message; only the code falls back to the status.
        QTest::newRow("gateway key message") << 401 << QByteArray(R"({"message":"Invalid API key"})")
                                             << "401" << "Invalid API key" << "" << "";
        // With no body the message stays empty, whereas AuthError words the same situation as
        // "HTTP 520" for status 520.
        QTest::newRow("empty body") << 503 << QByteArray() << "503" << "" << "" << "";
    }
    void databaseErrorFromAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const DatabaseError e = DatabaseError::fromResponse(status, body);
        QTEST(e.code(), "code");
        QTEST(e.message(), "message");
        QTEST(e.details(), "details");
        QTEST(e.hint(), "hint");
        // The status is kept apart from the code: the "unique" row has code "23505" and still
        // reports 409.
        QCOMPARE(e.httpStatus(), status);
    }

    void authErrorFromAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // These two flags vary independently of the text: weak is compared with the error's kind,
        // and retryable is true in the rows with a 5xx status.
        QTest::addColumn<bool>("weak");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("versioned") << 400 << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})")
                                   << QByteArray() << "invalid_credentials" << "Invalid login credentials" << false << false;
        // Here "code" is the number 403, which must not be taken as the error code; the string in
        // "error_code" wins.
        QTest::newRow("legacy") << 403 << QByteArray(R"({"code":403,"error_code":"otp_expired","msg":"Token has expired or is invalid"})")
                                << QByteArray() << "otp_expired" << "Token has expired or is invalid" << false << false;
        // The body has only a numeric code, so the name comes from the header value passed as the
        // third argument.
        QTest::newRow("legacy header only") << 400 << QByteArray(R"({"code":400,"msg":"Email not confirmed"})")
                                            << QByteArray("email_not_confirmed") << "email_not_confirmed" << "Email not confirmed" << false << false;
        QTest::newRow("weak password") << 422 << QByteArray(R"({"code":"weak_password","message":"Password should be at least 12 characters.","weak_password":{"reasons":["length"]}})")
                                       << QByteArray() << "weak_password" << "Password should be at least 12 characters." << true << false;
        // The OAuth pair "error" and "error_description" fills code and message when the usual
        // keys are absent.
        QTest::newRow("oauth shape") << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})")
                                     << QByteArray() << "invalid_grant" << "Invalid Refresh Token" << false << false;
        // A rate limit is not retryable, although waiting would help: 429 is treated like the
        // other 4xx answers.
        QTest::newRow("rate limit") << 429 << QByteArray(R"({"code":"over_email_send_rate_limit","message":"For security purposes, you can only request this after 42 seconds."})")
                                    << QByteArray() << "over_email_send_rate_limit" << "For security purposes, you can only request this after 42 seconds." << false << false;
        QTest::newRow("unavailable") << 503 << QByteArray("Service Unavailable") << QByteArray() << "" << "Service Unavailable" << false << true;
        QTest::newRow("cloudflare 520") << 520 << QByteArray() << QByteArray() << "" << "HTTP 520" << false << true;
        // A body with its own code stays retryable, so the status decides this and not the lack of
        // readable JSON.
        QTest::newRow("server bug") << 500 << QByteArray(R"({"code":"unexpected_failure","message":"oops"})")
                                    << QByteArray() << "unexpected_failure" << "oops" << false << true;
    }
    void authErrorFromAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, header);
        const AuthError e = AuthError::fromResponse(status, body, header);
        QTEST(e.code(), "code");
        QTEST(e.message(), "message");
        QTEST(e.kind() == AuthError::Kind::WeakPassword, "weak");
        QTEST(e.isRetryable(), "retryable");
        // status() is optional, since an AuthError can also be built without an answer, so the
        // expected value is wrapped before the comparison.
        QCOMPARE(e.status(), std::optional<int>(status));
        QCOMPARE(e.statusText(), QString::number(status));
    }

    void weakPasswordCarriesReasons()
    {
        // The header argument is left out here. The reasons must keep the order of the JSON array,
        // because QStringList comparison is ordered.
        const AuthError e = AuthError::fromResponse(
            422, R"({"code":422,"error_code":"weak_password","msg":"weak","weak_password":{"reasons":["length","pwned"]}})");
        QCOMPARE(e.reasons(), QStringList({QStringLiteral("length"), QStringLiteral("pwned")}));
    }
};

// Builds a main with a QCoreApplication, so no display is needed. The moc file has to be included
// after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestBackendErrors)
#include "tst_backend_errors.moc"
