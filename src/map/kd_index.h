#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/**
 * A static 2-d tree over points in 32-bit fixed point, sorted in place into alternating-axis
 * medians. Queries visit nodes in a fixed order, so results come out in a reproducible order:
 * the clustering's next level is laid out in that order, and so are its later choices.
 */
class KdIndex
{
public:
    KdIndex() = default;
    /**
     * Takes the coordinates as x0, y0, x1, y1...; ids are the points' positions in that list.
     * With `threads` above 1 the halves of the top levels are sorted side by side; the result
     * is the same tree.
     */
    KdIndex(std::vector<std::int32_t> coords, int nodeSize, int threads = 1);

    /** The ids in tree order: neighbouring positions hold nearby points. */
    [[nodiscard]] const std::vector<std::uint32_t> &ids() const { return m_ids; }
    /** Coordinates in tree order, x and y of position p at 2p and 2p + 1. */
    [[nodiscard]] const std::vector<std::int32_t> &coords() const { return m_coords; }

    [[nodiscard]] std::size_t size() const { return m_ids.size(); }

    /** Calls f(id) for every point within distance r of (qx, qy), boundary included. */
    template<class F> void within(double qx, double qy, double r, F &&f) const;
    /**
     * Writes the ids within distance r of (qx, qy) to out, which must hold size() ids, and
     * returns how many; the same points in the same order as within(), without a call per hit.
     */
    std::size_t withinInto(double qx, double qy, double r, std::uint32_t *out) const;
    /** Calls f(id) for every point inside the closed rectangle. */
    template<class F> void range(double minX, double minY, double maxX, double maxY, F &&f) const;

private:
    struct Span
    {
        std::int32_t left, right, axis;
    };
    struct Split
    {
        std::int32_t x, y;
        std::uint32_t id;
    };
    struct NodeSpan
    {
        std::int32_t left, right, axis, node;
    };
    void buildSplits(std::int32_t left, std::int32_t right, std::size_t node);
    void sort(std::int32_t left, std::int32_t right, int axis, int spareThreads = 0);
    void select(std::int32_t k, std::int32_t left, std::int32_t right, int axis);
    void swapItem(std::int32_t i, std::int32_t j);

    std::vector<std::uint32_t> m_ids;
    std::vector<std::int32_t> m_coords;
    // The medians of the inner nodes again, in implicit binary-tree order (children of k at
    // 2k + 1 and 2k + 2): the top of every descent stays in cache instead of striding the array.
    std::vector<Split> m_splits;
    int m_nodeSize = 64;
    mutable std::vector<Span> m_stack;
};

template<class F> void KdIndex::within(double qx, double qy, double r, F &&f) const
{
    if (m_ids.empty())
        return;
    const double r2 = r * r;
    const std::int32_t *c = m_coords.data();
    auto &stack = m_stack;
    stack.clear();
    stack.push_back({0, std::int32_t(m_ids.size()) - 1, 0});
    while (!stack.empty()) {
        const Span s = stack.back();
        stack.pop_back();
        if (s.right - s.left <= m_nodeSize) {
            for (std::int32_t i = s.left; i <= s.right; ++i) {
                const double dx = double(c[2 * i]) - qx, dy = double(c[2 * i + 1]) - qy;
                if (dx * dx + dy * dy <= r2)
                    f(m_ids[std::size_t(i)]);
            }
            continue;
        }
        const std::int32_t m = (s.left + s.right) >> 1;
        const double x = c[2 * m], y = c[2 * m + 1];
        const double dx = x - qx, dy = y - qy;
        if (dx * dx + dy * dy <= r2)
            f(m_ids[std::size_t(m)]);
        if (s.axis == 0 ? qx - r <= x : qy - r <= y)
            stack.push_back({s.left, m - 1, 1 - s.axis});
        if (s.axis == 0 ? qx + r >= x : qy + r >= y)
            stack.push_back({m + 1, s.right, 1 - s.axis});
    }
}

template<class F> void KdIndex::range(double minX, double minY, double maxX, double maxY, F &&f) const
{
    if (m_ids.empty())
        return;
    const std::int32_t *c = m_coords.data();
    auto &stack = m_stack;
    stack.clear();
    stack.push_back({0, std::int32_t(m_ids.size()) - 1, 0});
    while (!stack.empty()) {
        const Span s = stack.back();
        stack.pop_back();
        if (s.right - s.left <= m_nodeSize) {
            for (std::int32_t i = s.left; i <= s.right; ++i) {
                const double x = c[2 * i], y = c[2 * i + 1];
                if (x >= minX && x <= maxX && y >= minY && y <= maxY)
                    f(m_ids[std::size_t(i)]);
            }
            continue;
        }
        const std::int32_t m = (s.left + s.right) >> 1;
        const double x = c[2 * m], y = c[2 * m + 1];
        if (x >= minX && x <= maxX && y >= minY && y <= maxY)
            f(m_ids[std::size_t(m)]);
        if (s.axis == 0 ? minX <= x : minY <= y)
            stack.push_back({s.left, m - 1, 1 - s.axis});
        if (s.axis == 0 ? maxX >= x : maxY >= y)
            stack.push_back({m + 1, s.right, 1 - s.axis});
    }
}
