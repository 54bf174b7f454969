#include "business_map_model.h"

#include "clock.h"
#include "i18n.h"
#include "lead_status.h"

#include <QCoroTask>
#include <QJSEngine>

#include <chrono>
#include <cmath>

namespace {

// The number goes into each pin marker as its group. The final return covers a value outside the
// three cases, which is then grouped with open.
int statusGroup(LeadStatus s)
{
    switch (s) {
    case LeadStatus::open: return 0;
    case LeadStatus::client: return 1;
    case LeadStatus::rejected: return 2;
    }
    return 0;
}

QVariantMap pinToMap(const MapPin &p)
{
    return {{QStringLiteral("id"), p.id},
            {QStringLiteral("lat"), p.lat},
            {QStringLiteral("lng"), p.lng},
            {QStringLiteral("status"), LeadStatuses::key(p.status)},
            {QStringLiteral("categoryId"), p.categoryId},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("isNew"), p.isNew}};
}

// Reads the keys that pinToMap writes. A missing key is not an error: it gives 0.0 for a
// coordinate, an empty string for text and false for isNew.
MapPin pinFromMap(const QVariantMap &m)
{
    return {m.value(QStringLiteral("id")).toString(),
            m.value(QStringLiteral("lat")).toDouble(),
            m.value(QStringLiteral("lng")).toDouble(),
            LeadStatuses::parse(m.value(QStringLiteral("status")).toString()),
            m.value(QStringLiteral("categoryId")).toString(),
            m.value(QStringLiteral("name")).toString(),
            m.value(QStringLiteral("isNew")).toBool()};
}

QVariantMap clusterToMap(const MapCluster &c)
{
    return {{QStringLiteral("lat"), c.lat},
            {QStringLiteral("lng"), c.lng},
            {QStringLiteral("total"), c.total},
            {QStringLiteral("client"), c.client},
            {QStringLiteral("rejected"), c.rejected},
            {QStringLiteral("newCount"), c.newCount},
            {QStringLiteral("businessId"), c.businessId ? QVariant(*c.businessId) : QVariant()}};
}

MapCluster clusterFromMap(const QVariantMap &m)
{
    MapCluster c;
    c.lat = m.value(QStringLiteral("lat")).toDouble();
    c.lng = m.value(QStringLiteral("lng")).toDouble();
    c.total = m.value(QStringLiteral("total")).toLongLong();
    c.client = m.value(QStringLiteral("client")).toLongLong();
    c.rejected = m.value(QStringLiteral("rejected")).toLongLong();
    c.newCount = m.value(QStringLiteral("newCount")).toLongLong();
    const QVariant id = m.value(QStringLiteral("businessId"));
    // An absent, null or empty id leaves businessId unset. This matters because clusterMarkers
    // draws a cluster as a single business by the mere presence of an id, so an empty string
    // stored here would turn a group into a single.
    if (id.isValid() && !id.isNull() && !id.toString().isEmpty())
        c.businessId = id.toString();
    return c;
}

} // namespace

BusinessMapModel::BusinessMapModel(QObject *parent) : QObject(parent) {}

BusinessMapModel::~BusinessMapModel() { dispose(); }

QVariantList BusinessMapModel::darkTilesMatrix()
{
    // Four rows for red, green, blue and alpha, each with four factors and an offset. The negative
    // factors invert brightness: black becomes 245, while white gives 245 - 3 * 0.62 * 255, about
    // -229 and so below black. Blue falls a little less steeply, which tints mid greys: grey 100
    // gives 59, 59, 80. Alpha passes unchanged.
    return {-0.62, -0.62, -0.62, 0, 245,
            -0.62, -0.62, -0.62, 0, 245,
            -0.55, -0.55, -0.55, 0, 245,
            0, 0, 0, 1, 0};
}

void BusinessMapModel::setPins(const QList<MapPin> &pins)
{
    // Compares the shared buffer, not the contents, so the test costs the same for any number of
    // pins. A list with equal pins in another buffer counts as a change.
    if (pins.isSharedWith(m_pins) && pins.size() == m_pins.size())
        return;
    m_pins = pins;
    emit pinsChanged();
    emit markersChanged();
}

QVariantList BusinessMapModel::pinsToVariant(const QList<MapPin> &pins)
{
    QVariantList out;
    out.reserve(pins.size());
    for (const MapPin &p : pins)
        out.append(pinToMap(p));
    return out;
}

QVariantList BusinessMapModel::clustersToVariant(const QList<MapCluster> &clusters)
{
    QVariantList out;
    out.reserve(clusters.size());
    for (const MapCluster &c : clusters)
        out.append(clusterToMap(c));
    return out;
}

QVariantList BusinessMapModel::pinsVariant() const
{
    return pinsToVariant(m_pins);
}

// Builds a new list, so a non-empty assignment from QML never shares the stored buffer and signals
// a change even when its pins are equal to the old ones.
void BusinessMapModel::setPinsVariant(const QVariantList &pins)
{
    QList<MapPin> list;
    list.reserve(pins.size());
    for (const QVariant &v : pins)
        list.append(pinFromMap(v.toMap()));
    setPins(list);
}

void BusinessMapModel::setSelectedId(const QString &id)
{
    if (id == m_selectedId)
        return;
    m_selectedId = id;
    emit selectedIdChanged();
    // Selection affects each marker's size and selected flag, so the pin markers must be read
    // again; cluster markers do not depend on it.
    emit markersChanged();
}

void BusinessMapModel::setClusters(const QList<MapCluster> &clusters)
{
    if (clusters.isSharedWith(m_clusters) && clusters.size() == m_clusters.size())
        return;
    m_clusters = clusters;
    emit clustersChanged();
    emit clusterMarkersChanged();
}

QVariantList BusinessMapModel::clustersVariant() const
{
    return clustersToVariant(m_clusters);
}

void BusinessMapModel::setClustersVariant(const QVariantList &clusters)
{
    QList<MapCluster> list;
    for (const QVariant &v : clusters)
        list.append(clusterFromMap(v.toMap()));
    setClusters(list);
}

// The held session is not cleared here. It stays tagged with its own base map, so going from
// google to osm and back can reuse it at once if it is still valid, while another Google map gets
// an empty tile URL until its session arrives.
void BusinessMapModel::setBaseMap(BaseMap map)
{
    if (map == m_baseMap)
        return;
    m_baseMap = map;
    emit baseMapChanged();
    emit tileLayerChanged();
    emit attributionChanged();
    // Only a change of base map asks for a session again.
    ensureSession();
}

void BusinessMapModel::setBaseMapName(const QString &name)
{
    // A name that fromName does not recognise leaves the current base map in place.
    if (const auto map = BaseMaps::fromName(name))
        setBaseMap(*map);
}

void BusinessMapModel::setTiles(GoogleTiles *tiles)
{
    if (tiles == m_tiles)
        return;
    m_tiles = tiles;
    emit tilesChanged();
    // Whether a tile service is set decides between Google and OpenStreetMap, so the tile layer
    // and the attribution change along with it.
    emit tileLayerChanged();
    emit attributionChanged();
    ensureSession();
}

// An object of another type casts to null, which has the same effect as removing the tile service.
void BusinessMapModel::setTilesObject(QObject *tiles) { setTiles(qobject_cast<GoogleTiles *>(tiles)); }

void BusinessMapModel::setIconFor(const QJSValue &f)
{
    m_iconFor = f;
    // The cache test in markers looks at pins and selection only, so a new icon function must drop
    // the cached list by hand before the signal makes the view read it.
    m_markersValid = false;
    emit iconForChanged();
    emit markersChanged();
}

void BusinessMapModel::setOsmBaseUrl(const QString &url)
{
    if (url == m_osmBaseUrl)
        return;
    m_osmBaseUrl = url;
    emit tileLayerChanged();
}

void BusinessMapModel::refreshIcons()
{
    m_markersValid = false;
    emit markersChanged();
}

// Without a callable function the pin simply has an empty icon name. The function runs once per
// pin on each rebuild, not once per category.
QString BusinessMapModel::iconOf(const QString &categoryId)
{
    if (!m_iconFor.isCallable())
        return {};
    return m_iconFor.call({QJSValue(categoryId)}).toString();
}

QVariantList BusinessMapModel::markers()
{
    // The cached list holds only while the pins share the buffer it was made from and the
    // selection is the same. Returning it unchanged avoids calling the icon function for every pin
    // on each property read.
    if (m_markersValid && m_markersPins.isSharedWith(m_pins) && m_markersPins.size() == m_pins.size() &&
        m_markersSelected == m_selectedId)
        return m_markers;
    m_markers.clear();
    m_markers.reserve(m_pins.size());
    for (const MapPin &p : std::as_const(m_pins)) {
        // The empty check keeps a pin with an empty id from looking selected when nothing is
        // selected.
        const bool selected = !m_selectedId.isEmpty() && p.id == m_selectedId;
        const int side = selected ? 46 : 32;
        m_markers.append(QVariantMap{
            {QStringLiteral("key"), p.id},
            {QStringLiteral("lat"), p.lat},
            {QStringLiteral("lng"), p.lng},
            {QStringLiteral("width"), side},
            {QStringLiteral("height"), side},
            {QStringLiteral("group"), statusGroup(p.status)},
            {QStringLiteral("status"), LeadStatuses::key(p.status)},
            {QStringLiteral("icon"), iconOf(p.categoryId)},
            {QStringLiteral("selected"), selected},
            {QStringLiteral("isNew"), p.isNew},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("tooltip"), p.isNew ? I18n::trf(QStringLiteral("{0} · ΝΕΑ"), QStringList{p.name}) : p.name},
        });
    }
    // Keeping a copy of the list, not just a flag, holds its buffer alive. Any later write to
    // m_pins must then detach to a new buffer, which is what makes the sharing test above
    // reliable.
    m_markersPins = m_pins;
    m_markersSelected = m_selectedId;
    m_markersValid = true;
    return m_markers;
}

QVariantList BusinessMapModel::clusterMarkers()
{
    if (m_clusterMarkersValid && m_clusterMarkersSource.isSharedWith(m_clusters) &&
        m_clusterMarkersSource.size() == m_clusters.size())
        return m_clusterMarkers;
    m_clusterMarkers.clear();
    for (qsizetype i = 0; i < m_clusters.size(); ++i) {
        const MapCluster &c = m_clusters[i];
        const bool single = c.businessId.has_value();
        const int side = single ? 22 : 56;
        // One client outweighs any number of rejections: a cluster of 10 with 1 client and 5
        // rejected shows as client. With no clients, a single rejection is enough for rejected.
        const QString status = c.client >= 1 ? QStringLiteral("client") : c.rejected >= 1 ? QStringLiteral("rejected") : QStringLiteral("open");
        // The key is the position in the list, so it identifies a cluster only within one list;
        // after new clusters arrive, cluster-0 may be a different place.
        m_clusterMarkers.append(QVariantMap{
            {QStringLiteral("key"), QStringLiteral("cluster-%1").arg(i)},
            {QStringLiteral("lat"), c.lat},
            {QStringLiteral("lng"), c.lng},
            {QStringLiteral("width"), side},
            {QStringLiteral("height"), side},
            {QStringLiteral("single"), single},
            {QStringLiteral("total"), c.total},
            {QStringLiteral("client"), c.client},
            {QStringLiteral("rejected"), c.rejected},
            {QStringLiteral("hasNew"), c.newCount > 0},
            {QStringLiteral("status"), status},
            {QStringLiteral("businessId"), c.businessId.value_or(QString())},
        });
    }
    m_clusterMarkersSource = m_clusters;
    m_clusterMarkersValid = true;
    return m_clusterMarkers;
}

// An empty result means there is no tile layer to draw, and hasTileLayer relies on that. With a
// Google base map but no tile service, useGoogle is false and the OpenStreetMap URL is used
// instead.
QString BusinessMapModel::tileUrlTemplate() const
{
    if (useSatelliteBrowser())
        return {};
    if (useGoogle()) {
        // The session must belong to the current base map, since one from the previous map can
        // still be held after a switch.
        if (m_session && m_sessionBaseMap == m_baseMap && m_session->isValid())
            return m_tiles->urlTemplate(*m_session);
        return {};
    }
    QString base = m_osmBaseUrl;
    // Strips all trailing slashes, so that joining the path below never doubles one.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/{z}/{x}/{y}.png");
}

// Includes the session token, so the key changes when a session is renewed even if the base map
// stays the same.
QString BusinessMapModel::tileLayerKey() const
{
    if (useSatelliteBrowser())
        return {};
    if (useGoogle())
        return m_session ? QStringLiteral("google-") + BaseMaps::name(m_baseMap) + u'-' + m_session->session : QString();
    return QStringLiteral("osm");
}

int BusinessMapModel::tileMaxNativeZoom() const { return useGoogle() ? 22 : 19; }

QVariantList BusinessMapModel::tileColorMatrix() const { return useGoogle() ? QVariantList() : darkTilesMatrix(); }

QVariantList BusinessMapModel::attributionSources() const
{
    QVariantList out;
    const auto source = [](const QString &text, const char *link, bool sign) {
        return QVariantMap{{QStringLiteral("text"), text},
                           {QStringLiteral("link"), QString::fromLatin1(link)},
                           {QStringLiteral("prefixSign"), sign}};
    };
    // useGoogle is also true for the satellite page, which therefore matches neither branch and
    // lists only the business data source.
    if (!useGoogle())
        out.append(source(QStringLiteral("OpenStreetMap contributors"), kOsmCopyrightUrl, true));
    else if (!useSatelliteBrowser())
        out.append(source(m_attribution, "", false));
    out.append(source(I18n::tr(QStringLiteral("Επιχειρήσεις: Overture Maps Foundation (CDLA-Permissive-2.0)")), kOvertureUrl, false));
    return out;
}

void BusinessMapModel::reportCamera(const QVariantMap &b)
{
    if (m_disposed)
        return;
    const Bbox box{b.value(QStringLiteral("south")).toDouble(), b.value(QStringLiteral("west")).toDouble(),
                   b.value(QStringLiteral("north")).toDouble(), b.value(QStringLiteral("east")).toDouble(),
                   b.value(QStringLiteral("zoom")).toDouble()};
    // Stored before the refresh below, which does nothing without a box. The box is also kept for
    // the lookup that follows a session arriving later.
    m_lastBbox = box;
    emit bbox({{QStringLiteral("minLat"), box.minLat},
               {QStringLiteral("minLng"), box.minLng},
               {QStringLiteral("maxLat"), box.maxLat},
               {QStringLiteral("maxLng"), box.maxLng},
               {QStringLiteral("zoom"), box.zoom}});
    refreshCopyright();
}

QVariantMap BusinessMapModel::zoomIntoTarget(const QVariantMap &marker, double currentZoom) const
{
    const bool single = marker.value(QStringLiteral("single")).toBool();
    // A single business is brought to at least zoom 15: from 10 it goes to 15, from 16 to 18. A
    // group moves in by two steps but stops at 18: from 10 it goes to 12, from 17 to 18.
    const double target = single ? std::max(currentZoom + 2, 15.0) : std::min(currentZoom + 2, 18.0);
    return {{QStringLiteral("lat"), marker.value(QStringLiteral("lat"))},
            {QStringLiteral("lng"), marker.value(QStringLiteral("lng"))},
            {QStringLiteral("zoom"), target}};
}

// Safe to call twice, which happens when the view disposes the model and the destructor then runs.
// A timer id of 0 means that none is pending.
void BusinessMapModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_copyrightTimer)
        Scheduler::instance().cancel(m_copyrightTimer);
    m_copyrightTimer = 0;
}

namespace {

// Parameters are taken by value because the coroutine outlives the call and keeps its own copies
// while suspended. The callbacks capture the raw model pointer, so the guarded pointer must be
// tested before either one runs. The caller has to pass a live tile service.
QCoro::Task<void> fetchSession(QPointer<BusinessMapModel> model, QPointer<GoogleTiles> tiles, BaseMap wanted,
                               std::function<void(GoogleTileSession)> done, std::function<void(QString)> failed)
{
    try {
        const GoogleTileSession s = co_await tiles->session(wanted);
        if (model)
            done(s);
    } catch (const GoogleTilesException &e) {
        if (model)
            failed(e.message());
    } catch (const TileServiceError &e) {
        if (model)
            failed(e.text());
    } catch (const std::exception &e) {
        if (model)
            failed(QString::fromStdString(e.what()));
    }
}

QCoro::Task<void> fetchCopyright(QPointer<BusinessMapModel> model, QPointer<GoogleTiles> tiles, GoogleTileSession s,
                                 int zoom, Bbox box, std::function<void(QString)> done)
{
    try {
        // The edges go in the order north, south, east, west, unlike the field order of the box.
        const QString text = co_await tiles->copyright(s, zoom, box.maxLat, box.minLat, box.maxLng, box.minLng);
        if (model)
            done(text);
    } catch (...) {
        // No connection: the attribution stays as it was.
    }
}

} // namespace

void BusinessMapModel::ensureSession()
{
    // OpenStreetMap tiles and the satellite page use no session. Before a tile service is set
    // there is nobody to ask, and setTiles calls this again once there is.
    if (m_disposed || !m_tiles || m_baseMap == BaseMap::osm || useSatelliteBrowser())
        return;
    const BaseMap wanted = m_baseMap;
    QPointer<BusinessMapModel> self(this);
    fetchSession(
        self, m_tiles, wanted,
        [this, wanted](GoogleTileSession s) {
            // A late answer for a base map the user has left is dropped.
            if (m_disposed || m_baseMap != wanted)
                return;
            // Session and base map are set together before the signal, because a slot that reads
            // tileUrlTemplate checks both.
            m_session = s;
            m_sessionBaseMap = wanted;
            emit tileLayerChanged();
            // Camera reports made before the session arrived started no lookup, so the last stored
            // box is looked up now.
            refreshCopyright();
        },
        [this, wanted](const QString &message) {
            if (m_disposed || m_baseMap != wanted)
                return;
            emit mapError(message);
        });
}

void BusinessMapModel::refreshCopyright()
{
    if (m_disposed || !useGoogle() || useSatelliteBrowser() || !m_session || !m_lastBbox)
        return;
    Scheduler &scheduler = Scheduler::instance();
    // Each call restarts the 600 ms wait, so a moving map asks once after it settles: calls at 0,
    // 200 and 400 ms lead to one request at 1000 ms.
    if (m_copyrightTimer)
        scheduler.cancel(m_copyrightTimer);
    m_copyrightTimer = scheduler.singleShot(std::chrono::milliseconds(600), [this] {
        // The timer has fired, so its id is cleared to keep a later refresh or dispose from
        // cancelling a finished one.
        m_copyrightTimer = 0;
        // Checked again because the state may have changed during the wait. The session and box
        // are read now, so the request uses the latest ones.
        if (m_disposed || !m_tiles || !m_session || !m_lastBbox)
            return;
        QPointer<BusinessMapModel> self(this);
        // Rounds the zoom to the nearest whole number with halves away from zero: 14.4 gives 14,
        // 14.5 gives 15 and -0.5 gives -1.
        fetchCopyright(self, m_tiles, *m_session, int(m_lastBbox->zoom < 0 ? -std::floor(-m_lastBbox->zoom + 0.5) : std::floor(m_lastBbox->zoom + 0.5)), *m_lastBbox, [this](const QString &text) {
            if (m_disposed || text == m_attribution)
                return;
            m_attribution = text;
            emit attributionChanged();
        });
    }, this);
}
