#include "cluster_index.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

/**
 * Processors not taken by runnable threads at this moment (besides the caller's). On a machine
 * busy with other work a helper thread waits for its turn while the others wait for its piece,
 * and four threads end slower than one.
 */
int freeProcessors()
{
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
#ifdef __linux__
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        double one, five, fifteen;
        int running = 0, total = 0;
        const int read = std::fscanf(f, "%lf %lf %lf %d/%d", &one, &five, &fifteen, &running, &total);
        std::fclose(f);
        if (read == 5)
            return std::clamp(all - (running - 1), 1, all);
    }
#endif
    return all;
}

} // namespace

ClusterIndex::ClusterIndex(ClusterOptions options)
    : m_options(options),
      m_threads(std::max(options.threads, 0))
{
}

double ClusterIndex::radiusAt(int zoom) const
{
    return m_options.radius / (m_options.extent * std::exp2(zoom)) * kClusterScale;
}

void ClusterIndex::index(Level &level, int zoom, Scratch &scratch) const
{
    // The level of a zoom is clustered (and its children found) with the radius one zoom out.
    level.grid.build(scratch.x.data(), scratch.y.data(), scratch.num.data(), level.size(), radiusAt(zoom - 1),
                     scratch.grid, m_loadThreads);
    level.parent.assign(level.size(), -1);
}

void ClusterIndex::load(const std::vector<ClusterPoint> &points)
{
    const std::size_t n = points.size();
    m_pointCount = n;
    // The levels of the last load stay, each refilled in place with its buffers.
    m_levels.resize(size_t(m_options.maxZoom + 2));
    Level &finest = m_levels[size_t(m_options.maxZoom + 1)];
    Scratch &scratch = m_scratch;
    scratch.x.resize(n);
    scratch.y.resize(n);
    scratch.num.assign(n, 1);
    finest.id.resize(n);
    finest.groups.assign(n, {});
    m_input.resize(n);
    // The projection (a logarithm per point) is the same work for every point: split it up.
    m_loadThreads = m_threads > 0 ? m_threads : n < kThreadedLevel / 4 ? 1 : std::min(4, freeProcessors());
    const int threads = n >= kThreadedLevel ? m_loadThreads : 1, parts = threads == 1 ? 1 : 2 * threads;
    inPhases(threads, parts, 1, [&](int, int part) {
        for (std::size_t i = n * size_t(part) / size_t(parts), to = n * size_t(part + 1) / size_t(parts); i < to; ++i) {
            const ClusterPoint &p = points[i];
            m_input[i] = {p.lat, p.lng};
            scratch.x[i] = std::int32_t(encodeUnit(geo::lngToX(p.lng)));
            scratch.y[i] = std::int32_t(encodeUnit(geo::latToY(p.lat)));
            finest.id[i] = int(i);
            finest.groups[i][size_t(std::clamp(p.group, 0, 3))] = 1;
        }
    }, [](int) {});
    index(finest, m_options.maxZoom + 1, scratch);
    for (int z = m_options.maxZoom; z >= m_options.minZoom; --z) {
        cluster(m_levels[size_t(z + 1)], z, scratch, m_levels[size_t(z)]);
        index(m_levels[size_t(z)], z, scratch);
    }
}

void ClusterIndex::cluster(Level &level, int zoom, Scratch &scratch, Level &next) const
{
    const double r = radiusAt(zoom);
    const std::size_t n = level.size();
    const CellGrid &grid = level.grid;
    const CellGrid::Slot *slot = grid.slotData();
    next.id.clear();
    next.groups.clear();
    next.id.reserve(n);
    next.groups.reserve(n);
    // The level being made is never larger than this one, so its positions and sizes can go
    // where this one's came from: the grid holds copies of those now.
    std::int32_t *outX = scratch.x.data(), *outY = scratch.y.data();
    std::uint32_t *outNum = scratch.num.data();
    std::size_t made = 0;
    const auto add = [&](std::int32_t x, std::int32_t y, std::uint32_t num, int id, const std::array<int, 4> &groups) {
        outX[made] = x;
        outY[made] = y;
        outNum[made] = num;
        ++made;
        next.id.push_back(id);
        next.groups.push_back(groups);
    };
    scratch.taken.assign(n, 0);
    std::uint8_t *taken = scratch.taken.data();
    const int total = int(m_pointCount);
    std::vector<std::uint32_t> &found = scratch.found;

    // Looks for the untaken neighbours of slot s, as the greedy pass needs them: their slots
    // into `found`, the sum of their sizes returned.
    const auto gather = [&](std::uint32_t s) {
        std::uint32_t count = 0;
        found.clear();
        grid.aroundSlot(s, r, [&](std::uint32_t t) {
            if (!taken[t]) {
                count += slot[t].weight;
                found.push_back(t);
            }
        });
        return count;
    };
    // Places item i, not yet taken, with the untaken neighbours in `found` (of `count` points
    // with it).
    const auto place = [&](std::size_t i, std::int32_t ox, std::int32_t oy, std::uint32_t originCount,
                           std::uint32_t count) {
        if (count > originCount && count >= std::uint32_t(m_options.minPoints)) {
            // Exact in a double: |x| <= 2^29 and counts stay far below 2^23.
            double wx = double(ox) * originCount;
            double wy = double(oy) * originCount;
            std::array<int, 4> groups = level.groups[i];
            const int id = (int(i) << 5) + (zoom + 1) + total;
            for (const std::uint32_t t : found) {
                taken[t] = 1;
                const CellGrid::Slot &m = slot[t];
                wx += double(m.x) * m.weight;
                wy += double(m.y) * m.weight;
                const std::array<int, 4> &g = level.groups[m.item];
                for (size_t k = 0; k < 4; ++k)
                    groups[k] += g[k];
                level.parent[m.item] = id;
            }
            level.parent[i] = id;
            add(std::int32_t(wx / count), std::int32_t(wy / count), count, id, groups);
        } else {
            add(ox, oy, originCount, level.id[i], level.groups[i]);
            // Too few to cluster: the neighbours go on alone and no later origin takes them at this zoom.
            for (const std::uint32_t t : found) {
                taken[t] = 1;
                const CellGrid::Slot &m = slot[t];
                add(m.x, m.y, m.weight, level.id[m.item], level.groups[m.item]);
            }
        }
    };

    // Items in order are scattered over the map: fetch a slot early, and its neighbour rows
    // once the slot itself has come in.
    constexpr std::size_t ahead = 16, rowsAhead = 8;
    const auto fetch = [&](std::size_t i, std::size_t end) {
        if (i + ahead < end)
            grid.prefetch(grid.slotOf(std::uint32_t(i + ahead)));
        if (i + rowsAhead < end)
            grid.prefetchRows(grid.slotOf(std::uint32_t(i + rowsAhead)));
    };

    const int parts = n >= kThreadedLevel ? m_loadThreads : 1;
    if (parts == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            fetch(i, n);
            const std::uint32_t s = grid.slotOf(std::uint32_t(i));
            if (taken[s])
                continue;
            taken[s] = 1;
            const CellGrid::Slot &o = slot[s];
            place(i, o.x, o.y, o.weight, o.weight + gather(s));
        }
        return;
    }

    // The searches do not depend on what is taken: helper threads run them ahead for every
    // item, a run of items at a time, and write the neighbours down in item order. The greedy
    // pass follows behind on this thread, reads those lists front to back and looks up only
    // the taken flags; when it catches up it searches a run itself. An item whose run ran out
    // of room searches again in the pass.
    constexpr std::uint32_t kSearch = UINT32_MAX;
    const std::size_t runs = std::min<std::size_t>(256, n / 2048);
    const auto first = [&](std::size_t run) { return n * run / runs; };
    scratch.near.resize(runs);
    const std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[runs]);
    std::atomic<std::size_t> unclaimed{0};
    const auto claim = [&] { return unclaimed.fetch_add(1, std::memory_order_relaxed); };
    const auto searchRun = [&](std::size_t run) {
        std::vector<std::uint32_t> &out = scratch.near[run];
        out.clear();
        const std::size_t from = first(run), to = first(run + 1);
        const std::size_t room = (to - from) * 12 + 1024;
        out.reserve(room);
        for (std::size_t i = from; i < to; ++i) {
            fetch(i, to);
            const std::uint32_t s = grid.slotOf(std::uint32_t(i));
            const CellGrid::Slot &o = slot[s];
            const std::size_t head = out.size();
            out.insert(out.end(), {0, std::uint32_t(o.x), std::uint32_t(o.y), o.weight});
            if (out.size() > room) {
                out[head] = kSearch;
                continue;
            }
            grid.aroundSlot(s, r, [&](std::uint32_t t) {
                if (t != s) {
                    out.push_back(t);
                    out.push_back(slot[t].weight);
                }
            });
            out[head] = std::uint32_t(out.size() - head - 4) / 2;
        }
        ready[run].store(true, std::memory_order_release);
        ready[run].notify_one();
    };
    std::vector<std::jthread> helpers;
    for (int t = 1; t < parts; ++t)
        helpers.emplace_back([&] {
            for (std::size_t run; (run = claim()) < runs;)
                searchRun(run);
        });
    for (std::size_t run = 0; run < runs; ++run) {
        while (!ready[run].load(std::memory_order_acquire)) {
            // The helpers are behind (or not scheduled): search a run alongside them.
            if (const std::size_t own = claim(); own < runs)
                searchRun(own);
            else
                ready[run].wait(false, std::memory_order_acquire);
        }
        const std::uint32_t *at = scratch.near[run].data();
        for (std::size_t i = first(run), to = first(run + 1); i < to; ++i) {
            const std::uint32_t s = grid.slotOf(std::uint32_t(i));
            const std::uint32_t listed = at[0];
            const std::uint32_t *list = at + 4;
            at = list + (listed == kSearch ? 0 : 2 * std::size_t(listed));
            if (taken[s])
                continue;
            taken[s] = 1;
            const auto ox = std::int32_t(list[-3]), oy = std::int32_t(list[-2]);
            std::uint32_t count = list[-1];
            if (listed == kSearch) {
                count += gather(s);
            } else {
                found.clear();
                for (std::uint32_t k = 0; k < listed; ++k) {
                    if (!taken[list[2 * k]]) {
                        count += list[2 * k + 1];
                        found.push_back(list[2 * k]);
                    }
                }
            }
            place(i, ox, oy, list[-1], count);
        }
    }
}

int ClusterIndex::limitZoom(double zoom) const
{
    return std::max(m_options.minZoom, std::min(int(std::floor(zoom)), m_options.maxZoom + 1));
}

ClusterItem ClusterIndex::itemOf(const Level &level, const CellGrid::Slot &slot) const
{
    const int num = int(slot.weight);
    const int id = level.id[slot.item];
    if (num == 1) {
        // A lone point: given back as it came, not through the fixed point.
        const geo::LatLng &p = m_input[size_t(id)];
        return {p.lng, p.lat, 1, id, false, level.groups[slot.item]};
    }
    return {geo::xToLng(decodeUnit(slot.x)), geo::yToLat(decodeUnit(slot.y)), num, id, true, level.groups[slot.item]};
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
    level.grid.rangeSlots(encodeUnit(geo::lngToX(minLng)), encodeUnit(geo::latToY(maxLat)),
                          encodeUnit(geo::lngToX(maxLng)), encodeUnit(geo::latToY(minLat)),
                          [&](const CellGrid::Slot &s) { out.push_back(itemOf(level, s)); });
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
    const CellGrid::Slot &origin = level.grid.slotOfItem(std::uint32_t(originId));
    level.grid.within(origin.x, origin.y, r, [&](std::uint32_t k) {
        if (level.parent[k] == clusterId)
            out.push_back(itemOf(level, level.grid.slotOfItem(k)));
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
