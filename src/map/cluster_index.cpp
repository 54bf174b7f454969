#include "cluster_index.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

ClusterIndex::ClusterIndex(ClusterOptions options) : m_options(options) {}

void ClusterIndex::Level::reserve(std::size_t n)
{
    x.reserve(n);
    y.reserve(n);
    zoom.reserve(n);
    id.reserve(n);
    parent.reserve(n);
    num.reserve(n);
    groups.reserve(n);
}

void ClusterIndex::Level::push(const Entry &e)
{
    x.push_back(e.x);
    y.push_back(e.y);
    zoom.push_back(INT_MAX);
    id.push_back(e.id);
    parent.push_back(-1);
    num.push_back(e.num);
    groups.push_back(e.groups);
}

void ClusterIndex::index(Level &level) const
{
    std::vector<std::int32_t> coords(level.size() * 2);
    for (std::size_t i = 0; i < level.size(); ++i) {
        coords[2 * i] = level.x[i];
        coords[2 * i + 1] = level.y[i];
    }
    level.tree = KdIndex(std::move(coords), m_options.nodeSize, threadCount(level.size()));
}

int ClusterIndex::threadCount(std::size_t items) const
{
    // Below this, starting threads costs more than they save.
    if (items < 50000)
        return 1;
    if (m_options.threads > 0)
        return m_options.threads;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

void ClusterIndex::load(const std::vector<ClusterPoint> &points)
{
    m_pointCount = points.size();
    m_levels.clear();
    m_levels.resize(size_t(m_options.maxZoom + 2));
    Level &finest = m_levels[size_t(m_options.maxZoom + 1)];
    finest.reserve(points.size());
    m_coords.resize(points.size() * 2);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ClusterPoint &p = points[i];
        const double x = geo::lngToX(p.lng), y = geo::latToY(p.lat);
        m_coords[2 * i] = x;
        m_coords[2 * i + 1] = y;
        Entry e{std::int32_t(encodeUnit(x)), std::int32_t(encodeUnit(y)), int(i), 1, {}};
        e.groups[size_t(std::clamp(p.group, 0, 3))] = 1;
        finest.push(e);
    }
    index(finest);
    for (int z = m_options.maxZoom; z >= m_options.minZoom; --z) {
        m_levels[size_t(z)] = cluster(m_levels[size_t(z + 1)], z);
        index(m_levels[size_t(z)]);
    }
}

ClusterIndex::Level ClusterIndex::cluster(Level &level, int zoom) const
{
    const double r = m_options.radius / (m_options.extent * std::exp2(zoom)) * kClusterScale;
    const std::size_t n = level.size();
    Level next;
    next.reserve(n);
    std::vector<std::uint32_t> neighbours(n);
    int *zoomOf = level.zoom.data();
    const int *numOf = level.num.data();
    const int total = int(m_pointCount);

    // The neighbourhoods do not depend on what the pass below has taken, so with threads they
    // are all found first, each thread walking a run of the tree so its searches stay in cache.
    // The pass itself must go in item order: that order decides who absorbs whom.
    const int threads = threadCount(n);
    std::vector<std::vector<std::uint32_t>> lists;
    std::vector<const std::uint32_t *> listOf;
    std::vector<std::uint32_t> listSize;
    if (threads > 1) {
        lists.resize(size_t(threads));
        listOf.resize(n);
        listSize.resize(n);
        const std::vector<std::uint32_t> &order = level.tree.ids();
        const std::int32_t *treeXY = level.tree.coords().data();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                const std::size_t from = n * size_t(t) / size_t(threads), to = n * size_t(t + 1) / size_t(threads);
                const std::unique_ptr<std::uint32_t[]> scratch(new std::uint32_t[n]);
                std::vector<std::uint32_t> &out = lists[size_t(t)];
                out.reserve((to - from) * 3);
                std::vector<std::size_t> starts(to - from + 1);
                for (std::size_t p = from; p < to; ++p) {
                    const std::size_t hits = level.tree.withinInto(treeXY[2 * p], treeXY[2 * p + 1], r, scratch.get());
                    starts[p - from] = out.size();
                    out.insert(out.end(), scratch.get(), scratch.get() + hits);
                }
                starts[to - from] = out.size();
                for (std::size_t p = from; p < to; ++p) {
                    const std::uint32_t i = order[p];
                    listOf[i] = out.data() + starts[p - from];
                    listSize[i] = std::uint32_t(starts[p - from + 1] - starts[p - from]);
                }
            });
        }
        for (std::thread &w : workers)
            w.join();
    }

    for (std::size_t i = 0; i < n; ++i) {
        if (zoomOf[i] <= zoom)
            continue;
        zoomOf[i] = zoom;

        const double ox = level.x[i], oy = level.y[i];
        const std::uint32_t *found = neighbours.data();
        std::size_t hits;
        if (threads > 1) {
            found = listOf[i];
            hits = listSize[i];
        } else {
            hits = level.tree.withinInto(ox, oy, r, neighbours.data());
        }

        const int originCount = numOf[i];
        int count = originCount;
        for (std::size_t h = 0; h < hits; ++h) {
            const std::uint32_t k = found[h];
            if (zoomOf[k] > zoom)
                count += numOf[k];
        }

        if (count > originCount && count >= m_options.minPoints) {
            // Exact in a double: |x| <= 2^29 and counts stay far below 2^23.
            double wx = ox * originCount;
            double wy = oy * originCount;
            std::array<int, 4> groups = level.groups[i];
            const int id = (int(i) << 5) + (zoom + 1) + total;
            for (std::size_t h = 0; h < hits; ++h) {
                const std::uint32_t k = found[h];
                if (zoomOf[k] <= zoom)
                    continue;
                zoomOf[k] = zoom;
                wx += double(level.x[k]) * numOf[k];
                wy += double(level.y[k]) * numOf[k];
                for (size_t g = 0; g < 4; ++g)
                    groups[g] += level.groups[k][g];
                level.parent[k] = id;
            }
            level.parent[i] = id;
            next.push({std::int32_t(wx / count), std::int32_t(wy / count), id, count, groups});
        } else {
            next.push(level.entry(i));
            if (count > 1) {
                for (std::size_t h = 0; h < hits; ++h) {
                    const std::uint32_t k = found[h];
                    if (zoomOf[k] <= zoom)
                        continue;
                    zoomOf[k] = zoom;
                    next.push(level.entry(k));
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

ClusterItem ClusterIndex::itemOf(const Level &level, std::size_t k) const
{
    const int num = level.num[k], id = level.id[k];
    if (num > 1)
        return {geo::xToLng(decodeUnit(level.x[k])), geo::yToLat(decodeUnit(level.y[k])), num, id, true, level.groups[k]};
    const auto i = std::size_t(id);
    return {geo::xToLng(m_coords[2 * i]), geo::yToLat(m_coords[2 * i + 1]), 1, id, false, level.groups[k]};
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
    level.tree.range(encodeUnit(geo::lngToX(minLng)), encodeUnit(geo::latToY(maxLat)),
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
    const double r = m_options.radius / (m_options.extent * std::exp2(originZoom - 1)) * kClusterScale;
    level.tree.within(level.x[size_t(originId)], level.y[size_t(originId)], r, [&](std::uint32_t k) {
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
