/*
 * Checks which pairs of server address and key count as a complete configuration, and that the
 * values built into the program pass the same test. The OAuth redirect address must also agree
 * with the configured port.
 */
#include "config.h"

#include <QTest>

class TestConfig : public QObject
{
    Q_OBJECT
private slots:
    void completeness_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("complete");
        // Passes because only the shape counts here: three non-empty parts split by dots. "abc"
        // has one part and "a..c" an empty middle one, so both fail.
        const QString jwt = QStringLiteral("aaa.bbb.ccc");
        QTest::newRow("https") << QStringLiteral("https://api.example.gr") << jwt << true;
        // Plain http is accepted for this loopback address.
        QTest::newRow("loopback http with port") << QStringLiteral("http://127.0.0.1:54380") << jwt << true;
        QTest::newRow("empty url") << QString() << jwt << false;
        QTest::newRow("relative url") << QStringLiteral("api.example.gr") << jwt << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://api.example.gr") << jwt << false;
        QTest::newRow("empty key") << QStringLiteral("https://api.example.gr") << QString() << false;
        QTest::newRow("key not a token") << QStringLiteral("https://api.example.gr") << QStringLiteral("abc") << false;
        QTest::newRow("key with empty part") << QStringLiteral("https://api.example.gr") << QStringLiteral("a..c") << false;
    }
    void completeness()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(bool, complete);
        QCOMPARE(AppConfig::isComplete(url, key), complete);
    }

    void builtInValues()
    {
        // The overload without arguments looks at the built-in values, so a build configured
        // without them fails here.
        QVERIFY(AppConfig::isComplete());
        QCOMPARE(AppConfig::oauthRedirectUrl(), QStringLiteral("http://127.0.0.1:%1/auth/callback").arg(AppConfig::oauthPort()));
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
