#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

/**
 * Points in 32-bit fixed point bucketed into square cells and laid out row by row, each row
 * sorted by column (ties in input order). Built in linear time plus short per-row sorts; a
 * search reads only the cells its box touches, so a search whose radius is about one cell
 * tests a handful of candidates instead of whole tree leaves.
 */
class CellGrid
{
public:
    CellGrid() = default;

    /** Buffers a build needs only while it runs; one workspace serves builds one after another. */
    struct Workspace
    {
        std::vector<std::uint32_t> col, row, next;
        std::vector<std::uint64_t> order;
    };

    /**
     * Indexes points 0..n-1 at (x[i], y[i]) for searches of radius up to `radius`: cells are
     * a little wider, so a search touches at most the 3x3 cells around its centre.
     */
    void build(const std::int32_t *x, const std::int32_t *y, std::size_t n, double radius, Workspace &work);
    void build(const std::int32_t *x, const std::int32_t *y, std::size_t n, double radius)
    {
        Workspace work;
        build(x, y, n, radius, work);
    }

    [[nodiscard]] std::size_t size() const { return m_slots.size(); }

    /** Calls f(index) for every point within distance r of (qx, qy), boundary included. */
    template<class F> void within(double qx, double qy, double r, F &&f) const;
    /** Calls f(index) for every point inside the closed rectangle. */
    template<class F> void range(double minX, double minY, double maxX, double maxY, F &&f) const;
    /**
     * within() around point `item` itself, for r up to the radius the grid was built for: the
     * point's slot leads straight to its neighbours' rows, without a search per row.
     */
    template<class F> void around(std::uint32_t item, double r, F &&f) const;
    /** Asks the processor to fetch a point's slot ahead of an around() for it. */
    void prefetch(std::uint32_t item) const { __builtin_prefetch(&m_slots[m_slotOf[item]]); }

private:
    /** The cell column or row of an integer coordinate. */
    [[nodiscard]] std::uint32_t cellOf(std::int64_t v) const { return std::uint32_t((v + kOffset) / m_cell); }
    /** The cells a closed interval of coordinates touches, held to [first, last]; false if none. */
    [[nodiscard]] bool cells(double lo, double hi, std::uint32_t first, std::uint32_t last,
                             std::uint32_t &from, std::uint32_t &to) const;
    template<class Hit, class F> void visit(double minX, double minY, double maxX, double maxY, Hit &&hit, F &&f) const;

    static constexpr std::int64_t kOffset = std::int64_t(1) << 31;
    std::int64_t m_cell = 1;
    std::uint32_t m_colMin = 0, m_colMax = 0, m_rowMin = 0, m_rowMax = 0;
    /** One point in grid order; a search reads a few neighbouring ones, so they stay together. */
    struct Slot
    {
        std::uint32_t col;
        std::int32_t x, y;
        std::uint32_t item;
        // The first slot of the row above and of the row below whose column is at least col - 1;
        // kNone where that row lies outside the grid.
        std::uint32_t above, below;
    };
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> m_rowStart; // per row from m_rowMin: its first slot; one more at the end
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_slotOf;   // per point: its slot
};

template<class Hit, class F>
void CellGrid::visit(double minX, double minY, double maxX, double maxY, Hit &&hit, F &&f) const
{
    std::uint32_t c0, c1, r0, r1;
    if (m_slots.empty() || !cells(minX, maxX, m_colMin, m_colMax, c0, c1) || !cells(minY, maxY, m_rowMin, m_rowMax, r0, r1))
        return;
    const Slot *base = m_slots.data();
    for (std::uint32_t row = r0; row <= r1; ++row) {
        const Slot *begin = base + m_rowStart[row - m_rowMin];
        const Slot *end = base + m_rowStart[row - m_rowMin + 1];
        if (begin != end && begin->col < c0)
            begin = std::lower_bound(begin, end, c0, [](const Slot &s, std::uint32_t c) { return s.col < c; });
        for (; begin != end && begin->col <= c1; ++begin) {
            if (hit(double(begin->x), double(begin->y)))
                f(begin->item);
        }
    }
}

template<class F> void CellGrid::within(double qx, double qy, double r, F &&f) const
{
    const double r2 = r * r;
    // One unit more on each side: the rounded distance test may still take a point that lies a
    // hair beyond r on one axis.
    visit(qx - r - 1, qy - r - 1, qx + r + 1, qy + r + 1, [=](double x, double y) {
        const double dx = x - qx, dy = y - qy;
        return dx * dx + dy * dy <= r2;
    }, f);
}

template<class F> void CellGrid::range(double minX, double minY, double maxX, double maxY, F &&f) const
{
    visit(minX, minY, maxX, maxY, [=](double x, double y) {
        return x >= minX && x <= maxX && y >= minY && y <= maxY;
    }, f);
}

template<class F> void CellGrid::around(std::uint32_t item, double r, F &&f) const
{
    const std::uint32_t s = m_slotOf[item];
    const Slot *base = m_slots.data();
    const Slot &o = base[s];
    const double qx = o.x, qy = o.y, r2 = r * r;
    const std::uint32_t c0 = o.col == 0 ? 0 : o.col - 1, c1 = o.col + 1;
    const std::uint32_t row = cellOf(o.y) - m_rowMin;
    const auto scan = [&](std::uint32_t from, std::uint32_t end) {
        for (; from < end && base[from].col <= c1; ++from) {
            const double dx = double(base[from].x) - qx, dy = double(base[from].y) - qy;
            if (dx * dx + dy * dy <= r2)
                f(base[from].item);
        }
    };
    if (o.above != kNone)
        scan(o.above, m_rowStart[row]);
    std::uint32_t from = s;
    while (from > m_rowStart[row] && base[from - 1].col >= c0)
        --from;
    scan(from, m_rowStart[row + 1]);
    if (o.below != kNone)
        scan(o.below, m_rowStart[row + 2]);
}
