/*
 * Checks the browse map's model without a window: the tile layer it names, the credits it lists,
 * the camera box it emits and the marker lists it builds for pins and clusters. Network answers
 * come from a loopback server that plays queued replies, and delays run on a fake clock that moves
 * when a test advances it. Replies still travel through the real event loop, so results that
 * depend on them are awaited with QTRY macros, while timer steps are exact to the millisecond. The
 * fakes stay installed for the whole run; each test builds a fresh model.
 */
#include "business_map_model.h"
#include "fake_clock.h"
#include "i18n.h"
#include "theme.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

/** The tile service on loopback: answers from a queue and records the requests. */
class TileServer
{
public:
    // One handler serves both routes, so replies go out in the order requests arrive, whichever
    // path they ask for. A test that expects a session and then a viewport call has to queue the
    // answers in that order.
    TileServer()
    {
        const auto handle = [this](const QHttpServerRequest &req) {
            // Recorded before a reply is chosen, so a request that finds the queue empty and gets
            // the 500 is counted too.
            m_seen.append(req.url().path() + u'?' + req.url().query(QUrl::FullyEncoded));
            if (m_replies.isEmpty())
                return QHttpServerResponse(QByteArray("{}"), QHttpServerResponse::StatusCode::InternalServerError);
            const auto [status, body] = m_replies.takeFirst();
            return QHttpServerResponse("application/json", body, QHttpServerResponse::StatusCode(status));
        };
        m_server.route("/v1/createSession", handle);
        m_server.route("/tile/v1/viewport", handle);
        // Port 0 lets the system pick a free port, so parallel runs don't collide; url() is built
        // from the port returned here.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }
    void reply(int status, const QByteArray &body) { m_replies.append({status, body}); }
    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    [[nodiscard]] const QStringList &seen() const { return m_seen; }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    QList<QPair<int, QByteArray>> m_replies;
    QStringList m_seen;
};

// Zoom is the one value that varies. The box is fixed at 37.9 to 38.1 north and 23.6 to 23.9 east,
// and the tests compare against those numbers.
QVariantMap bounds(double zoom)
{
    return {{QStringLiteral("north"), 38.1}, {QStringLiteral("south"), 37.9}, {QStringLiteral("east"), 23.9},
            {QStringLiteral("west"), 23.6}, {QStringLiteral("zoom"), zoom}};
}

MapPin pin(const char *id, LeadStatus status = LeadStatus::open, bool isNew = false)
{
    return {QString::fromLatin1(id), 38, 23.7, status, QStringLiteral("c"), QStringLiteral("Καφέ ") + QLatin1String(id), isNew};
}

} // namespace

class TestBusinessMapModel : public QObject
{
    Q_OBJECT

    FakeClock m_clock{QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC)};
    FakeScheduler m_scheduler{&m_clock};
    QNetworkAccessManager m_nam;

    // The expiry is one hour (3600 s) after the fake clock's now, not the computer's, because the
    // fake date may lie far from the real one.
    QByteArray session(const char *token) const
    {
        return QStringLiteral(R"({"session":"%1","expiry":%2})").arg(QLatin1String(token)).arg(m_clock.now().toSecsSinceEpoch() + 3600).toUtf8();
    }

private slots:
    void initTestCase()
    {
        Clock::setInstance(&m_clock);
        Scheduler::setInstance(&m_scheduler);
        // Loopback requests must go straight to the test server, even on a machine with a system
        // proxy.
        m_nam.setProxy(QNetworkProxy::NoProxy);
        AppColors::apply(AppPalette::ocean, false);
        I18n::setLang(AppLang::el);
    }
    void cleanupTestCase()
    {
        // The fakes are members of this object, so the global pointers are cleared before it goes
        // away. The scheduler goes first because it refers to the clock.
        Scheduler::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }

    void withoutTileServiceEveryBaseMapIsOsm_data()
    {
        QTest::addColumn<QString>("baseMap");
        QTest::newRow("google") << QStringLiteral("google");
        QTest::newRow("satellite") << QStringLiteral("satellite");
        QTest::newRow("osm") << QStringLiteral("osm");
    }
    // No setTiles() call is made, so the chosen base map has no tile service behind it and all
    // three rows end at the same OSM layer, dark matrix and credits.
    void withoutTileServiceEveryBaseMapIsOsm()
    {
        QFETCH(QString, baseMap);
        BusinessMapModel model;
        model.setBaseMapName(baseMap);
        QVERIFY(!model.useGoogle());
        QVERIFY(!model.useSatelliteBrowser());
        QCOMPARE(model.tileLayerKey(), QStringLiteral("osm"));
        QCOMPARE(model.tileUrlTemplate(), QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
        QCOMPARE(model.tileMaxNativeZoom(), 19);
        QCOMPARE(model.tileColorMatrix(), BusinessMapModel::darkTilesMatrix());
        const QVariantList sources = model.attributionSources();
        QCOMPARE(sources.size(), 2);
        QCOMPARE(sources[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("OpenStreetMap contributors"));
        QVERIFY(sources[0].toMap().value(QStringLiteral("prefixSign")).toBool());
        QCOMPARE(sources[0].toMap().value(QStringLiteral("link")).toString(), QString::fromLatin1(BusinessMapModel::kOsmCopyrightUrl));
        QCOMPARE(sources[1].toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Επιχειρήσεις: Overture Maps Foundation (CDLA-Permissive-2.0)"));
        QVERIFY(!sources[1].toMap().value(QStringLiteral("prefixSign")).toBool());
    }

    void googleSessionThenDebouncedAttribution()
    {
        TileServer server;
        GoogleTiles tiles(QStringLiteral("K"), server.url(), &m_nam);
        // Queued before setTiles(), which sets off the session request; with an empty queue the
        // answer would be a 500.
        server.reply(200, session("tok"));
        BusinessMapModel model;
        QSignalSpy layer(&model, &BusinessMapModel::tileLayerChanged);
        QSignalSpy errors(&model, &BusinessMapModel::mapError);
        model.setTiles(&tiles);
        // Google is in use at once, with no base map set, although its template stays empty until
        // the event loop has delivered the session.
        QVERIFY(model.useGoogle());
        // No layer until the session arrives.
        QCOMPARE(model.tileUrlTemplate(), QString());
        QTRY_VERIFY(model.heldSession().has_value());
        QCOMPARE(model.tileLayerKey(), QStringLiteral("google-google-tok"));
        QVERIFY(model.tileUrlTemplate().endsWith(QStringLiteral("/v1/2dtiles/{z}/{x}/{y}?session=tok&key=K")));
        QCOMPARE(model.tileMaxNativeZoom(), 22);
        QVERIFY(model.tileColorMatrix().isEmpty());
        QCOMPARE(model.googleAttribution(), QStringLiteral("Google"));
        QCOMPARE(errors.size(), 0);

        QSignalSpy boxes(&model, &BusinessMapModel::bbox);
        // One viewport answer is queued for two camera reports: a second request would draw the
        // fallback 500.
        server.reply(200, R"({"copyright":"Map data ©2026 Google"})");
        model.reportCamera(bounds(12.4));
        model.reportCamera(bounds(12.5));
        QCOMPARE(boxes.size(), 2);
        const QVariantMap box = boxes.last().first().toMap();
        QCOMPARE(box.value(QStringLiteral("minLat")).toDouble(), 37.9);
        QCOMPARE(box.value(QStringLiteral("maxLng")).toDouble(), 23.9);
        QCOMPARE(box.value(QStringLiteral("zoom")).toDouble(), 12.5);
        // Bursts of camera changes make one request, 600 ms after the last.
        QCOMPARE(m_scheduler.pending(), 1);
        m_scheduler.advance(std::chrono::milliseconds(599));
        QCOMPARE(server.seen().size(), 1);
        QSignalSpy attribution(&model, &BusinessMapModel::attributionChanged);
        // 599 + 1 reaches the 600 ms, so the timer fires inside this call. The reply needs the
        // real event loop and is awaited below.
        m_scheduler.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(model.googleAttribution(), QStringLiteral("Map data ©2026 Google"));
        QCOMPARE(server.seen().size(), 2);
        // The last report's zoom, 12.5, goes to the service as the whole number 13, though bbox
        // carried the fraction.
        QVERIFY(server.seen()[1].contains(QStringLiteral("&zoom=13&north=38.1&south=37.9&east=23.9&west=23.6")));
        QCOMPARE(model.attributionSources().first().toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Map data ©2026 Google"));

        // Ending the view stops the pending timer.
        model.reportCamera(bounds(12));
        QCOMPARE(m_scheduler.pending(), 1);
        model.dispose();
        QCOMPARE(m_scheduler.pending(), 0);
    }

    // A refused session gives one error, with the HTTP status put into the message (500 here), and
    // leaves the model holding no session.
    void sessionFailureReported()
    {
        TileServer server;
        GoogleTiles tiles(QStringLiteral("K"), server.url(), &m_nam);
        server.reply(500, "{}");
        BusinessMapModel model;
        QSignalSpy errors(&model, &BusinessMapModel::mapError);
        model.setTiles(&tiles);
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("Δεν ήταν δυνατή η σύνδεση στον χάρτη Google (500)."));
        QVERIFY(!model.heldSession());
    }

    void lateSessionForAnAbandonedBaseMapIsDropped()
    {
        // A service that answers only when told to.
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost, 0));
        GoogleTiles tiles(QStringLiteral("K"), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort())), &m_nam);
        BusinessMapModel model;
        QSignalSpy errors(&model, &BusinessMapModel::mapError);
        model.setTiles(&tiles);
        QTRY_VERIFY(raw.hasPendingConnections());
        QTcpSocket *socket = raw.nextPendingConnection();
        // The base map changes after the request has reached the server; before that there would
        // be no answer in flight to arrive late.
        QTRY_VERIFY(socket->bytesAvailable() > 0);
        model.setBaseMap(BaseMap::osm);
        const QByteArray body = session("late");
        // A full HTTP answer by hand: Content-Length is counted from the body's bytes, and the
        // empty line ends the headers, without which the client would keep waiting.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->flush();
        // The cached session proves that the answer was received and read. Checked any earlier,
        // the model would hold no session whether or not it drops late ones.
        QTRY_COMPARE(tiles.cachedSessions(), 1);
        QCoreApplication::processEvents();
        QVERIFY(!model.heldSession());
        QCOMPARE(model.tileLayerKey(), QStringLiteral("osm"));
        QCOMPARE(errors.size(), 0);
    }

    void satelliteUsesTheWebMapSlot()
    {
        TileServer server;
        GoogleTiles tiles(QStringLiteral("K"), server.url(), &m_nam);
        BusinessMapModel model;
        model.setBaseMap(BaseMap::satellite);
        model.setTiles(&tiles);
        QVERIFY(model.useSatelliteBrowser());
        QVERIFY(!model.hasTileLayer());
        QVERIFY(!model.heldSession());
        const QVariantList sources = model.attributionSources();
        QCOMPARE(sources.size(), 1);
    }

    void pinMarkersRebuiltOnlyWhenInputsChange()
    {
        BusinessMapModel model;
        const QList<MapPin> pins{pin("a"), pin("b", LeadStatus::client, true), pin("c", LeadStatus::rejected)};
        model.setPins(pins);
        const QVariantList first = model.markers();
        QCOMPARE(first.size(), 3);
        // isSharedWith() compares storage, not content, so it tells the cached list from an equal
        // rebuilt one. Holding first keeps its storage alive, so a rebuild can't land at the same
        // address.
        QVERIFY(model.markers().isSharedWith(first));
        // The same list object again: still the cached markers.
        QSignalSpy changed(&model, &BusinessMapModel::markersChanged);
        model.setPins(model.pinList());
        QCOMPARE(changed.size(), 0);
        QVERIFY(model.markers().isSharedWith(first));

        const QVariantMap b = first[1].toMap();
        QCOMPARE(b.value(QStringLiteral("key")).toString(), QStringLiteral("b"));
        QCOMPARE(b.value(QStringLiteral("width")).toInt(), 32);
        QCOMPARE(b.value(QStringLiteral("group")).toInt(), 1);
        QCOMPARE(b.value(QStringLiteral("tooltip")).toString(), QStringLiteral("Καφέ b · ΝΕΑ"));
        QCOMPARE(first[0].toMap().value(QStringLiteral("tooltip")).toString(), QStringLiteral("Καφέ a"));
        QCOMPARE(first[2].toMap().value(QStringLiteral("group")).toInt(), 2);

        model.setSelectedId(QStringLiteral("c"));
        QCOMPARE(changed.size(), 1);
        const QVariantList second = model.markers();
        QVERIFY(!second.isSharedWith(first));
        QCOMPARE(second[2].toMap().value(QStringLiteral("width")).toInt(), 46);
        QCOMPARE(second[2].toMap().value(QStringLiteral("height")).toInt(), 46);
        QVERIFY(second[2].toMap().value(QStringLiteral("selected")).toBool());

        // An equal but new list counts as new.
        model.setPins(QList<MapPin>(pins.begin(), pins.end()));
        // The iterator constructor copies the pins into new storage. A plain copy of the list
        // would share the old storage and count as the same list.
        QCOMPARE(changed.size(), 2);
        QVERIFY(!model.markers().isSharedWith(second));
    }

    void serverClusterMarkers()
    {
        BusinessMapModel model;
        MapCluster many{38, 23.7, 40, 3, 5, 2, std::nullopt};
        // Both status counts are 1 here and the mark still comes out as client, so client goes
        // before rejected. With 0 and 1 the next one is rejected, and with 0 and 0 the last is
        // open.
        MapCluster client{38.1, 23.8, 1, 1, 1, 0, QStringLiteral("b1")};
        MapCluster rejected{38.2, 23.9, 1, 0, 1, 1, QStringLiteral("b2")};
        MapCluster open{38.3, 24.0, 1, 0, 0, 0, QStringLiteral("b3")};
        model.setClusters({many, client, rejected, open});
        const QVariantList marks = model.clusterMarkers();
        QCOMPARE(marks.size(), 4);
        QCOMPARE(marks[0].toMap().value(QStringLiteral("width")).toInt(), 56);
        QVERIFY(!marks[0].toMap().value(QStringLiteral("single")).toBool());
        QVERIFY(marks[0].toMap().value(QStringLiteral("hasNew")).toBool());
        QCOMPARE(marks[1].toMap().value(QStringLiteral("width")).toInt(), 22);
        QCOMPARE(marks[1].toMap().value(QStringLiteral("status")).toString(), QStringLiteral("client"));
        QCOMPARE(marks[2].toMap().value(QStringLiteral("status")).toString(), QStringLiteral("rejected"));
        QVERIFY(marks[2].toMap().value(QStringLiteral("hasNew")).toBool());
        QCOMPARE(marks[3].toMap().value(QStringLiteral("status")).toString(), QStringLiteral("open"));
        QVERIFY(model.clusterMarkers().isSharedWith(marks));

        const QVariantMap target = model.zoomIntoTarget(marks[1].toMap(), 11);
        QCOMPARE(target.value(QStringLiteral("zoom")).toDouble(), 15.0);
        QCOMPARE(target.value(QStringLiteral("lat")).toDouble(), 38.1);
        // The single business above goes from 11 straight to 15. For a cluster of many, two levels
        // in from 17.5 would be 19.5, so the result stops at 18.
        QCOMPARE(model.zoomIntoTarget(marks[0].toMap(), 17.5).value(QStringLiteral("zoom")).toDouble(), 18.0);
    }
};

QTEST_GUILESS_MAIN(TestBusinessMapModel)
#include "tst_business_map_model.moc"
