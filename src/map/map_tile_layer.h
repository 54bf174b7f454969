#pragma once

#include "tile_source.h"

#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

class MapView;

/**
 * A raster tile layer of a MapView (its parent item): draws the tiles of a URL template that
 * cover the view, over-zoomed past the source's own zoom limit, with a parent tile standing in
 * while a tile loads. Tiles are cached under the layer key, so a new key never shows old tiles.
 */
class MapTileLayer : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString urlTemplate READ urlTemplate WRITE setUrlTemplate NOTIFY urlTemplateChanged)
    Q_PROPERTY(QString layerKey READ layerKey WRITE setLayerKey NOTIFY layerKeyChanged)
    Q_PROPERTY(int minNativeZoom MEMBER m_minNativeZoom NOTIFY nativeZoomChanged)
    Q_PROPERTY(int maxNativeZoom MEMBER m_maxNativeZoom NOTIFY nativeZoomChanged)
    Q_PROPERTY(QVariantList colorMatrix READ colorMatrix WRITE setColorMatrix NOTIFY colorMatrixChanged)
    Q_PROPERTY(int loadedTiles READ loadedTiles NOTIFY tilesChanged)
    Q_PROPERTY(int visibleTiles READ visibleTiles NOTIFY tilesChanged)

public:
    explicit MapTileLayer(QQuickItem *parent = nullptr);
    ~MapTileLayer() override;

    [[nodiscard]] QString urlTemplate() const { return m_urlTemplate; }
    [[nodiscard]] QString layerKey() const { return m_layerKey; }
    [[nodiscard]] QVariantList colorMatrix() const;
    [[nodiscard]] int loadedTiles() const { return m_loaded; }
    /** Tiles that cover the view; loadedTiles of them are drawn from their own image. */
    [[nodiscard]] int visibleTiles() const { return m_gridTiles; }
    void setUrlTemplate(const QString &t);
    void setLayerKey(const QString &k);
    void setColorMatrix(const QVariantList &m);

    /** The tile zoom used at a camera zoom: rounded, then held in the native limits. */
    [[nodiscard]] static int tileZoomFor(double cameraZoom, int minNative, int maxNative);

signals:
    void urlTemplateChanged();
    void layerKeyChanged();
    void nativeZoomChanged();
    void colorMatrixChanged();
    void tilesChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    struct Visible
    {
        QString key;     // the node's key: the tile, or the stand-in drawn for it
        QImage image;
        QRectF target;   // on screen
        QRectF source;   // within the image
    };
    void attach(MapView *view);
    [[nodiscard]] QString keyOf(int z, int x, int y) const;
    void resetTiles();

    QPointer<MapView> m_view;
    QString m_urlTemplate;
    QString m_layerKey;
    int m_minNativeZoom = 0;
    int m_maxNativeZoom = 19;
    std::optional<ColorMatrix> m_matrix;
    QList<Visible> m_visible;
    int m_loaded = 0;
    int m_gridTiles = 0;
    bool m_dropNodes = false;
    bool m_covered = false; // opaque tiles cover the whole layer

    QMetaObject::Connection m_cameraConnection;
};
