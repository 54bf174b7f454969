/*
 * Tests the image conversions behind map tiles, then the fetching of tiles over HTTP from a server
 * on the loopback address. In the network tests a list of wanted tiles goes to want(), replies
 * arrive through the event loop, tileReady announces a finished tile and cached() hands out its
 * image. Server and client share one thread, so nothing arrives until a QTRY macro lets events
 * run; checks placed directly after want() or dropLayer() therefore see the state those calls left
 * behind.
 */
#include "tile_source.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Encodes a 4 x 4 image of one colour. PNG is lossless and the format carries alpha, so tests can
// compare decoded pixels with the colour exactly.
QByteArray png(QColor color)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Four rows of five, for red, green, blue and alpha: factors for the four input channels, then an
// offset on the 0 to 255 scale. For (40, 60, 80) the channels sum to 180, so red and green become
// 245 - 0.62 * 180 = 133.4, stored as 133, and blue becomes 245 - 0.55 * 180 = 146. White gives
// negative values, which clamp to 0. The last row passes alpha through.
const ColorMatrix kDark{-0.62f, -0.62f, -0.62f, 0, 245, -0.62f, -0.62f, -0.62f, 0, 245,
                        -0.55f, -0.55f, -0.55f, 0, 245, 0, 0, 0, 1, 0};
} // namespace

class TestTileSource : public QObject
{
    Q_OBJECT
private slots:
    void colorMatrix_data()
    {
        QTest::addColumn<QColor>("in");
        QTest::addColumn<QColor>("out");
        QTest::newRow("black turns light") << QColor(0, 0, 0) << QColor(245, 245, 245);
        QTest::newRow("dark blue") << QColor(40, 60, 80) << QColor(133, 133, 146);
        QTest::newRow("white clamps to black") << QColor(255, 255, 255) << QColor(0, 0, 0);
        QTest::newRow("alpha kept") << QColor(0, 0, 0, 128) << QColor(245, 245, 245, 128);
    }
    void colorMatrix()
    {
        QFETCH(QColor, in);
        QFETCH(QColor, out);
        QImage image(2, 2, QImage::Format_ARGB32);
        image.fill(in);
        QCOMPARE(applyColorMatrix(image, kDark).pixelColor(1, 1), out);
    }

    // A tile is kept without alpha only when nothing of it lets the map's ground through, and
    // keeps its pixels either way.
    void storedForm_data()
    {
        QTest::addColumn<QImage>("in");
        QTest::addColumn<QImage::Format>("format");
        const auto filled = [](QImage::Format format, QColor color) {
            QImage image(3, 3, format);
            image.fill(color);
            return image;
        };
        QImage onePixelThrough = filled(QImage::Format_ARGB32, QColor(10, 20, 30));
        // Alpha 254 in a single pixel is the smallest departure from opaque, and it must be enough
        // to keep the alpha channel.
        onePixelThrough.setPixelColor(2, 1, QColor(10, 20, 30, 254));
        QImage palette(3, 3, QImage::Format_Indexed8);
        // Entry 1 is clear but fill(0) leaves it unused. The colour table alone makes QImage
        // report an alpha channel, so the expected RGB32 can only come from looking at the pixels.
        palette.setColorTable({qRgb(40, 60, 80), qRgba(0, 0, 0, 0)});
        palette.fill(0);
        QImage paletteThrough = palette.copy();
        // For an indexed image the last argument is a table index, so this one pixel takes the
        // clear entry.
        paletteThrough.setPixel(0, 0, 1);
        QTest::newRow("opaque RGB32") << filled(QImage::Format_RGB32, QColor(40, 60, 80)) << QImage::Format_RGB32;
        QTest::newRow("ARGB32, every pixel opaque") << filled(QImage::Format_ARGB32, QColor(40, 60, 80)) << QImage::Format_RGB32;
        QTest::newRow("ARGB32, one pixel not quite opaque") << onePixelThrough << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("ARGB32, clear") << filled(QImage::Format_ARGB32, QColor(0, 0, 0, 0)) << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("palette with a clear entry, unused") << palette << QImage::Format_RGB32;
        QTest::newRow("palette with a clear entry, used") << paletteThrough << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("grey") << filled(QImage::Format_Grayscale8, QColor(90, 90, 90)) << QImage::Format_RGB32;
    }
    void storedForm()
    {
        QFETCH(QImage, in);
        QFETCH(QImage::Format, format);
        const QImage out = storedTileImage(in);
        QCOMPARE(out.format(), format);
        // Compared as drawn: premultiplied.
        QCOMPARE(out.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 in.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void urlTemplate()
    {
        // The zoom placeholder occurs twice, in the path and in the query, and both must be
        // replaced.
        QCOMPARE(tileUrl(QStringLiteral("https://t.example/{z}/{x}/{y}.png?a={z}"), 3, 5, 7),
                 QStringLiteral("https://t.example/3/5/7.png?a=3"));
    }

    void fetchesFiltersAndKeepsKeysOffTheDisk()
    {
        QHttpServer server;
        int requests = 0;
        // The last path segment is a string because it carries the suffix, as in "0.png"; the
        // first two convert to int.
        server.route("/<arg>/<arg>/<arg>", [&](int, int, const QString &) {
            ++requests;
            QHttpServerResponse response("image/png", png(QColor(40, 60, 80)));
            // Sent for both tiles, so the server permits storing either one. If the keyed tile is
            // missing from the disk cache, that is the client's choice.
            response.setHeader("Cache-Control", "max-age=3600");
            return response;
        });
        // Port 0 lets the system pick a free port, so parallel test runs do not collide.
        const quint16 port = server.listen(QHostAddress::LocalHost, 0);
        QTemporaryDir dir;
        // Declared after the directory and before the source. Destruction runs the other way: the
        // source goes first, then the manager with the disk cache it owns, and the directory last.
        QNetworkAccessManager nam;
        // Keeps loopback requests from going through a proxy configured on the machine.
        nam.setProxy(QNetworkProxy::NoProxy);
        auto *disk = new QNetworkDiskCache(&nam);
        disk->setCacheDirectory(dir.path());
        nam.setCache(disk);
        TileSource source;
        source.setNetworkAccessManager(&nam);
        QSignalSpy ready(&source, &TileSource::tileReady);

        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        const QUrl plain(base + QStringLiteral("/1/0/0.png"));
        const QUrl keyed(base + QStringLiteral("/1/1/0.png?session=S&key=K"));
        // The part of the key before the first slash names the layer, here "osm" and "g-S". One
        // request carries a colour matrix and the other none, so the two results show that
        // filtering is decided per request.
        source.want({{QStringLiteral("osm/1/0/0"), plain, "Agent (x.y)", kDark},
                     {QStringLiteral("g-S/1/1/0"), keyed, "Agent (x.y)", std::nullopt}});
        QTRY_COMPARE(ready.size(), 2);
        QCOMPARE(source.cached(QStringLiteral("osm/1/0/0")).pixelColor(0, 0), QColor(133, 133, 146));
        QCOMPARE(source.cached(QStringLiteral("g-S/1/1/0")).pixelColor(0, 0), QColor(40, 60, 80));
        QVERIFY(disk->metaData(plain).isValid());
        // The address with the session and key in its query must leave no entry on disk, while its
        // image is still held in memory.
        QVERIFY(!disk->metaData(keyed).isValid());

        // Cached images are not asked for again; a dropped layer is.
        source.want({{QStringLiteral("osm/1/0/0"), plain, {}, kDark}});
        QCOMPARE(source.inFlight(), 0);
        source.dropLayer(QStringLiteral("osm"));
        QVERIFY(source.cached(QStringLiteral("osm/1/0/0")).isNull());
        QVERIFY(!source.cached(QStringLiteral("g-S/1/1/0")).isNull());
        source.want({{QStringLiteral("osm/1/0/0"), plain, {}, kDark}});
        // The request starts inside want() and cannot finish before events run, so the count is
        // exactly one here.
        QCOMPARE(source.inFlight(), 1);
        QTRY_COMPARE(ready.size(), 3);
    }

    void droppingALayerInFlightLetsTheOthersThrough()
    {
        QHttpServer server;
        server.route("/<arg>/<arg>/<arg>", [&](int, int, const QString &) {
            return QHttpServerResponse("image/png", png(QColor(40, 60, 80)));
        });
        const quint16 port = server.listen(QHostAddress::LocalHost, 0);
        QNetworkAccessManager nam;
        nam.setProxy(QNetworkProxy::NoProxy);
        TileSource source;
        source.setNetworkAccessManager(&nam);
        QSignalSpy ready(&source, &TileSource::tileReady);

        // More tiles of one layer than go at once, the other layer's behind them: each aborted
        // reply finishes at once and lets a waiting tile start while the layer is being dropped.
        QList<TileSource::Request> wanted;
        for (int x = 0; x < 10; ++x)
            wanted.append({QStringLiteral("osm/4/%1/0").arg(x),
                           QUrl(QStringLiteral("http://127.0.0.1:%1/4/%2/0.png").arg(port).arg(x)), {}, std::nullopt});
        // The keys end in 0 but the addresses in 1, which keeps the two layers' URLs distinct
        // while the key alone identifies the tile.
        for (int x = 0; x < 3; ++x)
            wanted.append({QStringLiteral("sat/4/%1/0").arg(x),
                           QUrl(QStringLiteral("http://127.0.0.1:%1/4/%2/1.png").arg(port).arg(x)), {}, std::nullopt});
        source.want(wanted);
        // Thirteen tiles are wanted and eight go at once. These are the first eight of "osm",
        // leaving two of that layer and the three of "sat" waiting.
        QCOMPARE(source.inFlight(), 8);
        source.dropLayer(QStringLiteral("osm"));

        QTRY_COMPARE(ready.size(), 3);
        // Waits until no reply is outstanding, so a late one cannot add a signal or an image after
        // the checks below.
        QTRY_COMPARE(source.inFlight(), 0);
        QStringList keys;
        for (const QList<QVariant> &signal : std::as_const(ready))
            keys << signal.at(0).toString();
        // Replies may finish in any order.
        keys.sort();
        QCOMPARE(keys, (QStringList{QStringLiteral("sat/4/0/0"), QStringLiteral("sat/4/1/0"), QStringLiteral("sat/4/2/0")}));
        for (int x = 0; x < 10; ++x)
            QVERIFY(source.cached(QStringLiteral("osm/4/%1/0").arg(x)).isNull());
    }

    void missingTilesAreNotAskedForAgain()
    {
        QHttpServer server;
        int requests = 0;
        server.route("/<arg>/<arg>/<arg>", [&](int, int, const QString &) {
            ++requests;
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        });
        const quint16 port = server.listen(QHostAddress::LocalHost, 0);
        QNetworkAccessManager nam;
        nam.setProxy(QNetworkProxy::NoProxy);
        TileSource source;
        source.setNetworkAccessManager(&nam);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/2/0/0.png").arg(port));
        source.want({{QStringLiteral("osm/2/0/0"), url, {}, std::nullopt}});
        QTRY_COMPARE(source.inFlight(), 0);
        // Proves that the zero above followed a real request and not one that was never sent.
        QCOMPARE(requests, 1);
        // The 404 left no image, so only a remembered failure can keep this second call from
        // starting a request.
        source.want({{QStringLiteral("osm/2/0/0"), url, {}, std::nullopt}});
        QCOMPARE(source.inFlight(), 0);
    }
};

// QImage and the PNG coding work without a GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTileSource)
#include "tst_tile_source.moc"
