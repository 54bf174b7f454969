#include "cluster_index.h"

#include <algorithm>
#include <cmath>

ClusterIndex::ClusterIndex(ClusterOptions options) : m_options(options) {}

void ClusterIndex::Level::reserve(std::size_t n)
{
    x.reserve(n);
    y.reserve(n);
    id.reserve(n);
    parent.reserve(n);
    num.reserve(n);
    groups.reserve(n);
}

double ClusterIndex::radiusAt(int zoom) const
{
    return m_options.radius / (m_options.extent * std::exp2(zoom)) * kClusterScale;
}

void ClusterIndex::index(Level &level, int zoom, Scratch &scratch) const
{
    // The level of a zoom is clustered (and its children found) with the radius one zoom out.
    level.grid.build(level.x.data(), level.y.data(), level.size(), radiusAt(zoom - 1), scratch.grid);
}

void ClusterIndex::load(const std::vector<ClusterPoint> &points)
{
    m_pointCount = points.size();
    m_levels.clear();
    m_levels.resize(size_t(m_options.maxZoom + 2));
    Level &finest = m_levels[size_t(m_options.maxZoom + 1)];
    finest.reserve(points.size());
    m_input.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ClusterPoint &p = points[i];
        const double x = geo::lngToX(p.lng), y = geo::latToY(p.lat);
        m_input[i] = {p.lat, p.lng};
        Entry e{std::int32_t(encodeUnit(x)), std::int32_t(encodeUnit(y)), int(i), 1, {}};
        e.groups[size_t(std::clamp(p.group, 0, 3))] = 1;
        finest.push(e);
    }
    Scratch scratch;
    index(finest, m_options.maxZoom + 1, scratch);
    for (int z = m_options.maxZoom; z >= m_options.minZoom; --z) {
        m_levels[size_t(z)] = cluster(m_levels[size_t(z + 1)], z, scratch);
        index(m_levels[size_t(z)], z, scratch);
    }
}

ClusterIndex::Level ClusterIndex::cluster(Level &level, int zoom, Scratch &scratch) const
{
    const double r = radiusAt(zoom);
    const std::size_t n = level.size();
    Level next;
    next.reserve(n);
    scratch.taken.assign(n, 0);
    std::uint8_t *taken = scratch.taken.data();
    const int *numOf = level.num.data();
    const int total = int(m_pointCount);
    std::vector<std::uint32_t> &found = scratch.found;

    constexpr std::size_t ahead = 8; // items in order are scattered over the map: fetch early
    for (std::size_t i = 0; i < n; ++i) {
        if (i + ahead < n)
            level.grid.prefetch(std::uint32_t(i + ahead));
        if (taken[i])
            continue;
        taken[i] = 1;

        const double ox = level.x[i], oy = level.y[i];
        const int originCount = numOf[i];
        int count = originCount;
        found.clear();
        level.grid.around(std::uint32_t(i), r, [&](std::uint32_t k) {
            if (!taken[k]) {
                count += numOf[k];
                found.push_back(k);
            }
        });

        if (count > originCount && count >= m_options.minPoints) {
            // Exact in a double: |x| <= 2^29 and counts stay far below 2^23.
            double wx = ox * originCount;
            double wy = oy * originCount;
            std::array<int, 4> groups = level.groups[i];
            const int id = (int(i) << 5) + (zoom + 1) + total;
            for (const std::uint32_t k : found) {
                taken[k] = 1;
                wx += double(level.x[k]) * numOf[k];
                wy += double(level.y[k]) * numOf[k];
                for (size_t g = 0; g < 4; ++g)
                    groups[g] += level.groups[k][g];
                level.parent[k] = id;
            }
            level.parent[i] = id;
            const Entry made{std::int32_t(wx / count), std::int32_t(wy / count), id, count, groups};
            next.push(made);
        } else {
            next.push(level.entry(i));
            // Too few to cluster: the neighbours go on alone and no later origin takes them at this zoom.
            for (const std::uint32_t k : found) {
                taken[k] = 1;
                next.push(level.entry(k));
            }
        }
    }
    return next;
}

int ClusterIndex::limitZoom(double zoom) const
{
    return std::max(m_options.minZoom, std::min(int(std::floor(zoom)), m_options.maxZoom + 1));
}

ClusterItem ClusterIndex::itemOf(const Level &level, std::size_t k) const
{
    const int num = level.num[k];
    if (num == 1) {
        // A lone point: given back as it came, not through the fixed point.
        const geo::LatLng &p = m_input[size_t(level.id[k])];
        return {p.lng, p.lat, 1, level.id[k], false, level.groups[k]};
    }
    return {geo::xToLng(decodeUnit(level.x[k])), geo::yToLat(decodeUnit(level.y[k])), num, level.id[k], true,
            level.groups[k]};
}

std::vector<ClusterItem> ClusterIndex::clusters(const geo::GeoBounds &b, double zoom) const
{
    std::vector<ClusterItem> out;
    if (m_levels.empty())
        return out;
    double minLng = std::fmod(std::fmod(b.west + 180, 360) + 360, 360) - 180;
    double maxLng = b.east == 180 ? 180 : std::fmod(std::fmod(b.east + 180, 360) + 360, 360) - 180;
    const double minLat = std::clamp(b.south, -90.0, 90.0);
    const double maxLat = std::clamp(b.north, -90.0, 90.0);
    if (b.east - b.west >= 360) {
        minLng = -180;
        maxLng = 180;
    } else if (minLng > maxLng) {
        // The rectangle crosses the antimeridian: ask both halves.
        out = clusters({maxLat, minLat, 180, minLng}, zoom);
        std::vector<ClusterItem> east = clusters({maxLat, minLat, maxLng, -180}, zoom);
        out.insert(out.end(), east.begin(), east.end());
        return out;
    }
    const Level &level = m_levels[size_t(limitZoom(zoom))];
    out.reserve(64);
    level.grid.range(encodeUnit(geo::lngToX(minLng)), encodeUnit(geo::latToY(maxLat)),
                     encodeUnit(geo::lngToX(maxLng)), encodeUnit(geo::latToY(minLat)),
                     [&](std::uint32_t k) { out.push_back(itemOf(level, k)); });
    return out;
}

std::size_t ClusterIndex::countAt(double zoom) const
{
    return m_levels.empty() ? 0 : m_levels[size_t(limitZoom(zoom))].size();
}

std::vector<ClusterItem> ClusterIndex::children(int clusterId) const
{
    std::vector<ClusterItem> out;
    const int rel = clusterId - int(m_pointCount);
    if (rel < 0 || m_levels.empty())
        return out;
    const int originId = rel >> 5;
    const int originZoom = rel % 32;
    if (originZoom < m_options.minZoom + 1 || originZoom > m_options.maxZoom + 1)
        return out;
    const Level &level = m_levels[size_t(originZoom)];
    if (originId >= int(level.size()))
        return out;
    const double r = radiusAt(originZoom - 1);
    level.grid.within(level.x[size_t(originId)], level.y[size_t(originId)], r, [&](std::uint32_t k) {
        if (level.parent[k] == clusterId)
            out.push_back(itemOf(level, k));
    });
    return out;
}

void ClusterIndex::collectLeaves(int clusterId, std::vector<int> &out) const
{
    for (const ClusterItem &c : children(clusterId)) {
        if (c.cluster)
            collectLeaves(c.id, out);
        else
            out.push_back(c.id);
    }
}

std::vector<int> ClusterIndex::leaves(int clusterId) const
{
    std::vector<int> out;
    collectLeaves(clusterId, out);
    return out;
}

int ClusterIndex::expansionZoom(int clusterId) const
{
    int zoom = (clusterId - int(m_pointCount)) % 32 - 1;
    while (zoom <= m_options.maxZoom) {
        const std::vector<ClusterItem> kids = children(clusterId);
        ++zoom;
        if (kids.size() != 1 || !kids[0].cluster)
            break;
        clusterId = kids[0].id;
    }
    return zoom;
}
