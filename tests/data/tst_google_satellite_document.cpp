#include "google_satellite_document.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

namespace {
const QString kKey = QStringLiteral("AIzaTestKey-0123456789_abcdefghijklmnop");
const QUrl kBase(QStringLiteral("https://maps.example.gr/"));

// The text between "<name>: " and the next comma or newline in the map's options.
QString optionValue(const QString &page, const QString &name)
{
    const QString options = page.section(QStringLiteral("new google.maps.Map("), 1);
    const QRegularExpression re(QStringLiteral("\\b%1: ([^,\\n]+)").arg(QRegularExpression::escape(name)));
    return re.match(options).captured(1).trimmed();
}
} // namespace

class TestGoogleSatelliteDocument : public QObject
{
    Q_OBJECT

private slots:
    void loaderAddress_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("language");
        QTest::newRow("greek") << false << QStringLiteral("el");
        QTest::newRow("english") << true << QStringLiteral("en");
    }
    void loaderAddress()
    {
        QFETCH(bool, english);
        QFETCH(QString, language);
        const QUrl url = GoogleSatellite::loaderUrl(kKey, english, kBase);
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.host(), QStringLiteral("maps.example.gr"));
        QCOMPARE(url.path(), QStringLiteral("/maps/api/js"));
        const QList<QPair<QString, QString>> expected{
            {QStringLiteral("key"), kKey},           {QStringLiteral("loading"), QStringLiteral("async")},
            {QStringLiteral("callback"), QStringLiteral("initSatellite")}, {QStringLiteral("v"), QStringLiteral("quarterly")},
            {QStringLiteral("language"), language},  {QStringLiteral("region"), QStringLiteral("GR")}};
        QCOMPARE(QUrlQuery(url).queryItems(), expected);

        const QString page = googleSatelliteDocument(english, 37.975, 23.735, 12, kKey, kBase);
        QCOMPARE(page.count(kKey), 1);
        QVERIFY(page.contains(QStringLiteral("loader.src = \"") + url.toString(QUrl::FullyEncoded) + u'"'));
    }

    void valuesWrittenExactly()
    {
        const QString page = googleSatelliteDocument(false, 37.97534567891234, -0.5, 12.25, kKey, kBase);
        QCOMPARE(optionValue(page, QStringLiteral("center")), QStringLiteral("{lat: 37.97534567891234"));
        QVERIFY(page.contains(QStringLiteral("lng: -0.5}")));
        QCOMPARE(optionValue(page, QStringLiteral("zoom")), QStringLiteral("12.25"));
        QCOMPARE(optionValue(page, QStringLiteral("mapTypeId")), QStringLiteral("'hybrid'"));
        QCOMPARE(optionValue(page, QStringLiteral("gestureHandling")), QStringLiteral("'none'"));
        QCOMPARE(optionValue(page, QStringLiteral("isFractionalZoomEnabled")), QStringLiteral("true"));
        QCOMPARE(optionValue(page, QStringLiteral("minZoom")), QStringLiteral("6"));
        QCOMPARE(optionValue(page, QStringLiteral("maxZoom")), QStringLiteral("19"));
        QVERIFY(page.contains(QStringLiteral("html,body,#map{height:100%;width:100%;margin:0;overflow:hidden}")));
        QVERIFY(page.contains(QStringLiteral("<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">")));
        QVERIFY(page.contains(QStringLiteral("window.VrelMapBridge.postMessage(JSON.stringify(message))")));
        QVERIFY(page.contains(QStringLiteral("window.chrome.webview.postMessage(message)")));
    }

    void nothingInsertedEndsTheScript()
    {
        // A key with markup in it (a broken build setting) cannot close the script element.
        const QString page = googleSatelliteDocument(false, 1, 2, 3, QStringLiteral("</script><b>"), kBase);
        QCOMPARE(page.count(QStringLiteral("</script>")), 1);
        const QString scriptBody = page.section(QStringLiteral("<script>"), 1).section(QStringLiteral("</script>"), 0, 0);
        QVERIFY(!scriptBody.contains(u'<'));
    }

    void cameraScript()
    {
        QCOMPARE(GoogleSatellite::cameraScript(37.975, 23.735, 12),
                 QStringLiteral(R"(window.setCamera({"lat":37.975,"lng":23.735,"zoom":12}))"));
        QCOMPARE(GoogleSatellite::cameraScript(40.6401234567891, 22.9444, 15.37),
                 QStringLiteral(R"(window.setCamera({"lat":40.6401234567891,"lng":22.9444,"zoom":15.37}))"));
    }
};

QTEST_APPLESS_MAIN(TestGoogleSatelliteDocument)
#include "tst_google_satellite_document.moc"
