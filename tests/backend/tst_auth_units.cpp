// The auth server's and change feed's pure parts: TOTP, PKCE, redirect and filter rules.
#include "auth_service.h"
#include "realtime_filter.h"
#include "totp.h"

#include <QtTest>

class AuthUnitsTest : public QObject {
    Q_OBJECT

private slots:
    void totpVectors_data();
    void totpVectors();
    void totpWindow_data();
    void totpWindow();
    void base32RoundTrip_data();
    void base32RoundTrip();
    void pkce_data();
    void pkce();
    void redirects_data();
    void redirects();
    void feedFilters_data();
    void feedFilters();
    void qrCodeIsSvg();
};

// RFC 6238 appendix B (SHA-1), last six digits of the eight-digit values.
void AuthUnitsTest::totpVectors_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("code");
    QTest::newRow("59") << qint64(59) << QStringLiteral("287082");
    QTest::newRow("1111111109") << qint64(1111111109) << QStringLiteral("081804");
    QTest::newRow("1111111111") << qint64(1111111111) << QStringLiteral("050471");
    QTest::newRow("1234567890") << qint64(1234567890) << QStringLiteral("005924");
    QTest::newRow("2000000000") << qint64(2000000000) << QStringLiteral("279037");
    QTest::newRow("20000000000") << qint64(20000000000) << QStringLiteral("353130");
}

void AuthUnitsTest::totpVectors()
{
    QFETCH(qint64, time);
    QFETCH(QString, code);
    QCOMPARE(gateway::totpCode(QByteArray("12345678901234567890"), time), code);
}

void AuthUnitsTest::totpWindow_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same step") << qint64(0) << true;
    QTest::newRow("one step early") << qint64(-30) << true;
    QTest::newRow("one step late") << qint64(30) << true;
    QTest::newRow("two steps early") << qint64(-60) << false;
    QTest::newRow("two steps late") << qint64(60) << false;
}

void AuthUnitsTest::totpWindow()
{
    QFETCH(qint64, offset);
    QFETCH(bool, accepted);
    const QByteArray secret("another-secret-20byt");
    const qint64 now = 1797375600; // a step boundary
    QCOMPARE(gateway::totpMatches(secret, gateway::totpCode(secret, now + offset), now), accepted);
    QVERIFY(!gateway::totpMatches(secret, QStringLiteral("12345"), now));
}

void AuthUnitsTest::base32RoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("rfc4648 f") << QByteArray("f") << QStringLiteral("MY");
    QTest::newRow("rfc4648 foob") << QByteArray("foob") << QStringLiteral("MZXW6YQ");
    QTest::newRow("rfc4648 foobar") << QByteArray("foobar") << QStringLiteral("MZXW6YTBOI");
    QTest::newRow("twenty bytes") << QByteArray("12345678901234567890") << QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
}

void AuthUnitsTest::base32RoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(gateway::base32Encode(bytes), text);
    QCOMPARE(gateway::base32Decode(text.toLower()).value_or(QByteArray("?")), bytes);
    QVERIFY(!gateway::base32Decode(text + QStringLiteral("1")).has_value());
}

void AuthUnitsTest::pkce_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("challenge");
    QTest::addColumn<QString>("verifier");
    QTest::addColumn<bool>("matches");
    const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"); // RFC 7636 appendix B
    const QString challenge = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    QTest::newRow("s256") << "s256" << challenge << verifier << true;
    QTest::newRow("S256 upper case") << "S256" << challenge << verifier << true;
    QTest::newRow("s256 wrong verifier") << "s256" << challenge << QString(verifier).replace(0, 1, u'e') << false;
    QTest::newRow("plain") << "plain" << verifier << verifier << true;
    QTest::newRow("plain mismatch") << "plain" << challenge << verifier << false;
    QTest::newRow("verifier too short") << "plain" << "abc" << "abc" << false;
    QTest::newRow("verifier bad characters") << "plain" << verifier + "+" << verifier + "+" << false;
    QTest::newRow("unknown method") << "md5" << challenge << verifier << false;
}

void AuthUnitsTest::pkce()
{
    QFETCH(QString, method);
    QFETCH(QString, challenge);
    QFETCH(QString, verifier);
    QFETCH(bool, matches);
    QCOMPARE(gateway::pkceMatches(method, challenge, verifier), matches);
}

void AuthUnitsTest::redirects_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("loopback v4 any port") << "http://127.0.0.1:3456/auth/callback" << true;
    QTest::newRow("loopback v4 range") << "http://127.10.0.1:9/cb" << true;
    QTest::newRow("loopback v6") << "http://[::1]:3456/auth/callback" << true;
    QTest::newRow("site address") << "https://app.example.gr/welcome" << true;
    QTest::newRow("site host, other port") << "https://app.example.gr:8443/welcome" << false;
    QTest::newRow("site host, other scheme") << "http://app.example.gr/welcome" << false;
    QTest::newRow("other host") << "http://evil.example.com/cb" << false;
    QTest::newRow("loopback name lookalike") << "http://127.0.0.1.evil.example.com/cb" << false;
    QTest::newRow("user info") << "http://attacker@127.0.0.1:3456/cb" << false;
    QTest::newRow("custom scheme") << "brontavela://callback" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
}

void AuthUnitsTest::redirects()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(gateway::isAllowedRedirect(url, QStringLiteral("https://app.example.gr")), allowed);
}

void AuthUnitsTest::feedFilters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::newRow("eq uuid") << "team_id=eq.6f1c2a3e-0000-4000-8000-000000000001" << true << "team_id" << "eq"
                             << "6f1c2a3e-0000-4000-8000-000000000001";
    QTest::newRow("value keeps dots") << "name=neq.a.b.c" << true << "name" << "neq" << "a.b.c";
    QTest::newRow("value keeps equals") << "note=eq.x=y" << true << "note" << "eq" << "x=y";
    QTest::newRow("gte") << "quantity=gte.10" << true << "quantity" << "gte" << "10";
    QTest::newRow("in list") << "status=in.(open,client)" << true << "status" << "in" << "{open,client}";
    QTest::newRow("in without parentheses") << "status=in.open,client" << false << "" << "" << "";
    QTest::newRow("unknown operator") << "name=like.*x" << false << "" << "" << "";
    QTest::newRow("no operator") << "team_id=5" << false << "" << "" << "";
    QTest::newRow("no column") << "=eq.5" << false << "" << "" << "";
}

void AuthUnitsTest::feedFilters()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QString error;
    const auto filter = gateway::parseFeedFilter(text, &error);
    QCOMPARE(filter.has_value(), valid);
    if (!valid) {
        QVERIFY(error.startsWith(QLatin1String("Error parsing `filter` params")));
        return;
    }
    QTEST(filter->column, "column");
    QTEST(filter->op, "op");
    QTEST(filter->value, "value");
}

void AuthUnitsTest::qrCodeIsSvg()
{
    const QString uri = gateway::otpauthUri(QStringLiteral("Zelqor Brontavela"), QStringLiteral("ann@example.com"),
                                            QStringLiteral("GEZDGNBVGY3TQOJQ"));
    QCOMPARE(uri, QStringLiteral("otpauth://totp/Zelqor%20Brontavela:ann%40example.com?algorithm=SHA1&digits=6"
                                 "&issuer=Zelqor%20Brontavela&period=30&secret=GEZDGNBVGY3TQOJQ"));
    const QByteArray svg = gateway::qrCodeSvg(uri.toUtf8());
    QVERIFY(svg.startsWith("<svg "));
    QVERIFY(svg.endsWith("</svg>"));
    QVERIFY(svg.contains("h1v1h-1z"));
}

QTEST_GUILESS_MAIN(AuthUnitsTest)
#include "tst_auth_units.moc"
