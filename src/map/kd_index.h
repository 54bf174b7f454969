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
    struct Point
    {
        std::int32_t x, y;
        std::uint32_t id;
    };

    KdIndex() = default;
    /**
     * Takes the coordinates as x0, y0, x1, y1...; ids are the points' positions in that list.
     * With `threads` above 1 the halves of the top levels are sorted side by side; the result
     * is the same tree.
     */
    KdIndex(const std::vector<std::int32_t> &coords, int nodeSize, int threads = 1);

    [[nodiscard]] std::size_t size() const { return m_points.size(); }
    /** The points in tree order: neighbouring positions hold nearby points. */
    [[nodiscard]] const std::vector<Point> &points() const { return m_points; }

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
        std::int32_t left, right, axis, node;
    };
    void sort(std::int32_t left, std::int32_t right, int axis, int spareThreads = 0);
    void select(std::int32_t k, std::int32_t left, std::int32_t right, int axis);
    void buildSplits(std::int32_t left, std::int32_t right, std::size_t node);

    std::vector<Point> m_points;
    // The medians of the inner nodes again, in implicit binary-tree order (children of k at
    // 2k + 1 and 2k + 2): the top of every descent stays in cache instead of striding the array.
    std::vector<Point> m_splits;
    int m_nodeSize = 64;
};

template<class F> void KdIndex::within(double qx, double qy, double r, F &&f) const
{
    if (m_points.empty())
        return;
    const double r2 = r * r;
    const Point *p = m_points.data();
    Span stack[72];
    int sp = 0;
    stack[sp++] = {0, std::int32_t(m_points.size()) - 1, 0, 0};
    while (sp > 0) {
        const Span s = stack[--sp];
        if (s.right - s.left <= m_nodeSize) {
            for (std::int32_t i = s.left; i <= s.right; ++i) {
                const double dx = double(p[i].x) - qx, dy = double(p[i].y) - qy;
                if (dx * dx + dy * dy <= r2)
                    f(p[i].id);
            }
            continue;
        }
        const std::int32_t m = (s.left + s.right) >> 1;
        const Point &split = m_splits[std::size_t(s.node)];
        const double x = split.x, y = split.y;
        const double dx = x - qx, dy = y - qy;
        if (dx * dx + dy * dy <= r2)
            f(split.id);
        if (s.axis == 0 ? qx - r <= x : qy - r <= y)
            stack[sp++] = {s.left, m - 1, 1 - s.axis, 2 * s.node + 1};
        if (s.axis == 0 ? qx + r >= x : qy + r >= y)
            stack[sp++] = {m + 1, s.right, 1 - s.axis, 2 * s.node + 2};
    }
}

template<class F> void KdIndex::range(double minX, double minY, double maxX, double maxY, F &&f) const
{
    if (m_points.empty())
        return;
    const Point *p = m_points.data();
    Span stack[72];
    int sp = 0;
    stack[sp++] = {0, std::int32_t(m_points.size()) - 1, 0, 0};
    while (sp > 0) {
        const Span s = stack[--sp];
        if (s.right - s.left <= m_nodeSize) {
            for (std::int32_t i = s.left; i <= s.right; ++i) {
                const double x = p[i].x, y = p[i].y;
                if (x >= minX && x <= maxX && y >= minY && y <= maxY)
                    f(p[i].id);
            }
            continue;
        }
        const std::int32_t m = (s.left + s.right) >> 1;
        const Point &split = m_splits[std::size_t(s.node)];
        const double x = split.x, y = split.y;
        if (x >= minX && x <= maxX && y >= minY && y <= maxY)
            f(split.id);
        if (s.axis == 0 ? minX <= x : minY <= y)
            stack[sp++] = {s.left, m - 1, 1 - s.axis, 2 * s.node + 1};
        if (s.axis == 0 ? maxX >= x : maxY >= y)
            stack[sp++] = {m + 1, s.right, 1 - s.axis, 2 * s.node + 2};
    }
}
