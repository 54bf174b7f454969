#include "cluster_index.h"

#include <algorithm>
#include <cmath>

ClusterIndex::ClusterIndex(ClusterOptions options) : m_options(options) {}

ClusterIndex::Level ClusterIndex::makeLevel(std::vector<Entry> data, int nodeSize)
{
    std::vector<float> coords;
    coords.reserve(data.size() * 2);
    for (const Entry &e : data) {
        coords.push_back(float(e.x));
        coords.push_back(float(e.y));
    }
    Level level;
    level.tree = KdIndex(std::move(coords), nodeSize);
    level.data = std::move(data);
    return level;
}

void ClusterIndex::load(const std::vector<ClusterPoint> &points)
{
    m_pointCount = points.size();
    m_levels.clear();
    m_levels.resize(size_t(m_options.maxZoom + 2));
    std::vector<Entry> data;
    data.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ClusterPoint &p = points[i];
        Entry e{double(float(geo::lngToX(p.lng))), double(float(geo::latToY(p.lat))), INT_MAX, int(i), -1, 1, {}};
        e.groups[size_t(std::clamp(p.group, 0, 3))] = 1;
        data.push_back(e);
    }
    m_levels[size_t(m_options.maxZoom + 1)] = makeLevel(std::move(data), m_options.nodeSize);
    for (int z = m_options.maxZoom; z >= m_options.minZoom; --z)
        m_levels[size_t(z)] = makeLevel(cluster(m_levels[size_t(z + 1)], z), m_options.nodeSize);
}

std::vector<ClusterIndex::Entry> ClusterIndex::cluster(Level &level, int zoom) const
{
    const double r = m_options.radius / (m_options.extent * std::exp2(zoom));
    std::vector<Entry> &data = level.data;
    std::vector<Entry> next;
    next.reserve(data.size() / 2 + 16);
    std::vector<std::uint32_t> neighbours;
    const int total = int(m_pointCount);

    for (std::size_t i = 0; i < data.size(); ++i) {
        Entry &origin = data[i];
        if (origin.zoom <= zoom)
            continue;
        origin.zoom = zoom;

        neighbours.clear();
        level.tree.within(origin.x, origin.y, r, [&](std::uint32_t id) { neighbours.push_back(id); });

        const int originCount = origin.num;
        int count = originCount;
        for (std::uint32_t n : neighbours) {
            if (data[n].zoom > zoom)
                count += data[n].num;
        }

        if (count > originCount && count >= m_options.minPoints) {
            double wx = origin.x * originCount;
            double wy = origin.y * originCount;
            std::array<int, 4> groups = origin.groups;
            const int id = (int(i) << 5) + (zoom + 1) + total;
            for (std::uint32_t n : neighbours) {
                Entry &b = data[n];
                if (b.zoom <= zoom)
                    continue;
                b.zoom = zoom;
                wx += b.x * b.num;
                wy += b.y * b.num;
                for (size_t g = 0; g < 4; ++g)
                    groups[g] += b.groups[g];
                b.parent = id;
            }
            origin.parent = id;
            next.push_back({wx / count, wy / count, INT_MAX, id, -1, count, groups});
        } else {
            next.push_back(origin);
            if (count > 1) {
                for (std::uint32_t n : neighbours) {
                    Entry &b = data[n];
                    if (b.zoom <= zoom)
                        continue;
                    b.zoom = zoom;
                    next.push_back(b);
                }
            }
        }
    }
    return next;
}

int ClusterIndex::limitZoom(double zoom) const
{
    return std::max(m_options.minZoom, std::min(int(std::floor(zoom)), m_options.maxZoom + 1));
}

ClusterItem ClusterIndex::itemOf(const Entry &e) const
{
    return {geo::xToLng(e.x), geo::yToLat(e.y), e.num, e.id, e.num > 1, e.groups};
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
    level.tree.range(geo::lngToX(minLng), geo::latToY(maxLat), geo::lngToX(maxLng), geo::latToY(minLat),
                     [&](std::uint32_t id) { out.push_back(itemOf(level.data[id])); });
    return out;
}

std::size_t ClusterIndex::countAt(double zoom) const
{
    return m_levels.empty() ? 0 : m_levels[size_t(limitZoom(zoom))].data.size();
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
    if (originId >= int(level.data.size()))
        return out;
    const double r = m_options.radius / (m_options.extent * std::exp2(originZoom - 1));
    const Entry &origin = level.data[size_t(originId)];
    level.tree.within(origin.x, origin.y, r, [&](std::uint32_t id) {
        if (level.data[id].parent == clusterId)
            out.push_back(itemOf(level.data[id]));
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
