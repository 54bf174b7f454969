/*
 * Builds a 2-d tree by partly sorting the point array in place, then answers radius searches from
 * it. The tree has no links: a node is a range of the array, its median sits at (left + right) >>
 * 1, and the axis alternates with depth. Sorting, copying the medians and searching must therefore
 * agree on that midpoint and on the leaf size. The medians can be copied only once sorting is
 * done.
 */
#include "kd_index.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

KdIndex::KdIndex(const std::vector<std::int32_t> &coords, int nodeSize, int threads)
    : m_nodeSize(std::clamp(nodeSize, 2, 65535))
{
    const std::size_t n = coords.size() / 2;
    m_points.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        m_points[i] = {coords[2 * i], coords[2 * i + 1], std::uint32_t(i)};
    if (n == 0)
        return;
    // The calling thread counts as one of `threads`, so only the rest are spare.
    sort(0, std::int32_t(n) - 1, 0, n > 50000 ? threads - 1 : 0);
    std::size_t depth = 0;
    // Halving rounds up, so the depth is not underestimated: 1000 points with leaves of 64 go
    // 1000, 501, 251, 126, 64, giving depth 4 and 33 slots.
    for (std::size_t span = n; span - 1 > std::size_t(m_nodeSize); span = span / 2 + 1)
        ++depth;
    m_splits.resize((std::size_t(1) << (depth + 1)) + 1);
    buildSplits(0, std::int32_t(n) - 1, 0);
}

void KdIndex::buildSplits(std::int32_t left, std::int32_t right, std::size_t node)
{
    if (right - left <= m_nodeSize)
        return;
    const std::int32_t m = (left + right) >> 1;
    if (node >= m_splits.size())
        m_splits.resize(node + 1);
    m_splits[node] = m_points[std::size_t(m)];
    buildSplits(left, m - 1, 2 * node + 1);
    buildSplits(m + 1, right, 2 * node + 2);
}

void KdIndex::sort(std::int32_t left, std::int32_t right, int axis, int spareThreads)
{
    if (right - left <= m_nodeSize)
        return;
    const std::int32_t m = (left + right) >> 1;
    select(m, left, right, axis);
    // One spare thread becomes the worker and the others are shared out: of 3, each half gets 1
    // for its own subtree.
    if (spareThreads > 0) {
        // The two halves touch disjoint ranges of the array.
        const int forLeft = (spareThreads - 1) / 2;
        std::thread worker([=, this] { sort(left, m - 1, 1 - axis, forLeft); });
        sort(m + 1, right, 1 - axis, spareThreads - 1 - forLeft);
        // The worker must finish before this returns, since the caller goes on to read the medians
        // and destroying an unjoined std::thread ends the program.
        worker.join();
        return;
    }
    sort(left, m - 1, 1 - axis);
    sort(m + 1, right, 1 - axis);
}

// Floyd-Rivest selection: puts the k-th smallest on the axis at k, smaller ones before it.
void KdIndex::select(std::int32_t k, std::int32_t left, std::int32_t right, int axis)
{
    Point *p = m_points.data();
    const auto at = [p, axis](std::int32_t i) { return axis == 0 ? p[i].x : p[i].y; };
    while (right > left) {
        // On a long range, selecting within a small window around k first makes p[k] a pivot close
        // to the wanted rank. For 0..999 and k = 499, s is 50 and sd about 9, so the window is
        // 483..533.
        if (right - left > 600) {
            const double n = right - left + 1;
            const double m = k - left + 1;
            const double z = std::log(n);
            const double s = 0.5 * std::exp(2 * z / 3);
            const double sd = 0.5 * std::sqrt(z * s * (n - s) / n) * (m - n / 2 < 0 ? -1 : 1);
            const auto newLeft = std::max(left, std::int32_t(std::floor(k - m * s / n + sd)));
            const auto newRight = std::min(right, std::int32_t(std::floor(k + (n - m) * s / n + sd)));
            select(k, newLeft, newRight, axis);
        }
        const std::int32_t t = at(k);
        std::int32_t i = left;
        std::int32_t j = right;
        // These swaps put the pivot at one end, so that the loop's first swap leaves a value <= t
        // at left and one >= t at right. Both scans stop there without bounds checks.
        std::swap(p[left], p[k]);
        if (at(right) > t)
            std::swap(p[left], p[right]);
        while (i < j) {
            std::swap(p[i], p[j]);
            ++i;
            --j;
            while (at(i) < t)
                ++i;
            while (at(j) > t)
                --j;
        }
        // The pivot waits at left or at right; either way it moves to j, its final place.
        if (at(left) == t) {
            std::swap(p[left], p[j]);
        } else {
            ++j;
            std::swap(p[j], p[right]);
        }
        if (j <= k)
            left = j + 1;
        if (k <= j)
            right = j - 1;
    }
}

std::size_t KdIndex::withinInto(double qx, double qy, double r, std::uint32_t *out) const
{
    if (m_points.empty())
        return 0;
    const double r2 = r * r;
    const Point *p = m_points.data();
    const Point *splits = m_splits.data();
    // Each level of the tree adds at most one entry to the stack: 2^64 points would not fill it.
    Span stack[72];
    int sp = 0;
    stack[sp++] = {0, std::int32_t(m_points.size()) - 1, 0, 0};
    std::size_t count = 0;
    while (sp > 0) {
        const Span s = stack[--sp];
        if (s.right - s.left <= m_nodeSize) {
            // Branch-free: the hit test only decides whether the slot is kept.
            for (std::int32_t i = s.left; i <= s.right; ++i) {
                const double dx = double(p[i].x) - qx, dy = double(p[i].y) - qy;
                // Written before the test, so a miss is overwritten by the next candidate.
                out[count] = p[i].id;
                count += (dx * dx + dy * dy <= r2) ? 1 : 0;
            }
            continue;
        }
        const std::int32_t m = (s.left + s.right) >> 1;
        const Point &split = splits[s.node];
        const double x = split.x, y = split.y;
        const double dx = x - qx, dy = y - qy;
        // The median belongs to neither half, so it is tested here.
        if (dx * dx + dy * dy <= r2)
            out[count++] = split.id;
        // Both comparisons include equality because values equal to the median may lie on either
        // side. With qx = 10, r = 5 and a split at x = 20, only the left half is visited. The
        // right half, pushed last, is searched first; within() must push in the same order.
        if (s.axis == 0 ? qx - r <= x : qy - r <= y)
            stack[sp++] = {s.left, m - 1, 1 - s.axis, 2 * s.node + 1};
        if (s.axis == 0 ? qx + r >= x : qy + r >= y)
            stack[sp++] = {m + 1, s.right, 1 - s.axis, 2 * s.node + 2};
    }
    return count;
}
