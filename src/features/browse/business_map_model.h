#pragma once

#include "google_tiles.h"
#include "map_records.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <optional>

/**
 * The state and rules behind the home screen's map (BusinessMap.qml): which base map and tile
 * layer to draw, the pin and server-cluster markers (rebuilt only when their inputs change), the
 * tile session and the attribution, and the bounds report. It queries nothing about businesses.
 */
class BusinessMapModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList pins READ pinsVariant WRITE setPinsVariant NOTIFY pinsChanged)
    Q_PROPERTY(QString selectedId READ selectedId WRITE setSelectedId NOTIFY selectedIdChanged)
    Q_PROPERTY(QVariantList clusters READ clustersVariant WRITE setClustersVariant NOTIFY clustersChanged)
    Q_PROPERTY(QString baseMap READ baseMapName WRITE setBaseMapName NOTIFY baseMapChanged)
    Q_PROPERTY(QObject *tiles READ tilesObject WRITE setTilesObject NOTIFY tilesChanged)
    Q_PROPERTY(QJSValue iconFor READ iconFor WRITE setIconFor NOTIFY iconForChanged)
    Q_PROPERTY(QString osmBaseUrl READ osmBaseUrl WRITE setOsmBaseUrl NOTIFY tileLayerChanged)

    Q_PROPERTY(QVariantList markers READ markers NOTIFY markersChanged)
    Q_PROPERTY(QVariantList clusterMarkers READ clusterMarkers NOTIFY clusterMarkersChanged)
    Q_PROPERTY(bool useGoogle READ useGoogle NOTIFY tileLayerChanged)
    Q_PROPERTY(bool useSatelliteBrowser READ useSatelliteBrowser NOTIFY tileLayerChanged)
    Q_PROPERTY(bool hasTileLayer READ hasTileLayer NOTIFY tileLayerChanged)
    Q_PROPERTY(QString tileUrlTemplate READ tileUrlTemplate NOTIFY tileLayerChanged)
    Q_PROPERTY(QString tileLayerKey READ tileLayerKey NOTIFY tileLayerChanged)
    Q_PROPERTY(int tileMaxNativeZoom READ tileMaxNativeZoom NOTIFY tileLayerChanged)
    Q_PROPERTY(QVariantList tileColorMatrix READ tileColorMatrix NOTIFY tileLayerChanged)
    Q_PROPERTY(QString googleAttribution READ googleAttribution NOTIFY attributionChanged)
    Q_PROPERTY(QVariantList attributionSources READ attributionSources NOTIFY attributionChanged)

public:
    explicit BusinessMapModel(QObject *parent = nullptr);
    ~BusinessMapModel() override;

    static constexpr const char *kOsmBaseUrl = "https://tile.openstreetmap.org";
    static constexpr const char *kOsmCopyrightUrl = "https://www.openstreetmap.org/copyright";
    static constexpr const char *kOvertureUrl = "https://overturemaps.org";

    /** Pins and clusters in the form the map view's properties take. */
    [[nodiscard]] static QVariantList pinsToVariant(const QList<MapPin> &pins);
    [[nodiscard]] static QVariantList clustersToVariant(const QList<MapCluster> &clusters);

    /** The colour matrix every OpenStreetMap tile is drawn through, in both themes. */
    [[nodiscard]] static QVariantList darkTilesMatrix();

    // Inputs from C++ (the browse page); lists are compared by identity, as the caches need.
    void setPins(const QList<MapPin> &pins);
    void setClusters(const QList<MapCluster> &clusters);
    void setTiles(GoogleTiles *tiles);
    void setBaseMap(BaseMap map);
    [[nodiscard]] BaseMap baseMap() const { return m_baseMap; }
    [[nodiscard]] const QList<MapPin> &pinList() const { return m_pins; }

    [[nodiscard]] QVariantList pinsVariant() const;
    void setPinsVariant(const QVariantList &pins);
    [[nodiscard]] QString selectedId() const { return m_selectedId; }
    void setSelectedId(const QString &id);
    [[nodiscard]] QVariantList clustersVariant() const;
    void setClustersVariant(const QVariantList &clusters);
    [[nodiscard]] QString baseMapName() const { return BaseMaps::name(m_baseMap); }
    void setBaseMapName(const QString &name);
    [[nodiscard]] QObject *tilesObject() const { return m_tiles; }
    void setTilesObject(QObject *tiles);
    [[nodiscard]] QJSValue iconFor() const { return m_iconFor; }
    void setIconFor(const QJSValue &f);
    [[nodiscard]] QString osmBaseUrl() const { return m_osmBaseUrl; }
    void setOsmBaseUrl(const QString &url);

    [[nodiscard]] QVariantList markers();
    [[nodiscard]] QVariantList clusterMarkers();
    [[nodiscard]] bool useGoogle() const { return m_baseMap != BaseMap::osm && m_tiles; }
    /** The satellite map is a web page under the map on every platform this program runs on. */
    [[nodiscard]] bool useSatelliteBrowser() const { return m_baseMap == BaseMap::satellite && m_tiles; }
    [[nodiscard]] bool hasTileLayer() const { return !tileUrlTemplate().isEmpty(); }
    [[nodiscard]] QString tileUrlTemplate() const;
    [[nodiscard]] QString tileLayerKey() const;
    [[nodiscard]] int tileMaxNativeZoom() const;
    [[nodiscard]] QVariantList tileColorMatrix() const;
    [[nodiscard]] QString googleAttribution() const { return m_attribution; }
    [[nodiscard]] QVariantList attributionSources() const;
    [[nodiscard]] std::optional<GoogleTileSession> heldSession() const { return m_session; }
    [[nodiscard]] std::optional<Bbox> lastBbox() const { return m_lastBbox; }

    /** Builds the box from {north, south, east, west, zoom}, emits bbox and refreshes the attribution. */
    Q_INVOKABLE void reportCamera(const QVariantMap &bounds);
    /** Where a tap on a server cluster marker goes: {lat, lng, zoom}. */
    Q_INVOKABLE QVariantMap zoomIntoTarget(const QVariantMap &clusterMarker, double currentZoom) const;
    /** The view is gone: timers stop and late answers are dropped. */
    Q_INVOKABLE void dispose();
    /** The icons behind iconFor changed: the pins ask for them again. */
    Q_INVOKABLE void refreshIcons();

signals:
    void pinsChanged();
    void selectedIdChanged();
    void clustersChanged();
    void baseMapChanged();
    void tilesChanged();
    void iconForChanged();
    void markersChanged();
    void clusterMarkersChanged();
    void tileLayerChanged();
    void attributionChanged();
    /** {minLat, minLng, maxLat, maxLng, zoom} */
    void bbox(const QVariantMap &box);
    void mapError(const QString &message);

private:
    void ensureSession();
    void refreshCopyright();
    QString iconOf(const QString &categoryId);

    QList<MapPin> m_pins;
    QString m_selectedId;
    QList<MapCluster> m_clusters;
    BaseMap m_baseMap = BaseMap::google;
    QPointer<GoogleTiles> m_tiles;
    QJSValue m_iconFor;
    QString m_osmBaseUrl = QString::fromLatin1(kOsmBaseUrl);

    std::optional<GoogleTileSession> m_session;
    std::optional<BaseMap> m_sessionBaseMap;
    QString m_attribution = QStringLiteral("Google");
    std::optional<Bbox> m_lastBbox;
    quint64 m_copyrightTimer = 0;
    bool m_disposed = false;

    // Marker caches and what they were made from.
    QVariantList m_markers;
    bool m_markersValid = false;
    QList<MapPin> m_markersPins;
    QString m_markersSelected;
    QVariantList m_clusterMarkers;
    bool m_clusterMarkersValid = false;
    QList<MapCluster> m_clusterMarkersSource;
};
