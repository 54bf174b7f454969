#pragma once

#include "geo.h"
#include "cell_grid.h"

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

/** Settings of the point clustering; the radius is in pixels of tiles `extent` pixels wide. */
struct ClusterOptions
{
    double radius = 60;
    double extent = 256;
    int minZoom = 0;
    int maxZoom = 17;
    int minPoints = 2;
    /**
     * Threads the build uses to lay out its large levels; 0 takes up to four, but no more than
     * the processors that are free when a load starts (threads that wait for a processor only
     * hold the others up). Results never depend on it.
     */
    int threads = 0;
};

/** One input point; `group` (0..3) is a class whose members each cluster counts, e.g. a status. */
struct ClusterPoint
{
    double lng = 0;
    double lat = 0;
    int group = 0;
};

/** A query result: a lone input point (`cluster` false, `id` its input position) or a cluster. */
struct ClusterItem
{
    double lng = 0;
    double lat = 0;
    int count = 1;
    int id = 0;
    bool cluster = false;
    std::array<int, 4> groups{};
};

/**
 * Projected unit-square positions in fixed point: (c - 0.5) * 2^30, truncated. Integer positions
 * make the centroids exact sums, so a level does not depend on the order of additions.
 */
constexpr double kClusterScale = 1073741824.0;
[[nodiscard]] inline double encodeUnit(double c) { return (c - 0.5) * kClusterScale; }
[[nodiscard]] inline double decodeUnit(double v) { return v / kClusterScale + 0.5; }

/**
 * Hierarchical greedy clustering: from the finest level down, each point not yet taken absorbs
 * its untaken neighbours within the radius into one cluster at their weighted centroid; the
 * result is indexed again and clustered at the next coarser zoom. Built once per point list;
 * every query afterwards is a range search in one level's grid.
 */
class ClusterIndex
{
public:
    explicit ClusterIndex(ClusterOptions options = {});

    void load(const std::vector<ClusterPoint> &points);

    [[nodiscard]] const ClusterOptions &options() const { return m_options; }
    [[nodiscard]] std::size_t pointCount() const { return m_pointCount; }

    /** The level whose grid answers a query at a zoom: floored, then held in minZoom..maxZoom + 1. */
    [[nodiscard]] int limitZoom(double zoom) const;
    /** Items of a level inside a rectangle; longitudes may run past ±180. */
    [[nodiscard]] std::vector<ClusterItem> clusters(const geo::GeoBounds &bounds, double zoom) const;
    /** How many items (clusters and lone points) the whole world has at a zoom. */
    [[nodiscard]] std::size_t countAt(double zoom) const;

    /** The items a cluster was made of, one level finer; empty for an unknown id. */
    [[nodiscard]] std::vector<ClusterItem> children(int clusterId) const;
    /** Input positions of every point inside a cluster. */
    [[nodiscard]] std::vector<int> leaves(int clusterId) const;
    /** The first zoom at which a cluster falls apart into more than one item. */
    [[nodiscard]] int expansionZoom(int clusterId) const;

private:
    /**
     * One zoom's items in the order they were made. Positions and sizes live in the grid's
     * slots, where the clustering pass reads them for many neighbours at once.
     */
    struct Level
    {
        std::vector<int> id;     // input position for points, cluster id for clusters
        std::vector<int> parent; // cluster id that absorbed it, or -1
        std::vector<std::array<int, 4>> groups;
        CellGrid grid;           // cells as wide as the radius that clusters this level

        [[nodiscard]] std::size_t size() const { return id.size(); }
    };
    /** Buffers a load reuses from level to level, and the next load again. */
    struct Scratch
    {
        std::vector<std::uint8_t> taken; // per slot of the level being clustered: already placed at this zoom
        std::vector<std::uint32_t> found;
        std::vector<std::vector<std::uint32_t>> near; // per run of items: the neighbours each has
        // The level being made, until its grid holds them.
        std::vector<std::int32_t> x, y;
        std::vector<std::uint32_t> num;
        CellGrid::Workspace grid;
    };

    /** Levels from this size on are clustered with the searches spread over threads. */
    static constexpr std::size_t kThreadedLevel = 65536;

    /** The clustering radius at a zoom, in fixed-point units. */
    [[nodiscard]] double radiusAt(int zoom) const;
    void index(Level &level, int zoom, Scratch &scratch) const;
    /** Clusters `level` into `next`, whose buffers (from the previous load) are reused. */
    void cluster(Level &level, int zoom, Scratch &scratch, Level &next) const;
    [[nodiscard]] ClusterItem itemOf(const Level &level, const CellGrid::Slot &slot) const;
    void collectLeaves(int clusterId, std::vector<int> &out) const;

    ClusterOptions m_options;
    int m_threads = 1;     // what the options ask for; 0: chosen at each load
    int m_loadThreads = 1; // what the current load uses
    std::size_t m_pointCount = 0;
    std::vector<geo::LatLng> m_input; // the input positions, given back as they came for lone points
    std::vector<Level> m_levels; // index = zoom, up to maxZoom + 1 (the raw points)
    // Kept with the levels from one load to the next: a layer loads its index again whenever
    // its markers change, and memory handed back to the C library between loads comes back as
    // fresh pages to fault in, which cost more than the clustering on a large set.
    Scratch m_scratch;
};
