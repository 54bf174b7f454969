#include "map_tile_layer.h"

#include "map_view.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTexture>

#include <cmath>

namespace {

/** Holds the tile nodes by key, so a tile's texture is made once and kept while it shows. */
class TileRootNode : public QSGNode
{
public:
    QHash<QString, QSGImageNode *> nodes;
};

/**
 * All tiles of the layer as one node of the software scene graph, drawn with its painter. A tile
 * drawn at its own size without scaling or rotation is drawn unfiltered, which changes no pixel
 * (a translation alone samples whole pixels either way) but lets the raster engine copy the rows,
 * where a filtered draw takes its general path and splits every tile over its worker threads.
 * Tiles that cover the whole layer opaquely spare the renderer what lies under them.
 */
class PaintedTilesNode : public QSGRenderNode
{
public:
    struct Tile
    {
        QImage image;
        QRectF target;
        QRectF source;
    };

    explicit PaintedTilesNode(QQuickWindow *window) : m_window(window) {}

    void setTiles(QList<Tile> tiles, QRectF bounds, bool opaque)
    {
        m_tiles = std::move(tiles);
        m_bounds = bounds;
        m_opaque = opaque;
        markDirty(DirtyMaterial);
    }

    [[nodiscard]] StateFlags changedStates() const override { return {}; }
    [[nodiscard]] RenderingFlags flags() const override
    {
        return m_opaque ? RenderingFlags(BoundedRectRendering | OpaqueRendering) : RenderingFlags(BoundedRectRendering);
    }
    [[nodiscard]] QRectF rect() const override { return m_bounds; }

    void render(const RenderState *state) override
    {
        auto *painter = static_cast<QPainter *>(
            m_window->rendererInterface()->getResource(m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        // The clip is what is to be drawn anew, in window coordinates: set before the transform.
        if (const QRegion *clip = state->clipRegion()) {
            if (clip->isEmpty())
                return;
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        }
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        // As the scene graph's own image nodes draw: no antialiased edges, which leave seams.
        painter->setRenderHint(QPainter::Antialiasing, false);
        const bool translated = painter->deviceTransform().type() <= QTransform::TxTranslate;
        for (const Tile &tile : std::as_const(m_tiles)) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform, !(translated && tile.target.size() == tile.source.size()));
            painter->drawImage(tile.target, tile.image, tile.source);
        }
    }

private:
    QQuickWindow *m_window;
    QList<Tile> m_tiles;
    QRectF m_bounds;
    bool m_opaque = false;
};

} // namespace

MapTileLayer::MapTileLayer(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(&TileSource::instance(), &TileSource::tileReady, this, [this](const QString &key) {
        if (key.startsWith(m_layerKey + u'/'))
            polish();
    });
}

MapTileLayer::~MapTileLayer() = default;

QVariantList MapTileLayer::colorMatrix() const
{
    QVariantList out;
    if (m_matrix)
        for (float v : *m_matrix)
            out.append(double(v));
    return out;
}

void MapTileLayer::setColorMatrix(const QVariantList &m)
{
    std::optional<ColorMatrix> next;
    if (m.size() == 20) {
        ColorMatrix values{};
        for (int i = 0; i < 20; ++i)
            values[size_t(i)] = m[i].toFloat();
        next = values;
    }
    if (next == m_matrix)
        return;
    m_matrix = next;
    // Filtered images are cached filtered: the old ones no longer apply.
    resetTiles();
    emit colorMatrixChanged();
}

void MapTileLayer::setUrlTemplate(const QString &t)
{
    if (t == m_urlTemplate)
        return;
    m_urlTemplate = t;
    resetTiles();
    emit urlTemplateChanged();
}

void MapTileLayer::setLayerKey(const QString &k)
{
    if (k == m_layerKey)
        return;
    TileSource::instance().dropLayer(m_layerKey);
    m_layerKey = k;
    resetTiles();
    emit layerKeyChanged();
}

void MapTileLayer::resetTiles()
{
    if (!m_layerKey.isEmpty())
        TileSource::instance().dropLayer(m_layerKey);
    m_visible.clear();
    m_dropNodes = true;
    polish();
    update();
}

int MapTileLayer::tileZoomFor(double cameraZoom, int minNative, int maxNative)
{
    return std::clamp(int(std::lround(cameraZoom)), minNative, maxNative);
}

QString MapTileLayer::keyOf(int z, int x, int y) const
{
    return m_layerKey + QStringLiteral("/%1/%2/%3").arg(z).arg(x).arg(y);
}

void MapTileLayer::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemParentHasChanged)
        attach(qobject_cast<MapView *>(data.item));
}

void MapTileLayer::attach(MapView *view)
{
    disconnect(m_cameraConnection);
    m_view = view;
    if (!view)
        return;
    m_cameraConnection = connect(view, &MapView::cameraChanged, this, [this] {
        setSize(m_view->size());
        polish();
    });
    setSize(view->size());
    polish();
}

void MapTileLayer::updatePolish()
{
    m_visible.clear();
    m_covered = false;
    if (!m_view || m_urlTemplate.isEmpty() || width() <= 0 || height() <= 0) {
        update();
        return;
    }
    const geo::Camera &cam = m_view->camera();
    const int z = tileZoomFor(cam.zoom(), m_minNativeZoom, m_maxNativeZoom);
    const int n = 1 << z;
    const double scale = std::exp2(cam.zoom() - z);
    const double tile = geo::kTileSize * scale;
    const double cx = geo::lngToX(cam.center().lng) * n * geo::kTileSize;
    const double cy = geo::latToY(cam.center().lat) * n * geo::kTileSize;
    const double left = cx - width() / 2 / scale, top = cy - height() / 2 / scale;
    const int x0 = int(std::floor(left / geo::kTileSize)), x1 = int(std::floor((left + width() / scale) / geo::kTileSize));
    const int y0 = std::max(0, int(std::floor(top / geo::kTileSize)));
    const int y1 = std::min(n - 1, int(std::floor((top + height() / scale) / geo::kTileSize)));

    TileSource &source = TileSource::instance();
    QList<TileSource::Request> wanted;
    const QByteArray ua = m_view->userAgent().toUtf8();
    int loaded = 0;
    // Rows end at the poles; across, the world repeats.
    bool covered = top >= 0 && top + height() / scale <= n * geo::kTileSize;
    // Centre tiles first: they are asked for first.
    QList<QPoint> order;
    for (int ty = y0; ty <= y1; ++ty)
        for (int tx = x0; tx <= x1; ++tx)
            order.append({tx, ty});
    const QPointF mid(cx / geo::kTileSize, cy / geo::kTileSize);
    std::sort(order.begin(), order.end(), [&](QPoint a, QPoint b) {
        return QLineF(QPointF(a) + QPointF(0.5, 0.5), mid).length() < QLineF(QPointF(b) + QPointF(0.5, 0.5), mid).length();
    });
    for (const QPoint p : order) {
        const int wx = ((p.x() % n) + n) % n; // the world repeats east and west
        const QString key = keyOf(z, wx, p.y());
        const QRectF target((p.x() * geo::kTileSize - left) * scale, (p.y() * geo::kTileSize - top) * scale, tile, tile);
        QImage image = source.cached(key);
        if (!image.isNull()) {
            ++loaded;
            covered = covered && !image.hasAlphaChannel();
            m_visible.append({key + u'#' + QString::number(p.x()), image, target, QRectF(0, 0, image.width(), image.height())});
            continue;
        }
        wanted.append({key, QUrl(tileUrl(m_urlTemplate, z, wx, p.y())), ua, m_matrix});
        // Until it arrives, a coarser tile already at hand stands in, magnified.
        bool standIn = false;
        for (int up = 1; up <= 4 && z - up >= m_minNativeZoom; ++up) {
            const int pz = z - up, px = wx >> up, py = p.y() >> up;
            const QImage parent = source.cached(keyOf(pz, px, py));
            if (parent.isNull())
                continue;
            const double part = double(parent.width()) / (1 << up);
            const QRectF src((wx - (px << up)) * part, (p.y() - (py << up)) * part, part, part);
            m_visible.prepend({QStringLiteral("~") + key + u'#' + QString::number(p.x()), parent, target, src});
            standIn = !parent.hasAlphaChannel();
            break;
        }
        covered = covered && standIn;
    }
    m_covered = covered;
    source.want(wanted);
    if (loaded != m_loaded || int(order.size()) != m_gridTiles) {
        m_loaded = loaded;
        m_gridTiles = int(order.size());
        emit tilesChanged();
    }
    update();
}

QSGNode *MapTileLayer::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto *node = static_cast<PaintedTilesNode *>(old);
        if (!node)
            node = new PaintedTilesNode(window());
        m_dropNodes = false;
        QList<PaintedTilesNode::Tile> tiles;
        tiles.reserve(m_visible.size());
        for (const Visible &v : std::as_const(m_visible))
            tiles.append({v.image, v.target, v.source});
        node->setTiles(std::move(tiles), boundingRect(), m_covered);
        return node;
    }
    auto *root = static_cast<TileRootNode *>(old);
    if (!root)
        root = new TileRootNode;
    if (m_dropNodes) {
        for (QSGImageNode *node : std::as_const(root->nodes)) {
            root->removeChildNode(node);
            delete node;
        }
        root->nodes.clear();
        m_dropNodes = false;
    }
    QHash<QString, QSGImageNode *> keep;
    for (const Visible &v : std::as_const(m_visible)) {
        QSGImageNode *node = root->nodes.take(v.key);
        if (!node) {
            node = window()->createImageNode();
            node->setTexture(window()->createTextureFromImage(v.image));
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
        } else {
            root->removeChildNode(node);
        }
        node->setRect(v.target);
        node->setSourceRect(v.source);
        root->appendChildNode(node); // in list order: stand-ins first, under the real tiles
        keep.insert(v.key, node);
    }
    for (QSGImageNode *node : std::as_const(root->nodes)) {
        root->removeChildNode(node);
        delete node;
    }
    root->nodes = keep;
    return root;
}
