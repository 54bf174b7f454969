// The gateway's pure parts: status mapping, query grammar, tokens and the fixed API keys, and
// the HTTP front's workers with a handler of the test's own.
#include "gateway_context.h"
#include "http_probe.h"
#include "http_front.h"
#include "jwt.h"
#include "db.h"
#include "maker_api_service.h"
#include "rate_limiter.h"
#include "rest_query.h"

#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace gateway;

// Checks the gateway's parsers and mappings against tables of inputs and expected results, then
// its guessing limits, release files, database deadline and HTTP workers through real files,
// threads and sockets. Qt Test calls the private slots in turn, and one with a _data partner runs
// once per row of that table. The partners share column names and types, so a column changed in
// one must be changed in the other. Tokens and guessing limits take the time as a number, so their
// cases pass minutes without waiting. The database and HTTP cases listen on loopback ports the
// system picks.
class GatewayUnitsTest : public QObject {
    Q_OBJECT

private slots:
    void statusForSqlState_data();
    void statusForSqlState();
    void inList_data();
    void inList();
    void select_data();
    void select();
    void tokenTimes_data();
    void tokenTimes();
    void criticalHeaderIsRefused();
    void developmentKeysMatchTheBuild();
    void releaseFiles_data();
    void releaseFiles();
    void guessingLimits_data();
    void guessingLimits();
    void guessesInFlightAreCounted();
    void silentServerCostsOneDeadline();
    void frontWorkers();
};

namespace {

// One GET on `socket` (kept alive); the answer's status, 0 if none came whole.
int exchange(QTcpSocket &socket, const QByteArray &path)
{
    // HTTP/1.1 keeps the connection open unless told otherwise, so the same socket can carry the
    // next call.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    if (!socket.waitForBytesWritten(5000))
        return 0;
    return readRawHttpAnswer(socket, 5000).status;
}

} // namespace

// Several rows are neighbours in one SQLSTATE class with different answers, so a mapping by the
// first two characters alone would fail: 40001 and 40P01 give 409 but 40002 gives 500, and 25006
// gives 405 but 25001 gives 500.
void GatewayUnitsTest::statusForSqlState_data()
{
    QTest::addColumn<QString>("sqlstate");
    QTest::addColumn<bool>("anonymous");
    QTest::addColumn<int>("status");

    // The same code depends on the caller: 401 tells an anonymous one to sign in, 403 tells a
    // signed-in one that signing in again will not help.
    QTest::newRow("no right, anonymous") << "42501" << true << 401;
    QTest::newRow("no right, signed in") << "42501" << false << 403;
    QTest::newRow("raise exception") << "P0001" << false << 400;
    QTest::newRow("other plpgsql error") << "P0002" << false << 500;
    // The digits after PT are the HTTP status itself, so PT402 answers 402.
    QTest::newRow("custom status") << "PT402" << false << 402;
    QTest::newRow("unique") << "23505" << false << 409;
    QTest::newRow("foreign key") << "23503" << false << 409;
    QTest::newRow("not null") << "23502" << false << 400;
    QTest::newRow("check") << "23514" << false << 400;
    QTest::newRow("bad text") << "22P02" << false << 400;
    QTest::newRow("read-only transaction") << "25006" << false << 405;
    QTest::newRow("other transaction state") << "25001" << false << 500;
    QTest::newRow("undefined function") << "42883" << false << 404;
    QTest::newRow("undefined table") << "42P01" << false << 404;
    QTest::newRow("recursive policy") << "42P17" << false << 500;
    QTest::newRow("cardinality") << "21000" << false << 500;
    QTest::newRow("connection") << "08006" << false << 503;
    QTest::newRow("resources") << "53300" << false << 503;
    QTest::newRow("out of memory") << "53400" << false << 500;
    QTest::newRow("admin shutdown") << "57P01" << false << 503;
    QTest::newRow("serialization") << "40001" << false << 409;
    QTest::newRow("deadlock") << "40P01" << false << 409;
    QTest::newRow("other transaction rollback") << "40002" << false << 500;
    QTest::newRow("internal") << "XX000" << false << 500;
    QTest::newRow("invalid authorization") << "28000" << false << 403;
    // Class 42 has no single answer: 42883 and 42P01 give 404, 42P17 gives 500, 42501 depends on
    // the caller, and 42703 ends at 400.
    QTest::newRow("anything else") << "42703" << false << 400;
}

void GatewayUnitsTest::statusForSqlState()
{
    QFETCH(QString, sqlstate);
    QFETCH(bool, anonymous);
    QFETCH(int, status);
    QCOMPARE(httpStatusForSqlState(sqlstate, anonymous), status);
}

void GatewayUnitsTest::inList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("plain") << "(1,2,3)" << true << QStringList{"1", "2", "3"};
    // Empty parentheses hold no element at all, while a comma with nothing after it, as in (a,)
    // below, adds an empty one.
    QTest::newRow("empty") << "()" << true << QStringList{};
    QTest::newRow("quoted comma") << R"(("a,b",c))" << true << QStringList{"a,b", "c"};
    QTest::newRow("escaped quote and backslash") << R"(("q\"x","b\\s"))" << true << QStringList{"q\"x", "b\\s"};
    QTest::newRow("blanks kept") << R"((" a ",b c))" << true << QStringList{" a ", "b c"};
    QTest::newRow("empty element") << "(a,)" << true << QStringList{"a", ""};
    QTest::newRow("no parentheses") << "1,2" << false << QStringList{};
    // The quote never closes, so the comma and the closing parenthesis belong to the quoted text
    // and the list has no end.
    QTest::newRow("unterminated quote") << R"(("a,b))" << false << QStringList{};
    QTest::newRow("text after a quote") << R"(("a"x,b))" << false << QStringList{};
}

void GatewayUnitsTest::inList()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QStringList, values);
    QueryError error;
    const auto parsed = parseInList(text, &error);
    QCOMPARE(parsed.has_value(), ok);
    // A refused text leaves the optional empty, so it is dereferenced only for rows that must
    // parse.
    if (ok)
        QCOMPARE(*parsed, values);
}

void GatewayUnitsTest::select_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shape"); // kind:name:alias per item, children in []

    QTest::newRow("default") << "" << "*";
    QTest::newRow("columns and aliases") << "id,label:name" << "id|name>label";
    QTest::newRow("blanks outside quotes dropped") << " id , name " << "id|name";
    QTest::newRow("quoted name keeps blanks and commas") << R"("my col","a,b")" << "my col|a,b";
    QTest::newRow("embed") << "id,businesses(name,phone)" << "id|businesses[name|phone]";
    // The alias stands before the colon and the hint after the exclamation mark: b, businesses and
    // fk_x come out as businesses>b!fk_x.
    QTest::newRow("aliased embed with a hint") << "b:businesses!fk_x(name)" << "businesses>b!fk_x[name]";
    // The word inner after the exclamation mark sets the item's inner flag; it is not taken as a
    // hint.
    QTest::newRow("inner embed") << "businesses!inner(*)" << "businesses!inner[*]";
    QTest::newRow("nested embed") << "a(b(c))" << "a[b[c]]";
    // Nesting is bounded before any recursion: ten levels parse, eleven and twelve thousand do not.
    QString ten = QStringLiteral("x"), eleven, deep = QStringLiteral("x");
    QString tenShape = QStringLiteral("x");
    // Each round wraps text and expected shape once more, so ten rounds leave the column x inside
    // ten embeds. The wrap after the loop makes the first text that is too deep.
    for (int i = 0; i < 10; ++i) {
        ten = QStringLiteral("a(%1)").arg(ten);
        tenShape = QStringLiteral("a[%1]").arg(tenShape);
    }
    eleven = QStringLiteral("a(%1)").arg(ten);
    for (int i = 0; i < 12000; ++i)
        deep = QStringLiteral("a(") + deep + QLatin1Char(')');
    QTest::newRow("embeds ten deep") << ten << tenShape;
    QTest::newRow("embeds eleven deep") << eleven << "error";
    QTest::newRow("embeds 12,000 deep") << deep << "error";
    // Parentheses inside quotes are characters of the name, so a depth count that did not skip
    // them would refuse this row.
    QTest::newRow("quoted parentheses do not nest") << QStringLiteral("\"((((((((((((\"") << "((((((((((((";
    QTest::newRow("unbalanced") << "id,(" << "error";
    QTest::newRow("empty item") << "id,,name" << "error";
    QTest::newRow("stray quote") << R"(id")" << "error";
    QTest::newRow("control character in an alias") << QStringLiteral("a\u0001b:id") << "error";
    // The explicit length of 5 bytes (quote, a, NUL, b, quote) keeps the text whole; without it
    // the conversion would stop at the NUL and test only an unterminated quote.
    QTest::newRow("NUL in a quoted name") << QString::fromUtf8("\"a\0b\"", 5) << "error";
    QTest::newRow("over-long alias") << QString(64, QLatin1Char('x')) + QStringLiteral(":id") << "error";
    // 63 characters is the last length accepted and 64, in the row above, the first refused.
    // PostgreSQL's own identifiers end at 63 bytes in a standard build.
    QTest::newRow("longest alias") << QString(63, QLatin1Char('x')) + QStringLiteral(":id") << QStringLiteral("id>") + QString(63, QLatin1Char('x'));
}

void GatewayUnitsTest::select()
{
    QFETCH(QString, text);
    QFETCH(QString, shape);
    QueryError error;
    const auto items = parseSelect(text, &error);
    // The shape "error" is reserved for texts that must be refused, so no parsed row may expect a
    // column of that name.
    if (shape == QLatin1String("error")) {
        QVERIFY(!items);
        return;
    }
    QVERIFY2(items, qPrintable(error.message));
    // A std::function rather than auto, because the lambda calls itself for an embed's children
    // and needs a name with a known type to do so.
    std::function<QString(const QList<SelectItem> &)> describe = [&](const QList<SelectItem> &list) {
        QStringList parts;
        for (const SelectItem &item : list) {
            // The suffixes follow in a fixed order: alias, hint, inner, children. The expected
            // shapes must be written in that order too.
            QString part = item.kind == SelectItem::Kind::Star ? QStringLiteral("*") : item.name;
            if (!item.alias.isEmpty())
                part += QLatin1Char('>') + item.alias;
            if (!item.hint.isEmpty())
                part += QLatin1Char('!') + item.hint;
            if (item.inner)
                part += QLatin1String("!inner");
            if (item.kind == SelectItem::Kind::Embed)
                part += QLatin1Char('[') + describe(item.children) + QLatin1Char(']');
            parts << part;
        }
        return parts.join(QLatin1Char('|'));
    };
    QCOMPARE(describe(*items), shape);
}

void GatewayUnitsTest::tokenTimes_data()
{
    QTest::addColumn<QJsonObject>("claims");
    QTest::addColumn<int>("status");

    // tokenTimes() passes this same instant to verifyHs256, so the two numbers must be changed
    // together.
    const qint64 now = 1800000000;
    QTest::newRow("valid") << QJsonObject{{"exp", now + 1}} << int(JwtCheck::Status::Valid);
    // The expiry second itself is already too late: a token is valid only while exp is greater
    // than now, as in the row above with now + 1.
    QTest::newRow("expires this second") << QJsonObject{{"exp", now}} << int(JwtCheck::Status::Expired);
    QTest::newRow("no expiry") << QJsonObject{{"role", "anon"}} << int(JwtCheck::Status::Valid);
    QTest::newRow("not yet valid") << QJsonObject{{"exp", now + 100}, {"nbf", now + 10}} << int(JwtCheck::Status::NotYetValid);
    QTest::newRow("expiry as text") << QJsonObject{{"exp", "soon"}} << int(JwtCheck::Status::Malformed);
    // 1.9e125 does not fit a 64-bit integer. It must count as a time far ahead, not wrap or
    // convert into something in the past; -1e300 in the next row is the same case on the other
    // side.
    QTest::newRow("expiry past the integer range") << QJsonObject{{"exp", 1.9e125}} << int(JwtCheck::Status::Valid);
    QTest::newRow("expiry long past") << QJsonObject{{"exp", -1e300}} << int(JwtCheck::Status::Expired);
    // Both times are beyond the integer range here. The expiry passes as far ahead, so the
    // not-before decides the answer.
    QTest::newRow("not-before past the integer range") << QJsonObject{{"exp", 1e300}, {"nbf", 1e300}}
                                                       << int(JwtCheck::Status::NotYetValid);
    // The fraction is dropped before the comparison, so now + 0.5 counts as now and has expired.
    QTest::newRow("a fraction of a second still counts whole") << QJsonObject{{"exp", now + 0.5}} << int(JwtCheck::Status::Expired);
    // The number in quotes would lie in the future if it were read as one. The wrong type makes
    // the token malformed instead of not yet valid, even with a good expiry.
    QTest::newRow("not-before as text") << QJsonObject{{"exp", now + 100}, {"nbf", "9999999999"}} << int(JwtCheck::Status::Malformed);
}

// A header that marks an extension critical cannot be honoured, so the token is refused even
// with a good signature.
void GatewayUnitsTest::criticalHeaderIsRefused()
{
    const QByteArray secret("unit-test-secret");
    // The token is put together by hand because signHs256 is given claims only and offers no way
    // to add a crit entry to the header.
    const QByteArray signingInput = base64UrlEncode(R"({"alg":"HS256","typ":"JWT","crit":["exp"]})") + '.'
                                    + base64UrlEncode(R"({"role":"anon","exp":1900000000})");
    // HS256 signs the encoded header and payload joined by the dot, so the signature is computed
    // over exactly the bytes that are sent.
    const QByteArray token = signingInput + '.'
                             + base64UrlEncode(QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256));
    // The signature matches and the expiry 1900000000 lies after the time given, which leaves the
    // crit entry as the reason for the refusal.
    QCOMPARE(int(verifyHs256(token, secret, 1800000000).status), int(JwtCheck::Status::Malformed));
}

void GatewayUnitsTest::tokenTimes()
{
    QFETCH(QJsonObject, claims);
    QFETCH(int, status);
    const QByteArray secret("unit-test-secret");
    // Signing and checking use one secret, so the signature holds in every row and the claims
    // alone decide the status.
    const JwtCheck check = verifyHs256(signHs256(claims, secret), secret, 1800000000);
    QCOMPARE(int(check.status), status);
    QVERIFY(!check.message.contains(QLatin1String("eyJ"))); // messages never echo the token
}

void GatewayUnitsTest::developmentKeysMatchTheBuild()
{
    // The application's built-in key must open the local backend as it comes.
    if (QByteArray(BRONTAVELA_BUILD_BACKEND_URL) != "http://127.0.0.1:54380")
        QSKIP("this build points at another backend");
    // The keys are compared byte for byte, so apiKey must give the same token on every call: a
    // claim taken from the current time, or another claim order, would break the match with the
    // key built into the application.
    QCOMPARE(apiKey(kDevelopmentJwtSecret, QStringLiteral("anon")), QByteArray(BRONTAVELA_BUILD_ANON_KEY));
    const JwtCheck check = verifyHs256(BRONTAVELA_BUILD_ANON_KEY, kDevelopmentJwtSecret, 1800000000);
    QCOMPARE(int(check.status), int(JwtCheck::Status::Valid));
    QCOMPARE(check.claims.value("role").toString(), QStringLiteral("anon"));
}

// This main creates a QCoreApplication, so the test needs no display. The slots defined below it
// still run, since the class declaration lists them.
QTEST_GUILESS_MAIN(GatewayUnitsTest)
void GatewayUnitsTest::releaseFiles_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("manifest") << QByteArray("GET") << "/updates/brontavela/stable.json" << 200 << QByteArray("{\"payload\":1}");
    QTest::newRow("installer") << QByteArray("GET") << "/downloads/Brontavela-1.0.0-setup.exe" << 200 << QByteArray("MZ");
    QTest::newRow("missing file") << QByteArray("GET") << "/downloads/Brontavela-9.exe" << 404 << QByteArray();
    // The key does exist one level above the downloads folder, so simply joining folder and path
    // would find it; the 404 comes from refusing the climb.
    QTest::newRow("up and out of the folder") << QByteArray("GET") << "/downloads/../signing-key.pem" << 404 << QByteArray();
    QTest::newRow("the key beside the folders") << QByteArray("GET") << "/updates/brontavela/signing-key.pem" << 404 << QByteArray();
    QTest::newRow("hidden name") << QByteArray("GET") << "/downloads/.hidden" << 404 << QByteArray();
    QTest::newRow("folder itself") << QByteArray("GET") << "/downloads" << 404 << QByteArray();
    // The path is that of an existing manifest, so the 405 can only come from the method.
    QTest::newRow("not a read") << QByteArray("POST") << "/updates/brontavela/stable.json" << 405 << QByteArray();
    QTest::newRow("speech model file") << QByteArray("GET") << "/downloads/speech/tiny-v1/tiny-tokens.txt" << 200 << QByteArray("QQ== 0\n");
    // From speech/tiny-v1 two steps up lead to the release folder, where the key lies.
    QTest::newRow("speech path out of its folder") << QByteArray("GET") << "/downloads/speech/tiny-v1/../../signing-key.pem" << 404 << QByteArray();
}

void GatewayUnitsTest::releaseFiles()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QTemporaryDir release;
    QDir(release.path()).mkpath(QStringLiteral("updates"));
    QDir(release.path()).mkpath(QStringLiteral("downloads"));
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(release.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("updates/stable.json"), "{\"payload\":1}");
    write(QStringLiteral("downloads/Brontavela-1.0.0-setup.exe"), "MZ");
    write(QStringLiteral("downloads/.hidden"), "no");
    QDir(release.path()).mkpath(QStringLiteral("speech/tiny-v1"));
    write(QStringLiteral("speech/tiny-v1/tiny-tokens.txt"), "QQ== 0\n");
    write(QStringLiteral("signing-key.pem"), "secret");
    GatewayConfig config;
    // The configured folder is the parent of all three services' folders; each service adds its
    // own subfolder to it and answers under its own URL prefix.
    config.updatesDir = release.path();
    GatewayContext context(config);
    ReleaseFilesService manifests(QStringLiteral("/updates/brontavela"), QStringLiteral("updates"));
    ReleaseFilesService downloads(QStringLiteral("/downloads"), QStringLiteral("downloads"));
    ReleaseFilesService speech(QStringLiteral("/downloads/speech/tiny-v1"), QStringLiteral("speech/tiny-v1"));
    HttpRequest request;
    request.method = method;
    request.path = path;
    // The speech prefix is tested first because its paths also start with /downloads and would
    // otherwise go to the downloads service.
    ReleaseFilesService &service = path.startsWith(u"/downloads/speech/") ? speech
        : path.startsWith(u"/downloads")                                 ? downloads
                                                                          : manifests;
    const HttpResponse response = service.handle(request, context);
    QCOMPARE(response.status, status);
    if (status == 200)
        QCOMPARE(response.body, body);
    // This holds for refusals too: the key file's content must not turn up in an error body
    // either.
    QVERIFY(!response.body.contains("secret"));
}

// Each step is a failure (or, with "try", an attempt that must be stopped or not) from one
// client address at one account; "+N" moves the clock on. Window 300 s, 10 per account, 60 per address.
void GatewayUnitsTest::guessingLimits_data()
{
    QTest::addColumn<QStringList>("steps");

    const auto repeat = [](const QString &step, int times) {
        QStringList out;
        for (int i = 0; i < times; ++i)
            out << step;
        return out;
    };
    // The eleventh try is stopped for this address and account together, while the same address
    // may still try account y. 301 seconds later the failures have left the 300-second window.
    QTest::newRow("one pair stops at ten")
        << repeat(QStringLiteral("fail A x"), 10) + QStringList{QStringLiteral("stopped A x"), QStringLiteral("free A y"),
                                                               QStringLiteral("+301"), QStringLiteral("free A x")};
    // Another client guessing behind the same address (all local clients share it) leaves the
    // other accounts free, even past the address's 60 failures.
    QTest::newRow("address shared by other users")
        << repeat(QStringLiteral("fail A x"), 10) + repeat(QStringLiteral("fail A y"), 10) + repeat(QStringLiteral("fail A z"), 10)
               + repeat(QStringLiteral("fail A w"), 10) + repeat(QStringLiteral("fail A v"), 10) + repeat(QStringLiteral("fail A u"), 10)
               + QStringList{QStringLiteral("fail A t"), QStringLiteral("free A owner"), QStringLiteral("stopped A t")};
    // From many addresses, an account past ten failures is slowed down, never closed: a try waits
    // until 1 s after the last failure, then 2 s, then 4 s ...
    QTest::newRow("account guessed from many addresses")
        << QStringList{QStringLiteral("fail A x"), QStringLiteral("fail B x"), QStringLiteral("fail C x"), QStringLiteral("fail D x"),
                       QStringLiteral("fail E x"), QStringLiteral("fail F x"), QStringLiteral("fail G x"), QStringLiteral("fail H x"),
                       QStringLiteral("fail I x"), QStringLiteral("fail J x"), QStringLiteral("slowed:1 K x"), QStringLiteral("free K y"),
                       QStringLiteral("+1"), QStringLiteral("free K x"), QStringLiteral("fail K x"), QStringLiteral("+1"),
                       QStringLiteral("slowed:1 L x"), QStringLiteral("+1"), QStringLiteral("free L x")};
    // However long the guessing from other addresses goes on, a try waits a few seconds at most;
    // the guessers' own addresses stay stopped.
    QTest::newRow("long guessing from elsewhere")
        << repeat(QStringLiteral("fail A x"), 10) + repeat(QStringLiteral("fail B x"), 10) + repeat(QStringLiteral("fail C x"), 10)
               + QStringList{QStringLiteral("slowed:5 D x"), QStringLiteral("+60"), QStringLiteral("slowed:5 D x"),
                             QStringLiteral("stopped A x"), QStringLiteral("stopped C x"), QStringLiteral("free A y")};
}

void GatewayUnitsTest::guessingLimits()
{
    QFETCH(QStringList, steps);
    // In the shared-address case, six accounts with ten failures each use up the address's 60. The
    // first try at t is still admitted, but after that one failure t is stopped, while an account
    // without failures stays free.
    GuessingLimits limits(300, 10, 60);
    qint64 now = 1000000;
    for (const QString &step : std::as_const(steps)) {
        if (step.startsWith(u'+')) {
            now += step.mid(1).toLongLong();
            continue;
        }
        const QStringList parts = step.split(u' ');
        QCOMPARE(parts.size(), 3);
        const QString client = QStringLiteral("127.0.0.") + QString::number(parts[1].at(0).unicode() - u'A' + 1);
        const QString account = QStringLiteral("email:") + parts[2];
        // Every step asks first, as a sign-in would, so a "fail" step also proves that the try was
        // admitted before its failure is recorded.
        const GuessingLimits::Admission admission = limits.check(client, account, now);
        if (parts[0] == QLatin1String("fail")) {
            QVERIFY2(admission.allowed, qPrintable(step));
            limits.recordFailure(client, account, now);
        } else if (parts[0].startsWith(QLatin1String("slowed:"))) {
            QVERIFY2(admission.allowed, qPrintable(step));
            // The delay is what remains, not the whole wait. After the eleventh failure the wait
            // is 2 s, so one second later the answer is 1 and another second later the account is
            // free.
            QCOMPARE(admission.delaySecs, parts[0].mid(7).toInt());
        } else {
            // A "free" step needs both admission and no delay; a "stopped" one needs the refusal.
            QVERIFY2(admission.allowed == (parts[0] == QLatin1String("free")), qPrintable(step));
            if (admission.allowed)
                QVERIFY2(admission.delaySecs == 0, qPrintable(step));
        }
    }
}

// Guesses sent together: each counts from its start, so while none has been answered no more than
// the limit get through, from one thread or many; a right guess is taken back.
void GatewayUnitsTest::guessesInFlightAreCounted()
{
    GuessingLimits limits(300, 10, 60);
    const qint64 now = 1000000;
    const QString client = QStringLiteral("127.0.0.1");
    const QString account = QStringLiteral("email:a@example.com");
    std::atomic<int> allowed = 0;
    std::vector<std::thread> guesses;
    // Sixteen threads against a limit of ten: exactly ten must get through, so both a lost count
    // and a refusal too many show up below.
    for (int i = 0; i < 16; ++i)
        guesses.emplace_back([&] { allowed += limits.begin(client, account, now) ? 1 : 0; });
    for (std::thread &t : guesses)
        t.join();
    QCOMPARE(allowed.load(), 10);
    QVERIFY(limits.stopped(client, account, now));

    // One right guess takes back one of the ten counted, which leaves nine. The next begin fills
    // the tenth place and the one after it is refused.
    limits.succeeded(client, account, now);
    QVERIFY(!limits.stopped(client, account, now));
    QVERIFY(limits.begin(client, account, now));
    QVERIFY(!limits.begin(client, account, now));
    // Another user behind the same address is not stopped by these.
    QVERIFY(limits.begin(client, QStringLiteral("email:b@example.com"), now));
}

// A server that takes the connection and then never answers (a stopped database) costs the
// gateway's deadline, not libpq's own connect time-out or forever.
void GatewayUnitsTest::silentServerCostsOneDeadline()
{
    QTcpServer silent;
    // The system completes the TCP handshake for a listening socket by itself, so the client gets
    // connected although the test never accepts or answers.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    PgConnection connection;
    PgConnection::Options options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = silent.serverPort();
    options.dbName = options.user = QStringLiteral("postgres");
    options.deadlineMs = 300;
    PgError error;
    QVERIFY(!connection.open(options, &error));
    // The flag tells a deadline that ran out from other failures, such as a refused connection,
    // which would also make open return false.
    QVERIFY2(error.timedOut, qPrintable(error.message));
}

// Requests that overlap each take a worker of their own while one is idle, one more waits for a
// worker rather than being refused; requests one after another, on one connection or on new ones,
// all go to one worker (the one whose database session is warm). Every worker ran its start hook
// before its first request.
void GatewayUnitsTest::frontWorkers()
{
    using namespace std::chrono_literals;
    constexpr int kWorkers = 4;
    // The handler and the start hook use these locals by reference from the worker threads, so
    // they are declared before the front and destroyed after it.
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool release = false;
    std::set<std::thread::id> started;
    std::vector<std::thread::id> answeredBy;
    bool startedFirst = true;
    FrontLimits limits;
    // The fifth request waits for a worker until the test releases the held ones, so this wait
    // must outlast the time the other four need to arrive.
    limits.poolWaitMs = 20000;
    HttpFront front(limits, kWorkers, [&](const HttpRequest &request) {
        std::unique_lock lock(mutex);
        answeredBy.push_back(std::this_thread::get_id());
        startedFirst = startedFirst && started.count(std::this_thread::get_id()) == 1;
        if (request.path == QLatin1String("/hold")) {
            ++held;
            changed.notify_all();
            // Waiting gives up the mutex, so the other workers can enter the handler and be
            // counted. The 20 seconds keep a failed run from hanging.
            changed.wait_for(lock, 20s, [&] { return release; });
        }
        return HttpResponse::json(200, QJsonObject{});
    });
    front.setWorkerStart([&] {
        const std::lock_guard lock(mutex);
        started.insert(std::this_thread::get_id());
    });
    // Port 0 lets the system choose a free port; the call returns the one chosen, or 0 on failure.
    const quint16 port = front.listen(0);
    QVERIFY(port);

    std::atomic<int> answered = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < kWorkers + 1; ++i) {
        clients.emplace_back([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(5000) && exchange(socket, "/hold") == 200)
                ++answered;
        });
    }
    // The result is only stored here and checked after the joins. A failing QVERIFY returns at
    // once, and destroying a thread that was not joined ends the whole process.
    bool allHeld = false;
    std::set<std::thread::id> holding;
    {
        std::unique_lock lock(mutex);
        allHeld = changed.wait_for(lock, 20s, [&] { return held >= kWorkers; });
        // Copied before the release and under the same lock, so it holds the four workers that are
        // busy together and not yet the answer to the fifth request.
        holding.insert(answeredBy.begin(), answeredBy.end());
        release = true;
        changed.notify_all();
    }
    for (std::thread &client : clients)
        client.join();
    QVERIFY(allHeld);
    QCOMPARE(int(holding.size()), kWorkers);
    QCOMPARE(answered.load(), kWorkers + 1);

    {
        const std::lock_guard lock(mutex);
        // The held requests are forgotten, so that the counts below cover the quick ones alone: 20
        // on the kept connection and 10 on new ones make 30.
        answeredBy.clear();
    }
    QTcpSocket kept;
    kept.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(kept.waitForConnected(5000));
    for (int i = 0; i < 20; ++i)
        QCOMPARE(exchange(kept, "/quick"), 200);
    for (int i = 0; i < 10; ++i) {
        QTcpSocket fresh;
        fresh.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(fresh.waitForConnected(5000));
        QCOMPARE(exchange(fresh, "/quick"), 200);
    }
    const std::lock_guard lock(mutex);
    QCOMPARE(answeredBy.size(), std::size_t(30));
    // All thirty ids fall together into one, so neither the kept connection nor a fresh one moved
    // to another worker.
    QCOMPARE(std::set<std::thread::id>(answeredBy.begin(), answeredBy.end()).size(), std::size_t(1));
    QVERIFY(startedFirst);
    // Each of the four workers ran the hook, including the three that took none of the quick
    // requests.
    QCOMPARE(int(started.size()), kWorkers);
}

#include "tst_gateway_units.moc"
