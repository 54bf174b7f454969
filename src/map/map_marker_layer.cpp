/*
 * Turns the marker list into QML items and keeps them centred on their coordinates while the map
 * moves. Marker positions feed the cluster index, rebuildItems() asks it which markers and
 * clusters exist at the current level and matches them by key with the items it already has, and
 * place() puts them on screen. A camera change runs only place() unless the integer level changes.
 * The index has to be rebuilt before the items, which read from it. No item is made until the
 * component is complete and a MapView is the parent, so whichever comes last triggers the build.
 */
#include "map_marker_layer.h"

#include "map_view.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace {
// Asking the index for the whole world gives off-screen markers their items too, so panning needs
// no new query.
const geo::GeoBounds kWorld{90, -90, 180, -180};
}

MapMarkerLayer::MapMarkerLayer(QQuickItem *parent) : QQuickItem(parent) {}

MapMarkerLayer::~MapMarkerLayer()
{
    // The items have C++ ownership (see create()) and a QQuickItem does not delete its visual
    // children, so the layer has to.
    for (QQuickItem *item : std::as_const(m_items))
        delete item;
}

bool MapMarkerLayer::animating() const { return m_clusterMove && m_view && m_view->animating(); }

void MapMarkerLayer::setMarkers(const QVariantList &markers)
{
    m_markers = markers;
    // m_positions runs parallel to m_markers: the same index means the same marker in both.
    m_positions.clear();
    m_positions.reserve(size_t(markers.size()));
    for (const QVariant &v : markers) {
        const QVariantMap m = v.toMap();
        m_positions.push_back({m.value(QStringLiteral("lat")).toDouble(), m.value(QStringLiteral("lng")).toDouble()});
    }
    // Cluster ids belong to the loaded index, so a fanned id means nothing after a new load.
    m_fanned = -1;
    rebuildIndex();
    rebuildItems();
    emit markersChanged();
}

void MapMarkerLayer::setDelegate(QQmlComponent *c)
{
    if (c == m_delegate)
        return;
    m_delegate = c;
    // rebuildItems() reuses items by key, so those made from the old delegate have to go first or
    // they would be kept.
    for (QQuickItem *item : std::as_const(m_items))
        delete item;
    m_items.clear();
    rebuildItems();
    emit delegateChanged();
}

void MapMarkerLayer::setClusterDelegate(QQmlComponent *c)
{
    if (c == m_clusterDelegate)
        return;
    m_clusterDelegate = c;
    for (QQuickItem *item : std::as_const(m_items))
        delete item;
    m_items.clear();
    rebuildItems();
    emit delegateChanged();
}

void MapMarkerLayer::setClustering(bool on)
{
    if (on == m_clustering)
        return;
    m_clustering = on;
    rebuildIndex();
    rebuildItems();
    emit clusteringChanged();
}

void MapMarkerLayer::componentComplete()
{
    QQuickItem::componentComplete();
    // Set before the rebuilds, which return early or drop the index without it.
    m_completed = true;
    rebuildIndex();
    rebuildItems();
}

void MapMarkerLayer::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    // A parent that is not a MapView casts to null, which detaches the layer just as having no
    // parent does.
    if (change == ItemParentHasChanged)
        attach(qobject_cast<MapView *>(data.item));
}

void MapMarkerLayer::attach(MapView *view)
{
    disconnect(m_cameraConnection);
    disconnect(m_animConnection);
    m_view = view;
    if (!view)
        return;
    m_cameraConnection = connect(view, &MapView::cameraChanged, this, &MapMarkerLayer::onCamera);
    m_animConnection = connect(view, &MapView::animatingChanged, this, [this] {
        // The end of any view animation ends the cluster move, so a later glide started elsewhere
        // does not count as one.
        if (!m_view->animating())
            m_clusterMove = false;
        emit animatingChanged();
    });
    setSize(view->size());
    rebuildItems();
}

void MapMarkerLayer::rebuildIndex()
{
    // Without an index rebuildItems() shows each marker singly.
    if (!m_clustering || !m_completed) {
        m_index.reset();
        return;
    }
    ClusterOptions options;
    options.radius = m_clusterRadius;
    options.maxZoom = m_clusterMaxZoom;
    std::vector<ClusterPoint> points;
    points.reserve(m_positions.size());
    // Points go in list order because the ids of single points and the leaves that come back are
    // used as indices into m_markers. A marker without a group counts as group 0.
    for (qsizetype i = 0; i < m_markers.size(); ++i)
        points.push_back({m_positions[size_t(i)].lng, m_positions[size_t(i)].lat,
                          m_markers[i].toMap().value(QStringLiteral("group")).toInt()});
    // The same index is loaded again while its settings hold, so its buffers serve every load.
    if (!m_index || m_index->options().radius != options.radius || m_index->options().maxZoom != options.maxZoom)
        m_index = std::make_unique<ClusterIndex>(options);
    m_index->load(points);
}

QVariantMap MapMarkerLayer::clusterValue(const ClusterItem &c) const
{
    return {{QStringLiteral("id"), c.id}, {QStringLiteral("count"), c.count}, {QStringLiteral("lat"), c.lat},
            {QStringLiteral("lng"), c.lng},
            {QStringLiteral("groups"), QVariantList{c.groups[0], c.groups[1], c.groups[2], c.groups[3]}}};
}

QQuickItem *MapMarkerLayer::create(QQmlComponent *component, const QString &property, const QVariant &value)
{
    if (!component)
        return nullptr;
    QQmlContext *context = component->creationContext() ? component->creationContext() : qmlContext(this);
    // The data is passed as an initial property so that it is there while the delegate is being
    // set up, not only afterwards.
    QObject *object = component->createWithInitialProperties({{property, value}}, context);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        delete object;
        return nullptr;
    }
    // Keeps the QML engine's garbage collector off the item, which this class deletes itself.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParentItem(this);
    return item;
}

void MapMarkerLayer::rebuildItems()
{
    if (!m_completed || !m_view)
        return;
    const double zoom = m_view->zoom();
    // Zoom 4.2 gives level 5, and so does 5.0.
    m_level = levelFor(zoom);
    QList<Placed> next;
    int clusters = 0;
    const auto addMarker = [&](int index, QPointF offset) {
        const QVariantMap m = m_markers[index].toMap();
        Placed p;
        p.key = QStringLiteral("p:") + m.value(QStringLiteral("key")).toString();
        p.marker = index;
        p.lat = m_positions[size_t(index)].lat;
        p.lng = m_positions[size_t(index)].lng;
        p.w = m.value(QStringLiteral("width"), 32).toDouble();
        p.h = m.value(QStringLiteral("height"), 32).toDouble();
        p.offset = offset;
        next.append(p);
    };
    // With a limit of 17, zoom 16.3 (level 17) still clusters, while 17.1 (level 18) shows single
    // markers.
    if (m_index && m_level <= m_clusterMaxZoom) {
        for (const ClusterItem &c : m_index->clusters(kWorld, m_level)) {
            if (!c.cluster) {
                addMarker(c.id, {});
                continue;
            }
            ++clusters;
            Placed p;
            p.key = QStringLiteral("c:") + QString::number(c.id);
            p.cluster = c;
            p.lat = c.lat;
            p.lng = c.lng;
            p.w = p.h = m_clusterSize;
            next.append(p);
            // A fanned cluster keeps its own item, the target for the tap that folds it, and its
            // members are added beside it.
            if (c.id == m_fanned) {
                const std::vector<int> leaves = m_index->leaves(c.id);
                const std::vector<QPointF> offsets = geo::fanOutOffsets(int(leaves.size()), m_fanOutRadius);
                for (size_t i = 0; i < leaves.size(); ++i) {
                    addMarker(leaves[i], offsets[i]);
                    // Spread members sit at the cluster's centre plus their offset.
                    next.last().lat = c.lat;
                    next.last().lng = c.lng;
                }
            }
        }
    } else {
        for (int i = 0; i < int(m_markers.size()); ++i)
            addMarker(i, {});
    }
    // Forgets the fanned cluster once it no longer exists, as after a level change. Entries with a
    // marker index are passed over, since their cluster member is never filled in.
    if (m_fanned >= 0 && std::none_of(next.begin(), next.end(), [&](const Placed &p) { return p.marker < 0 && p.cluster.id == m_fanned; }))
        m_fanned = -1;

    QHash<QString, QQuickItem *> keep;
    for (Placed &p : next) {
        // Taking reused items out of m_items leaves only the ones no longer wanted, which are
        // deleted after the loop.
        QQuickItem *item = m_items.take(p.key);
        const QVariant value = p.marker >= 0 ? m_markers[p.marker] : QVariant(clusterValue(p.cluster));
        const QString property = p.marker >= 0 ? QStringLiteral("marker") : QStringLiteral("cluster");
        if (!item) {
            item = create(p.marker >= 0 ? m_delegate : m_clusterDelegate, property, value);
        } else if (item->property(qPrintable(property)) != value) {
            item->setProperty(qPrintable(property), value);
        }
        // With no usable delegate the entry stays in m_placed with a null item, which place()
        // skips.
        if (item) {
            item->setSize({p.w, p.h});
            // Clusters below their members while spread out.
            item->setZ(p.marker >= 0 ? 1 : 0);
            keep.insert(p.key, item);
        }
        p.item = item;
    }
    for (QQuickItem *item : std::as_const(m_items))
        delete item;
    m_items = keep;
    m_placed = next;
    m_clusterCount = clusters;
    place();
    emit levelChanged();
    emit itemsChanged();
}

void MapMarkerLayer::place()
{
    if (!m_view)
        return;
    const geo::Camera &cam = m_view->camera();
    const double w = m_view->width(), h = m_view->height();
    for (const Placed &p : std::as_const(m_placed)) {
        if (!p.item)
            continue;
        const QPointF at = cam.toScreen({p.lat, p.lng}) + p.offset;
        // The margin is a whole item size although half would do: a 32 wide item centred at x =
        // -20 spans -36 to -4 and still counts as on screen.
        const bool onScreen = at.x() > -p.w && at.y() > -p.h && at.x() < w + p.w && at.y() < h + p.h;
        p.item->setVisible(onScreen);
        // Hidden items keep an old position, which is corrected in the same pass that shows them.
        if (onScreen)
            p.item->setPosition({at.x() - p.w / 2, at.y() - p.h / 2});
    }
}

void MapMarkerLayer::onCamera()
{
    setSize(m_view->size());
    // Zooming from 5.2 to 5.9 stays on level 6 and only moves items; going on to 6.1 gives level 7
    // and a rebuild.
    if (levelFor(m_view->zoom()) != m_level)
        rebuildItems();
    else
        place();
}

QStringList MapMarkerLayer::clusterKeys(int clusterId) const
{
    QStringList keys;
    if (!m_index)
        return keys;
    for (int i : m_index->leaves(clusterId))
        keys.append(m_markers[i].toMap().value(QStringLiteral("key")).toString());
    return keys;
}

void MapMarkerLayer::tapCluster(int clusterId, int maxZoom, int durationMs)
{
    if (!m_index || !m_view)
        return;
    if (m_fanned == clusterId) {
        m_fanned = -1;
        rebuildItems();
        return;
    }
    std::vector<geo::LatLng> points;
    for (int i : m_index->leaves(clusterId))
        points.push_back(m_positions[size_t(i)]);
    // Guards points[0] and the bounds below against an empty list.
    if (points.empty())
        return;
    const bool samePlace = std::all_of(points.begin(), points.end(), [&](const geo::LatLng &p) { return p == points[0]; });
    const geo::GeoBounds b = geo::boundsOf(points);
    const geo::Fit fit = geo::fitBounds(b, m_view->camera().viewport(), 0, m_view->minZoom(), std::min<double>(maxZoom, m_view->maxZoom()));
    // No zoom separates markers at one position. Otherwise, at zoom 17 with maxZoom 17 a fit of 17
    // spreads them, while at zoom 15 the same fit glides there.
    if (samePlace || (fit.zoom == m_view->zoom() && m_view->zoom() == maxZoom)) {
        m_fanned = clusterId;
        rebuildItems();
        return;
    }
    // Set before the glide starts, so that animating() already answers correctly to a signal sent
    // during the call.
    m_clusterMove = true;
    m_view->glideTo(fit.center.lat, fit.center.lng, fit.zoom, durationMs);
    emit animatingChanged();
}

QQuickItem *MapMarkerLayer::itemFor(const QString &markerKey) const { return m_items.value(QStringLiteral("p:") + markerKey); }

QQuickItem *MapMarkerLayer::clusterItemAt(int index) const
{
    int seen = 0;
    // Only clusters advance the count, because the marker test comes first. The result is null
    // past the last cluster, or for a cluster without an item.
    for (const Placed &p : m_placed)
        if (p.marker < 0 && seen++ == index)
            return p.item;
    return nullptr;
}
