/*
 * Downloads map tiles, recolours them if asked, and keeps the decoded images in memory by key.
 * want() replaces the waiting list and pump() starts requests from its front while fewer than
 * kMaxInFlight run; finished() then stores the image, emits tileReady and pumps again, so the
 * queue drains itself. want() skips a key that is already in m_memory, m_inFlight or m_failed.
 * dropLayer() clears a layer from all of these, after which its tiles can be asked for afresh.
 */
#include "tile_source.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrlQuery>

#include <algorithm>

QImage applyColorMatrix(const QImage &image, const ColorMatrix &m)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // The channels are copied before the pixel is written, so all four rows see the old
            // colour.
            const float r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]), a = qAlpha(line[x]);
            // Row i starts at i * 5, and its fifth entry is added as it is, in 0..255 units: a row
            // of 0.5, 0, 0, 0, 10 turns red 200 into 110.
            const auto row = [&](int i) {
                const float v = m[size_t(i * 5)] * r + m[size_t(i * 5 + 1)] * g + m[size_t(i * 5 + 2)] * b +
                                m[size_t(i * 5 + 3)] * a + m[size_t(i * 5 + 4)];
                return std::clamp(int(std::lround(v)), 0, 255);
            };
            line[x] = qRgba(row(0), row(1), row(2), row(3));
        }
    }
    return out;
}

QImage storedTileImage(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    // One pixel that is not opaque settles the format. If there is none, premultiplied and plain
    // colours are equal, and dropping the alpha loses nothing.
    QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(premultiplied.constScanLine(y));
        for (int x = 0; x < premultiplied.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return premultiplied;
    }
    return premultiplied.convertToFormat(QImage::Format_RGB32);
}

QString tileUrl(const QString &urlTemplate, int z, int x, int y)
{
    QString s = urlTemplate;
    s.replace(QLatin1String("{z}"), QString::number(z));
    s.replace(QLatin1String("{x}"), QString::number(x));
    s.replace(QLatin1String("{y}"), QString::number(y));
    return s;
}

TileSource &TileSource::instance()
{
    // Built on first use and never deleted, so it is not torn down with other statics at exit.
    static TileSource *source = [] {
        auto *s = new TileSource;
        auto *manager = new QNetworkAccessManager(s);
        auto *disk = new QNetworkDiskCache(manager);
        disk->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tiles"));
        disk->setMaximumCacheSize(256ll * 1024 * 1024);
        manager->setCache(disk);
        s->setNetworkAccessManager(manager);
        return s;
    }();
    return *source;
}

TileSource::TileSource(QObject *parent) : QObject(parent)
{
    // A 256 x 256 tile at 4 bytes a pixel costs 262144, so 384 of them fit.
    m_memory.setMaxCost(96 * 1024 * 1024); // bytes of decoded images
}

void TileSource::setNetworkAccessManager(QNetworkAccessManager *manager) { m_manager = manager; }

QImage TileSource::cached(const QString &key) const
{
    const QImage *image = m_memory.object(key);
    // The returned copy shares its pixels and stays valid when the cache evicts its own object.
    return image ? *image : QImage();
}

void TileSource::want(const QList<Request> &requests)
{
    m_waiting.clear();
    for (const Request &r : requests) {
        if (m_memory.contains(r.key) || m_inFlight.contains(r.key) || m_failed.contains(r.key))
            continue;
        m_waiting.append(r);
    }
    pump();
}

void TileSource::dropLayer(const QString &layerKey)
{
    // The slash keeps a layer "a" from matching the keys of a layer "ab".
    const QString prefix = layerKey + u'/';
    const QStringList keys = m_memory.keys();
    for (const QString &k : keys)
        if (k.startsWith(prefix))
            m_memory.remove(k);
    // Comes before the aborts below: each of them leads to pump(), which would otherwise start
    // this layer's waiting tiles.
    m_waiting.removeIf([&](const Request &r) { return r.key.startsWith(prefix); });
    // An abort finishes the reply at once, and its end asks for the next tiles: the hash is not
    // walked while that changes it.
    const QStringList loading = m_inFlight.keys();
    for (const QString &k : loading) {
        if (k.startsWith(prefix)) {
            // Taken out of the hash before the abort, so finished() finds the reply no longer
            // current and stores nothing.
            if (QNetworkReply *reply = m_inFlight.take(k))
                reply->abort();
        }
    }
    m_failed.removeIf([&](const QString &k) { return k.startsWith(prefix); });
}

void TileSource::pump()
{
    if (!m_manager)
        return;
    while (!m_waiting.isEmpty() && m_inFlight.size() < kMaxInFlight) {
        const Request r = m_waiting.takeFirst();
        QNetworkRequest request(r.url);
        if (!r.userAgent.isEmpty())
            request.setHeader(QNetworkRequest::UserAgentHeader, r.userAgent);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        // The disk cache keeps URLs in its files: tiles whose address carries a key or a session
        // token stay in memory only.
        const QUrlQuery query(r.url);
        if (query.hasQueryItem(QStringLiteral("key")) || query.hasQueryItem(QStringLiteral("session")))
            request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setTransferTimeout(15000);
        QNetworkReply *reply = m_manager->get(request);
        m_inFlight.insert(r.key, reply);
        connect(reply, &QNetworkReply::finished, this, [this, reply, r] { finished(reply, r); });
    }
}

void TileSource::finished(QNetworkReply *reply, const Request &request)
{
    reply->deleteLater();
    const bool current = m_inFlight.value(request.key) == reply;
    if (current)
        m_inFlight.remove(request.key);
    if (current && reply->error() == QNetworkReply::NoError) {
        QImage image;
        if (image.loadFromData(reply->readAll())) {
            // The matrix can change the alpha, so the stored form is chosen after it.
            image = storedTileImage(request.matrix ? applyColorMatrix(image, *request.matrix) : image);
            // The cache takes ownership of the new image. It is inserted before the signal, so a
            // slot can fetch it with cached() at once.
            m_memory.insert(request.key, new QImage(image), int(image.sizeInBytes()));
            emit tileReady(request.key);
        } else {
            m_failed.insert(request.key);
        }
    } else if (current && reply->error() != QNetworkReply::OperationCanceledError) {
        // A missing tile stays missing for this run instead of being asked for on every frame.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A 404 is remembered, while a 503 or a lost connection is not, so a later want() tries
        // again.
        if (status >= 400 && status < 500)
            m_failed.insert(request.key);
    }
    pump();
}
