#pragma once

#include "cluster_index.h"

#include <QHash>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariantList>

#include <memory>

class MapView;

/**
 * A layer of QML markers on a MapView (its parent item), each placed with its centre on a
 * coordinate. With clustering on, crowded markers are drawn as clusters, formed per integer
 * zoom level; the clusters are recomputed only when the marker list or the level changes.
 *
 * Each entry of `markers` is a map with key, lat, lng, width, height and optionally group
 * (0..3, counted per cluster); the delegate gets it as its `marker` property. The cluster
 * delegate gets `cluster`: {id, count, lat, lng, groups: [four counts]}.
 */
class MapMarkerLayer : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList markers READ markers WRITE setMarkers NOTIFY markersChanged)
    Q_PROPERTY(QQmlComponent *delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
    Q_PROPERTY(QQmlComponent *clusterDelegate READ clusterDelegate WRITE setClusterDelegate NOTIFY delegateChanged)
    Q_PROPERTY(bool clustering READ clustering WRITE setClustering NOTIFY clusteringChanged)
    Q_PROPERTY(double clusterRadius MEMBER m_clusterRadius NOTIFY clusteringChanged)
    Q_PROPERTY(int clusterMaxZoom MEMBER m_clusterMaxZoom NOTIFY clusteringChanged)
    Q_PROPERTY(double clusterSize MEMBER m_clusterSize NOTIFY clusteringChanged)
    Q_PROPERTY(double fanOutRadius MEMBER m_fanOutRadius NOTIFY clusteringChanged)
    Q_PROPERTY(int level READ level NOTIFY levelChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(int clusterCount READ clusterCount NOTIFY itemsChanged)
    Q_PROPERTY(int fannedCluster READ fannedCluster NOTIFY itemsChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)

public:
    explicit MapMarkerLayer(QQuickItem *parent = nullptr);
    ~MapMarkerLayer() override;

    [[nodiscard]] QVariantList markers() const { return m_markers; }
    void setMarkers(const QVariantList &markers);
    [[nodiscard]] QQmlComponent *delegate() const { return m_delegate; }
    void setDelegate(QQmlComponent *c);
    [[nodiscard]] QQmlComponent *clusterDelegate() const { return m_clusterDelegate; }
    void setClusterDelegate(QQmlComponent *c);
    [[nodiscard]] bool clustering() const { return m_clustering; }
    void setClustering(bool on);
    [[nodiscard]] int level() const { return m_level; }
    [[nodiscard]] int itemCount() const { return int(m_items.size()); }
    [[nodiscard]] int clusterCount() const { return m_clusterCount; }
    [[nodiscard]] int fannedCluster() const { return m_fanned; }
    /** While a move started by a cluster tap runs. */
    [[nodiscard]] bool animating() const;

    /** The clustering level of a camera zoom: rounded up. */
    [[nodiscard]] static int levelFor(double zoom) { return int(std::ceil(zoom)); }

    /** The keys of every marker inside a cluster. */
    Q_INVOKABLE QStringList clusterKeys(int clusterId) const;
    /**
     * A cluster was tapped: move to fit its markers (no margin, at most maxZoom) over durationMs;
     * when that changes nothing at maxZoom, or the markers share one position, spread them out
     * around the cluster instead, and fold them back on the next tap.
     */
    Q_INVOKABLE void tapCluster(int clusterId, int maxZoom = 17, int durationMs = 500);
    /** The delegate instance of a marker key, for tests and hit checks. */
    Q_INVOKABLE QQuickItem *itemFor(const QString &markerKey) const;
    Q_INVOKABLE QQuickItem *clusterItemAt(int index) const;

signals:
    void markersChanged();
    void delegateChanged();
    void clusteringChanged();
    void levelChanged();
    void itemsChanged();
    void animatingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void componentComplete() override;

private:
    struct Placed
    {
        QString key;       // "p:" + marker key or "c:" + cluster id
        int marker = -1;   // index into m_markers, or -1 for a cluster
        ClusterItem cluster;
        QPointF offset;    // screen offset from the coordinate (fanned-out members)
        double lat = 0, lng = 0, w = 0, h = 0;
        QQuickItem *item = nullptr;
    };
    void attach(MapView *view);
    void rebuildIndex();
    void rebuildItems();
    void place();
    void onCamera();
    QQuickItem *create(QQmlComponent *component, const QString &property, const QVariant &value);
    [[nodiscard]] QVariantMap clusterValue(const ClusterItem &c) const;

    QPointer<MapView> m_view;
    QVariantList m_markers;
    std::vector<geo::LatLng> m_positions;
    QPointer<QQmlComponent> m_delegate;
    QPointer<QQmlComponent> m_clusterDelegate;
    bool m_clustering = false;
    double m_clusterRadius = 60;
    int m_clusterMaxZoom = 17;
    double m_clusterSize = 52;
    double m_fanOutRadius = 40;
    std::unique_ptr<ClusterIndex> m_index;
    int m_level = INT_MIN;
    int m_fanned = -1;
    int m_clusterCount = 0;
    bool m_clusterMove = false;
    bool m_completed = false;
    QList<Placed> m_placed;
    QHash<QString, QQuickItem *> m_items;
    QMetaObject::Connection m_cameraConnection, m_animConnection;
};
