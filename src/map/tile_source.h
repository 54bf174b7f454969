#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

/** A 4x5 colour matrix over 0..255 channels: rows R, G, B, A; columns R, G, B, A, offset. */
using ColorMatrix = std::array<float, 20>;

/** Applies a colour matrix to every pixel, clamping to 0..255; returns an ARGB32 image. */
[[nodiscard]] QImage applyColorMatrix(const QImage &image, const ColorMatrix &m);
/**
 * The form a decoded tile is kept in: Format_RGB32 when no pixel lets anything through (drawing
 * it is then a plain copy, and what lies under it need not be drawn), else premultiplied ARGB32.
 * The colours are the image's own either way.
 */
[[nodiscard]] QImage storedTileImage(const QImage &image);
/** Fills {z}, {x} and {y} of a tile URL template. */
[[nodiscard]] QString tileUrl(const QString &urlTemplate, int z, int x, int y);

/**
 * Fetches raster tiles for the map layers: one access manager with a disk cache, a memory cache
 * of decoded (and filtered) images, and at most a few requests in flight, newest wishes first.
 */
class TileSource : public QObject
{
    Q_OBJECT
public:
    /** The process-wide source; the disk cache lives under the user's cache folder. */
    static TileSource &instance();
    explicit TileSource(QObject *parent = nullptr);

    /** Uses another access manager (not owned), e.g. without the disk cache in tests. */
    void setNetworkAccessManager(QNetworkAccessManager *manager);

    struct Request
    {
        QString key; // layer key + "/" + z/x/y: what the image is cached under
        QUrl url;
        QByteArray userAgent;
        std::optional<ColorMatrix> matrix;
    };

    /** The cached image, or a null one. */
    [[nodiscard]] QImage cached(const QString &key) const;
    /** Asks for the tiles; replaces what was still waiting (not what is in flight). */
    void want(const QList<Request> &requests);
    /** Forgets every image and wish of a layer key. */
    void dropLayer(const QString &layerKey);
    [[nodiscard]] int inFlight() const { return int(m_inFlight.size()); }

signals:
    void tileReady(const QString &key);

private:
    void pump();
    void finished(QNetworkReply *reply, const Request &request);

    QPointer<QNetworkAccessManager> m_manager;
    QCache<QString, QImage> m_memory;
    QList<Request> m_waiting;
    QHash<QString, QNetworkReply *> m_inFlight;
    QSet<QString> m_failed;
    static constexpr int kMaxInFlight = 8;
};
