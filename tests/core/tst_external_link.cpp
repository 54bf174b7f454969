// Which links open at once, which ask first, which never open; and the mailto and tel builders.
#include "external_link.h"
#include "recording_launcher.h"

#include <QCoroTask>
#include <QTest>

namespace {

class ScriptedConfirmer final : public LinkConfirmer
{
public:
    bool answer = false;
    QStringList shown;
    QCoro::Task<bool> confirm(const QUrl &, const QString &target) override
    {
        shown << target;
        co_return answer;
    }
};

bool run(QCoro::Task<bool> task)
{
    bool result = false;
    bool done = false;
    task.then([&](bool value) {
        result = value;
        done = true;
    });
    if (!done)
        qFatal("the link task did not complete synchronously over its fakes");
    return result;
}

} // namespace

class TestExternalLink : public QObject
{
    Q_OBJECT
private slots:
    void trust_data();
    void trust();
    void open_data();
    void open();
    void launcherFailureIsFalse();
    void builders_data();
    void builders();
};

void TestExternalLink::trust_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("kind");

    QTest::newRow("google maps") << "https://www.google.com/maps/dir/?api=1" << true << "web";
    QTest::newRow("google bare") << "https://google.com/" << true << "web";
    QTest::newRow("greek google") << "http://maps.google.gr/x" << true << "web";
    QTest::newRow("osm") << "https://www.openstreetmap.org/#map=12/38/23" << true << "web";
    QTest::newRow("registry portal") << "https://publicity.businessportal.gr/company/123" << true << "web";
    QTest::newRow("transparency") << "https://diavgeia.gov.gr/decision/view/ABC" << true << "web";
    QTest::newRow("procurement") << "https://cerpp.eprocurement.gov.gr/khmdhs-opendata/x" << true << "web";
    QTest::newRow("state aid") << "https://webgate.ec.europa.eu/competition/transparency/" << true << "web";
    QTest::newRow("own site") << "https://brontavela.gr/help" << true << "web";
    QTest::newRow("upper case host") << "HTTPS://WWW.GOOGLE.COM/maps" << true << "web";
    QTest::newRow("tail without dot") << "https://notgoogle.com/" << false << "web";
    QTest::newRow("domain in the middle") << "https://google.com.evil.example/" << false << "web";
    QTest::newRow("domain in the path") << "https://evil.example/google.com" << false << "web";
    QTest::newRow("business site") << "https://taverna-nikos.gr" << false << "web";
    QTest::newRow("web without host") << "http:foo" << false << "web";
    QTest::newRow("mailto") << "mailto:info@taverna.gr?subject=Hi" << true << "mail";
    QTest::newRow("tel") << "tel:+302101234567" << true << "phone";
    QTest::newRow("tel with junk") << "tel:javascript-ish" << true << "phone";
    QTest::newRow("trusted host, other scheme") << "ftp://google.com/file" << false << "refused";
    QTest::newRow("javascript") << "javascript:alert(1)" << false << "refused";
    QTest::newRow("file") << "file:///etc/passwd" << false << "refused";
    QTest::newRow("bare path") << "/local/path" << false << "refused";
    QTest::newRow("custom scheme") << "brontavela-update://install" << false << "refused";
}

void TestExternalLink::trust()
{
    QFETCH(QString, link);
    QFETCH(bool, trusted);
    QFETCH(QString, kind);
    const QUrl url(link);
    QCOMPARE(ExternalLinks::isTrustedLink(url), trusted);
    const QString kinds[] = {QStringLiteral("web"), QStringLiteral("mail"), QStringLiteral("phone"),
                             QStringLiteral("refused")};
    QCOMPARE(kinds[int(ExternalLinks::kindOf(url))], kind);
}

void TestExternalLink::open_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("shown"); // empty: no dialog
    QTest::addColumn<bool>("opened");

    QTest::newRow("trusted opens at once") << "https://maps.google.com/?q=x" << false << "" << true;
    QTest::newRow("tel opens at once") << "tel:2101234567" << false << "" << true;
    QTest::newRow("untrusted confirmed") << "https://taverna.gr/menu" << true << "taverna.gr" << true;
    QTest::newRow("untrusted declined") << "https://taverna.gr/menu" << false << "taverna.gr" << false;
    QTest::newRow("no host shows the link") << "http:menu.html" << true << "http:menu.html" << true;
    // Greek omicrons look like "o": the question names the host the browser will really reach.
    QTest::newRow("look-alike host in its ASCII form")
        << QString::fromUtf8("https://g\u03bf\u03bfgle.com/login") << true << "xn--ggle-0nda.com" << true;
    QTest::newRow("Greek host in its ASCII form")
        << QString::fromUtf8("https://\u03c4\u03b1\u03b2\u03ad\u03c1\u03bd\u03b1.gr/") << false << "xn--ixahbc0dxar.gr" << false;
    QTest::newRow("refused scheme, no dialog") << "javascript:alert(1)" << true << "" << false;
    QTest::newRow("refused file") << "file:///tmp/x.exe" << true << "" << false;
}

void TestExternalLink::open()
{
    QFETCH(QString, link);
    QFETCH(bool, confirm);
    QFETCH(QString, shown);
    QFETCH(bool, opened);
    RecordingLauncher launcher;
    ScriptedConfirmer confirmer;
    confirmer.answer = confirm;
    const bool result = run(openExternalLink(QUrl(link), confirmer, launcher));
    QCOMPARE(result, opened);
    QCOMPARE(confirmer.shown, shown.isEmpty() ? QStringList() : QStringList{shown});
    QCOMPARE(launcher.opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(launcher.opened.first(), QUrl(link));
}

void TestExternalLink::launcherFailureIsFalse()
{
    RecordingLauncher launcher;
    launcher.answer = false;
    ScriptedConfirmer confirmer;
    QVERIFY(!run(openExternalLink(QUrl(QStringLiteral("https://www.google.com/")), confirmer, launcher)));
    QCOMPARE(launcher.opened.size(), 1);
}

void TestExternalLink::builders_data()
{
    QTest::addColumn<QUrl>("link");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("mailto plain") << ExternalLinks::mailtoLink(QStringLiteral(" info@taverna.gr "))
                                  << QByteArray("mailto:info@taverna.gr");
    QTest::newRow("mailto fields stay fields")
        << ExternalLinks::mailtoLink(QStringLiteral("a@b.gr"), QStringLiteral("Προσφορά & όροι"),
                                     QStringLiteral("Γεια σας,\nκαλή μέρα"))
        << QByteArray("mailto:a@b.gr?subject=%CE%A0%CF%81%CE%BF%CF%83%CF%86%CE%BF%CF%81%CE%AC%20%26%20"
                      "%CF%8C%CF%81%CE%BF%CE%B9&body=%CE%93%CE%B5%CE%B9%CE%B1%20%CF%83%CE%B1%CF%82%2C%0A%CE%BA"
                      "%CE%B1%CE%BB%CE%AE%20%CE%BC%CE%AD%CF%81%CE%B1");
    QTest::newRow("mailto address percent-encoded")
        << ExternalLinks::mailtoLink(QStringLiteral("γραφείο+info@ταβέρνα.gr"), {}, QStringLiteral("a=b?c&d"))
        << QByteArray("mailto:%CE%B3%CF%81%CE%B1%CF%86%CE%B5%CE%AF%CE%BF%2Binfo@%CF%84%CE%B1%CE%B2%CE%AD%CF%81%CE%BD%CE%B1.gr"
                      "?body=a%3Db%3Fc%26d");
    // A stored address never adds recipients, header fields or a body: the whole link is refused.
    for (const char *hostile : {"a@b.gr?cc=x@y.gr", "a@b.gr&body=hi", "a@b.gr,evil@x.gr", "a@b.gr;evil@x.gr",
                                "a@b.gr%3Fbcc=x@y.gr", "a@b.gr%26subject=x", "a@b.gr\r\nBcc: x@y.gr", "a@b.gr%0Abcc",
                                "a%2Cb@c.gr", "", "   "})
        QTest::newRow(qPrintable(QStringLiteral("mailto refused: ") + QString::fromUtf8(hostile).toHtmlEscaped()))
            << ExternalLinks::mailtoLink(QString::fromUtf8(hostile), QStringLiteral("Θέμα"), QStringLiteral("Κείμενο"))
            << QByteArray();
    QTest::newRow("tel keeps dialable") << ExternalLinks::telLink(QStringLiteral("+30 210-123 4567"))
                                        << QByteArray("tel:+302101234567");
    QTest::newRow("tel drops letters") << ExternalLinks::telLink(QStringLiteral("210 12 javascript:34 # 5"))
                                       << QByteArray("tel:2101234%235"); // "#" would start a fragment
    QTest::newRow("tel plus only first") << ExternalLinks::telLink(QStringLiteral("00+30"))
                                         << QByteArray("tel:0030");
    QTest::newRow("tel extension") << ExternalLinks::telLink(QStringLiteral("6942601815 ext. 12"))
                                   << QByteArray("tel:6942601815;ext=12");
    QTest::newRow("tel Greek extension") << ExternalLinks::telLink(QStringLiteral("210 1234567 εσωτ. 305"))
                                         << QByteArray("tel:2101234567;ext=305");
    QTest::newRow("tel x extension") << ExternalLinks::telLink(QStringLiteral("+30 210 1234567 x7"))
                                     << QByteArray("tel:+302101234567;ext=7");
    // Nothing to dial: no link at all, never an empty "tel:" for the dialler.
    QTest::newRow("tel of letters only") << ExternalLinks::telLink(QStringLiteral("καλέστε μας")) << QByteArray();
    QTest::newRow("tel of a lone plus") << ExternalLinks::telLink(QStringLiteral("+ (ext)")) << QByteArray();
    QTest::newRow("tel two numbers, slash") << ExternalLinks::telLink(QStringLiteral("6942601815 / 6970830166"))
                                            << QByteArray("tel:6942601815");
    QTest::newRow("tel two numbers, comma") << ExternalLinks::telLink(QStringLiteral("2101234567, 2107654321"))
                                            << QByteArray("tel:2101234567");
    QTest::newRow("tel two numbers, ή") << ExternalLinks::telLink(QStringLiteral("2101234567 ή 6970830166"))
                                        << QByteArray("tel:2101234567");
}

void TestExternalLink::builders()
{
    QFETCH(QUrl, link);
    QFETCH(QByteArray, expected);
    if (expected.isEmpty()) {
        QVERIFY(link.isEmpty());
        return;
    }
    QVERIFY(link.isValid());
    QCOMPARE(link.toEncoded(), expected);
    QVERIFY(ExternalLinks::kindOf(link) != LinkKind::refused);
}

QTEST_GUILESS_MAIN(TestExternalLink)
#include "tst_external_link.moc"
