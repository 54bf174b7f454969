#include "fake_clock.h"
#include "google_tiles.h"
#include "i18n.h"
#include "theme.h"

#include <QCoroTask>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTest>

namespace {

struct Seen
{
    QByteArray method;
    QString path;
    QString query;
    QByteArray contentType;
    QByteArray body;
};

/** A loopback stand-in for the tile service: answers from a queue and records every request. */
class TileServer
{
public:
    TileServer()
    {
        const auto handle = [this](const QHttpServerRequest &req) {
            m_seen.append({req.method() == QHttpServerRequest::Method::Post ? "POST" : "GET", req.url().path(),
                           req.url().query(QUrl::FullyEncoded), req.value("Content-Type"), req.body()});
            if (m_replies.isEmpty())
                return QHttpServerResponse(QByteArray("{}"), QHttpServerResponse::StatusCode::InternalServerError);
            const auto [status, body] = m_replies.takeFirst();
            return QHttpServerResponse("application/json", body, QHttpServerResponse::StatusCode(status));
        };
        m_server.route("/v1/createSession", handle);
        m_server.route("/tile/v1/viewport", handle);
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }
    void reply(int status, const QByteArray &body) { m_replies.append({status, body}); }
    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    [[nodiscard]] const QList<Seen> &seen() const { return m_seen; }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    QList<QPair<int, QByteArray>> m_replies;
    QList<Seen> m_seen;
};

QByteArray sessionReply(const char *token, qint64 expiry)
{
    return QStringLiteral(R"({"session":"%1","expiry":"%2","tileWidth":256})").arg(QLatin1String(token)).arg(expiry).toUtf8();
}

// QCoro::waitFor never returns when the awaited task throws, so the error is carried out as a value.
template<class T> QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> capture(QCoro::Task<T> task)
{
    std::exception_ptr error;
    try {
        T value = co_await std::move(task);
        co_return std::pair{std::optional<T>(std::move(value)), error};
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::pair{std::optional<T>(), error};
}

template<class T> T await(QCoro::Task<T> task)
{
    auto [value, error] = QCoro::waitFor(capture(std::move(task)));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

} // namespace

class TestGoogleTiles : public QObject
{
    Q_OBJECT

    FakeClock m_clock{QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC)};
    QNetworkAccessManager m_nam;

    qint64 nowSecs() const { return m_clock.now().toSecsSinceEpoch(); }

private slots:
    void initTestCase()
    {
        Clock::setInstance(&m_clock);
        m_nam.setProxy(QNetworkProxy::NoProxy);
    }
    void cleanupTestCase() { Clock::setInstance(nullptr); }
    void init()
    {
        AppColors::apply(AppPalette::ocean, false);
        I18n::setLang(AppLang::el);
    }

    void cachesPerBaseMapThemeAndLanguage()
    {
        TileServer server;
        GoogleTiles tiles(QStringLiteral("KEY-1"), server.url(), &m_nam);
        for (int i = 0; i < 5; ++i)
            server.reply(200, sessionReply(qPrintable(QStringLiteral("tok%1").arg(i)), nowSecs() + 3600));

        QCOMPARE(GoogleTiles::cacheKey(BaseMap::google), QStringLiteral("google/ocean/false/el"));
        const GoogleTileSession first = await(tiles.session(BaseMap::google));
        QCOMPARE(first.session, QStringLiteral("tok0"));
        QCOMPARE(first.expiry, QDateTime::fromSecsSinceEpoch(nowSecs() + 3600));
        QCOMPARE(first.expiry.timeSpec(), Qt::LocalTime);
        QCOMPARE(await(tiles.session(BaseMap::google)), first);
        QCOMPARE(server.seen().size(), 1);

        AppColors::apply(AppPalette::indigo, false);
        QCOMPARE(await(tiles.session(BaseMap::google)).session, QStringLiteral("tok1"));
        AppColors::apply(AppPalette::indigo, true);
        QCOMPARE(await(tiles.session(BaseMap::google)).session, QStringLiteral("tok2"));
        I18n::setLang(AppLang::en);
        QCOMPARE(GoogleTiles::cacheKey(BaseMap::satellite), QStringLiteral("satellite/indigo/true/en"));
        QCOMPARE(await(tiles.session(BaseMap::google)).session, QStringLiteral("tok3"));
        // Back to the first combination: still cached.
        AppColors::apply(AppPalette::ocean, false);
        I18n::setLang(AppLang::el);
        QCOMPARE(await(tiles.session(BaseMap::google)).session, QStringLiteral("tok0"));
        QCOMPARE(server.seen().size(), 4);
        QCOMPARE(tiles.cachedSessions(), 4);
    }

    void sessionRetiredBeforeItsExpiry()
    {
        TileServer server;
        GoogleTiles tiles(QStringLiteral("KEY-1"), server.url(), &m_nam);
        server.reply(200, sessionReply("short", nowSecs() + 299));
        server.reply(200, sessionReply("long", nowSecs() + 1000));
        QCOMPARE(await(tiles.session(BaseMap::google)).session, QStringLiteral("short"));
        // Less than 300 s left: counts as expired and is replaced.
        QCOMPARE(await(tiles.session(BaseMap::google)).session, QStringLiteral("long"));
        QCOMPARE(await(tiles.session(BaseMap::google)).session, QStringLiteral("long"));
        QCOMPARE(server.seen().size(), 2);
        m_clock.advance(std::chrono::seconds(700));
        server.reply(200, sessionReply("next", nowSecs() + 1000));
        QCOMPARE(await(tiles.session(BaseMap::google)).session, QStringLiteral("next"));
        QCOMPARE(server.seen().size(), 3);
        QCOMPARE(tiles.cachedSessions(), 1);
    }

    void validity_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("valid");
        QTest::newRow("301 s left") << 301 << true;
        QTest::newRow("exactly 300 s left") << 300 << false;
        QTest::newRow("already expired") << -5 << false;
    }
    void validity()
    {
        QFETCH(int, secondsLeft);
        QFETCH(bool, valid);
        const GoogleTileSession s{QStringLiteral("t"), m_clock.now().addSecs(secondsLeft).toLocalTime()};
        QCOMPARE(s.isValid(), valid);
        QVERIFY(!GoogleTileSession{}.isValid());
    }

    void retriesInEnglish_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");
        QTest::newRow("greek, 404 then 200") << false << 404 << 200 << 2 << QString();
        QTest::newRow("english, 400 then 200, same body") << true << 400 << 200 << 2 << QString();
        QTest::newRow("greek, 400 twice") << false << 400 << 400 << 2
                                          << QStringLiteral("Δεν ήταν δυνατή η σύνδεση στον χάρτη Google (400).");
        QTest::newRow("403 for the road map, no retry") << false << 403 << 200 << 1
                                                        << QStringLiteral("Δεν ήταν δυνατή η σύνδεση στον χάρτη Google (403).");
        QTest::newRow("500, no retry") << false << 500 << 200 << 1
                                       << QStringLiteral("Δεν ήταν δυνατή η σύνδεση στον χάρτη Google (500).");
    }
    void retriesInEnglish()
    {
        QFETCH(bool, english);
        QFETCH(int, firstStatus);
        QFETCH(int, secondStatus);
        QFETCH(int, requests);
        QFETCH(QString, error);
        I18n::setLang(english ? AppLang::en : AppLang::el);
        TileServer server;
        GoogleTiles tiles(QStringLiteral("KEY-1"), server.url(), &m_nam);
        server.reply(firstStatus, "{}");
        server.reply(secondStatus, sessionReply("tok", nowSecs() + 3600));
        QString thrown;
        try {
            await(tiles.session(BaseMap::google));
        } catch (const GoogleTilesException &e) {
            thrown = e.message();
        }
        QCOMPARE(thrown, error);
        QCOMPARE(server.seen().size(), requests);
        const QJsonObject firstBody = QJsonDocument::fromJson(server.seen()[0].body).object();
        QCOMPARE(firstBody.value(QStringLiteral("language")).toString(), english ? QStringLiteral("en-US") : QStringLiteral("el-GR"));
        if (requests == 2) {
            QCOMPARE(QJsonDocument::fromJson(server.seen()[1].body).object().value(QStringLiteral("language")).toString(),
                     QStringLiteral("en-US"));
            if (english)
                QCOMPARE(server.seen()[1].body, server.seen()[0].body);
        }
        QCOMPARE(tiles.cachedSessions(), error.isEmpty() ? 1 : 0);
    }

    void satelliteRefused()
    {
        TileServer server;
        GoogleTiles tiles(QStringLiteral("KEY-1"), server.url(), &m_nam);
        server.reply(403, "{}");
        QVERIFY_THROWS_EXCEPTION(GoogleTilesException, await(tiles.session(BaseMap::satellite)));
        server.reply(403, "{}");
        try {
            await(tiles.session(BaseMap::satellite));
        } catch (const GoogleTilesException &e) {
            QCOMPARE(e.message(), QStringLiteral("Ο δορυφορικός χάρτης Google δεν είναι διαθέσιμος για αυτόν τον λογαριασμό ή την περιοχή."));
        }
    }

    void requestShape()
    {
        TileServer server;
        GoogleTiles tiles(QStringLiteral("KEY+1"), server.url(), &m_nam);
        server.reply(200, R"({"session":"S1","expiry":1900000000})");
        QCOMPARE(await(tiles.session(BaseMap::satellite)).expiry, QDateTime::fromSecsSinceEpoch(1900000000));
        const Seen &s = server.seen().at(0);
        QCOMPARE(s.method, QByteArray("POST"));
        QCOMPARE(s.path, QStringLiteral("/v1/createSession"));
        QCOMPARE(s.query, QStringLiteral("key=KEY%2B1"));
        QCOMPARE(s.contentType, QByteArray("application/json"));
        QCOMPARE(s.body, QByteArray(R"({"mapType":"satellite","language":"el-GR","region":"GR","layerTypes":["layerRoadmap"]})"));
    }

    void bodies()
    {
        AppColors::apply(AppPalette::blue, true);
        QCOMPARE(GoogleTiles::sessionRequestBody(BaseMap::google, false),
                 QByteArray(R"({"mapType":"roadmap","language":"en-US","region":"GR","styles":[)"
                            R"({"stylers":[{"saturation":-35}]},)"
                            R"({"featureType":"poi","stylers":[{"visibility":"off"}]},)"
                            R"({"featureType":"transit","stylers":[{"visibility":"simplified"}]}]})"));
        QCOMPARE(GoogleTiles::sessionRequest(BaseMap::google, true).value(QStringLiteral("styles")).toArray().size(), 3);

        AppColors::apply(AppPalette::ocean, false);
        const QList<MapStyleRule> dark = mapStyles();
        QCOMPARE(dark.size(), 9);
        QCOMPARE(dark[0].toJson(), QByteArray(R"({"stylers":[{"saturation":-40},{"lightness":-10}]})"));
        const QStringList colours{QStringLiteral("#0e1f2d"), QStringLiteral("#8fa9b8"), QStringLiteral("#071520"),
                                  QStringLiteral("#304657"), QStringLiteral("#19596c"), QStringLiteral("#050e15")};
        for (int i = 1; i <= 6; ++i)
            QCOMPARE(dark[i].stylers.at(0).second.toString(), colours[i - 1]);
        QCOMPARE(dark[6].toJson(), QByteArray(R"({"featureType":"water","elementType":"geometry","stylers":[{"color":"#050e15"}]})"));
        QCOMPARE(dark[5].featureType, QStringLiteral("road.highway"));
        QCOMPARE(dark[8].toJson(), QByteArray(R"({"featureType":"transit","stylers":[{"visibility":"simplified"}]})"));
        // The satellite body carries no styles, the road map's no layer types.
        QVERIFY(!GoogleTiles::sessionRequest(BaseMap::satellite, true).contains(QStringLiteral("styles")));
        QVERIFY(!GoogleTiles::sessionRequest(BaseMap::google, true).contains(QStringLiteral("layerTypes")));
    }

    void hex_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("hex");
        QTest::newRow("opaque") << QColor(0x0e, 0x1f, 0x2d) << QStringLiteral("#0e1f2d");
        QTest::newRow("alpha dropped") << QColor(255, 0, 170, 10) << QStringLiteral("#ff00aa");
        QTest::newRow("half rounds up") << QColor::fromRgbF(0.5f / 255.0f * 3.0f, 0, 0) << QStringLiteral("#020000");
    }
    void hex()
    {
        QFETCH(QColor, color);
        QFETCH(QString, hex);
        QCOMPARE(hexColor(color), hex);
    }

    void copyright_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("text kept with its blanks") << 200 << QByteArray(R"({"copyright":"  Map data ©2026 Google  "})") << QStringLiteral("  Map data ©2026 Google  ");
        QTest::newRow("blanks only") << 200 << QByteArray(R"({"copyright":"   "})") << QStringLiteral("Google");
        QTest::newRow("missing") << 200 << QByteArray("{}") << QStringLiteral("Google");
        QTest::newRow("not text") << 200 << QByteArray(R"({"copyright":5})") << QStringLiteral("Google");
        QTest::newRow("error status") << 503 << QByteArray(R"({"copyright":"x"})") << QStringLiteral("Google");
    }
    void copyright()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        TileServer server;
        GoogleTiles tiles(QStringLiteral("K"), server.url(), &m_nam);
        server.reply(status, body);
        const GoogleTileSession s{QStringLiteral("S/1"), m_clock.now().addSecs(3600)};
        QCOMPARE(await(tiles.copyright(s, 12, 38.05, 37.9, 23.85, 23.6)), text);
        QCOMPARE(server.seen().at(0).path, QStringLiteral("/tile/v1/viewport"));
        QCOMPARE(server.seen().at(0).query,
                 QStringLiteral("session=S%2F1&key=K&zoom=12&north=38.05&south=37.9&east=23.85&west=23.6"));
    }

    void urlTemplate()
    {
        GoogleTiles tiles(QStringLiteral("KEY"), QUrl(QStringLiteral("https://tiles.example.gr/")), &m_nam);
        QCOMPARE(tiles.urlTemplate({QStringLiteral("tok"), {}}),
                 QStringLiteral("https://tiles.example.gr/v1/2dtiles/{z}/{x}/{y}?session=tok&key=KEY"));
    }

    void failures()
    {
        // Nothing listens on a port that was just freed.
        quint16 closedPort;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        GoogleTiles down(QStringLiteral("K"), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), &m_nam);
        try {
            await(down.session(BaseMap::google));
            QFAIL("no error");
        } catch (const TileServiceError &e) {
            QCOMPARE(e.kind(), TileServiceError::Kind::transport);
            QVERIFY(!e.text().contains(QLatin1String("key=")));
        }
        QVERIFY_THROWS_EXCEPTION(TileServiceError, await(down.copyright({QStringLiteral("s"), {}}, 3, 1, 0, 1, 0)));

        // A server that accepts and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        GoogleTiles stalled(QStringLiteral("K"), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())), &m_nam);
        stalled.setSessionTimeout(300);
        try {
            await(stalled.session(BaseMap::google));
            QFAIL("no error");
        } catch (const TileServiceError &e) {
            QCOMPARE(e.kind(), TileServiceError::Kind::timeout);
        }

        TileServer server;
        GoogleTiles tiles(QStringLiteral("K"), server.url(), &m_nam);
        server.reply(200, R"({"expiry":"1900000000"})");
        QVERIFY_THROWS_EXCEPTION(TileServiceError, await(tiles.session(BaseMap::google)));
        server.reply(200, R"({"session":"s","expiry":"soon"})");
        QVERIFY_THROWS_EXCEPTION(TileServiceError, await(tiles.session(BaseMap::google)));
        QCOMPARE(tiles.cachedSessions(), 0);
    }

    void refusesKeysOverPlainHttp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("safe");
        QTest::newRow("https") << QStringLiteral("https://tile.googleapis.com") << true;
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:9") << true;
        QTest::newRow("localhost http") << QStringLiteral("http://localhost:9") << true;
        QTest::newRow("remote http") << QStringLiteral("http://tile.example.gr") << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://tile.example.gr") << false;
    }
    void refusesKeysOverPlainHttp()
    {
        QFETCH(QString, url);
        QFETCH(bool, safe);
        QCOMPARE(GoogleTiles::isSafeBaseUrl(QUrl(url)), safe);
        if (!safe) {
            GoogleTiles tiles(QStringLiteral("K"), QUrl(url), &m_nam);
            QVERIFY_THROWS_EXCEPTION(TileServiceError, await(tiles.session(BaseMap::google)));
        }
    }

    void baseMaps()
    {
        QCOMPARE(BaseMaps::text(BaseMap::satellite), QStringLiteral("BaseMap.satellite"));
        QCOMPARE(BaseMaps::label(BaseMap::google), QStringLiteral("Χάρτης Google"));
        QCOMPARE(BaseMaps::fromName(QStringLiteral("osm")), std::optional(BaseMap::osm));
        QCOMPARE(BaseMaps::fromName(QStringLiteral("OSM")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestGoogleTiles)
#include "tst_google_tiles.moc"
