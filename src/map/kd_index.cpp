#include "kd_index.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

KdIndex::KdIndex(std::vector<std::int32_t> coords, int nodeSize, int threads) : m_coords(std::move(coords)), m_nodeSize(std::clamp(nodeSize, 2, 65535))
{
    const std::size_t n = m_coords.size() / 2;
    m_ids.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        m_ids[i] = std::uint32_t(i);
    if (n > 0) {
        sort(0, std::int32_t(n) - 1, 0, n > 50000 ? threads - 1 : 0);
        std::size_t depth = 0;
        for (std::size_t span = n; span - 1 > std::size_t(m_nodeSize); span = span / 2 + 1)
            ++depth;
        m_splits.resize((std::size_t(1) << (depth + 1)) + 1);
        buildSplits(0, std::int32_t(n) - 1, 0);
    }
}

void KdIndex::buildSplits(std::int32_t left, std::int32_t right, std::size_t node)
{
    if (right - left <= m_nodeSize)
        return;
    const std::int32_t m = (left + right) >> 1;
    if (node >= m_splits.size())
        m_splits.resize(node + 1);
    m_splits[node] = {m_coords[size_t(2 * m)], m_coords[size_t(2 * m + 1)], m_ids[size_t(m)]};
    buildSplits(left, m - 1, 2 * node + 1);
    buildSplits(m + 1, right, 2 * node + 2);
}

void KdIndex::sort(std::int32_t left, std::int32_t right, int axis, int spareThreads)
{
    if (right - left <= m_nodeSize)
        return;
    const std::int32_t m = (left + right) >> 1;
    select(m, left, right, axis);
    if (spareThreads > 0) {
        // The two halves touch disjoint ranges of the arrays.
        const int forLeft = (spareThreads - 1) / 2;
        std::thread worker([=, this] { sort(left, m - 1, 1 - axis, forLeft); });
        sort(m + 1, right, 1 - axis, spareThreads - 1 - forLeft);
        worker.join();
        return;
    }
    sort(left, m - 1, 1 - axis);
    sort(m + 1, right, 1 - axis);
}

// Floyd-Rivest selection: puts the k-th smallest on the axis at k, smaller ones before it.
void KdIndex::select(std::int32_t k, std::int32_t left, std::int32_t right, int axis)
{
    std::int32_t *c = m_coords.data();
    while (right > left) {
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
        const std::int32_t t = c[2 * k + axis];
        std::int32_t i = left;
        std::int32_t j = right;
        swapItem(left, k);
        if (c[2 * right + axis] > t)
            swapItem(left, right);
        while (i < j) {
            swapItem(i, j);
            ++i;
            --j;
            while (c[2 * i + axis] < t)
                ++i;
            while (c[2 * j + axis] > t)
                --j;
        }
        if (c[2 * left + axis] == t) {
            swapItem(left, j);
        } else {
            ++j;
            swapItem(j, right);
        }
        if (j <= k)
            left = j + 1;
        if (k <= j)
            right = j - 1;
    }
}

void KdIndex::swapItem(std::int32_t i, std::int32_t j)
{
    std::swap(m_ids[size_t(i)], m_ids[size_t(j)]);
    std::swap(m_coords[size_t(2 * i)], m_coords[size_t(2 * j)]);
    std::swap(m_coords[size_t(2 * i + 1)], m_coords[size_t(2 * j + 1)]);
}

std::size_t KdIndex::withinInto(double qx, double qy, double r, std::uint32_t *out) const
{
    if (m_ids.empty())
        return 0;
    const double r2 = r * r;
    const std::int32_t *c = m_coords.data();
    const std::uint32_t *ids = m_ids.data();
    const Split *splits = m_splits.data();
    // Each level of the tree adds at most one entry to the stack: 2^64 points would not fill it.
    NodeSpan stack[72];
    int sp = 0;
    stack[sp++] = {0, std::int32_t(m_ids.size()) - 1, 0, 0};
    std::size_t count = 0;
    while (sp > 0) {
        const NodeSpan s = stack[--sp];
        if (s.right - s.left <= m_nodeSize) {
            // Branch-free: the hit test only decides whether the slot is kept.
            for (std::int32_t i = s.left; i <= s.right; ++i) {
                const double dx = double(c[2 * i]) - qx, dy = double(c[2 * i + 1]) - qy;
                out[count] = ids[i];
                count += (dx * dx + dy * dy <= r2) ? 1 : 0;
            }
            continue;
        }
        const std::int32_t m = (s.left + s.right) >> 1;
        const Split &split = splits[s.node];
        const double x = split.x, y = split.y;
        const double dx = x - qx, dy = y - qy;
        if (dx * dx + dy * dy <= r2)
            out[count++] = split.id;
        if (s.axis == 0 ? qx - r <= x : qy - r <= y)
            stack[sp++] = {s.left, m - 1, 1 - s.axis, 2 * s.node + 1};
        if (s.axis == 0 ? qx + r >= x : qy + r >= y)
            stack[sp++] = {m + 1, s.right, 1 - s.axis, 2 * s.node + 2};
    }
    return count;
}
