#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

/**
 * Runs phase(p, piece) for every phase p and piece 0..pieces-1 on up to `threads` threads (the
 * caller's being one of them), which take the pieces of a phase as they come free; between(p)
 * runs once, after the last piece of phase p and before the first of phase p + 1. A thread that
 * is late to start (on a busy machine) only means the others take more pieces.
 */
template<class Phase, class Between>
void inPhases(int threads, int pieces, int phases, Phase &&phase, Between &&between)
{
    if (threads <= 1) {
        for (int p = 0; p < phases; ++p) {
            for (int piece = 0; piece < pieces; ++piece)
                phase(p, piece);
            between(p);
        }
        return;
    }
    struct Progress
    {
        std::atomic<int> taken{0}, done{0};
        std::atomic<bool> open{false};
    };
    const std::unique_ptr<Progress[]> progress(new Progress[size_t(phases) + 1]);
    progress[0].open.store(true);
    const auto work = [&] {
        for (int p = 0; p < phases; ++p) {
            Progress &now = progress[size_t(p)];
            now.open.wait(false, std::memory_order_acquire);
            for (int piece; (piece = now.taken.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
                phase(p, piece);
                if (now.done.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces) {
                    between(p);
                    Progress &after = progress[size_t(p) + 1];
                    after.open.store(true, std::memory_order_release);
                    after.open.notify_all();
                }
            }
        }
    };
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    progress[size_t(phases)].open.wait(false, std::memory_order_acquire);
}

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

    /** One point in grid order; a search reads a few neighbouring ones, so they stay together. */
    struct Slot
    {
        std::int32_t x, y;
        std::uint32_t item;   // the point's input index
        std::uint32_t weight; // carried for the caller (a cluster's size), 0 when none was given
        // The first slot of the row above and of the row below whose column is at least col - 1;
        // kNone where that row lies outside the grid.
        std::uint32_t above, below;
    };

    /** Buffers a build needs only while it runs; one workspace serves builds one after another. */
    struct Workspace
    {
        std::vector<std::uint32_t> row, next; // per point its row; per part and row a count, then a place
        std::vector<std::uint64_t> order;
    };

    /**
     * Indexes points 0..n-1 at (x[i], y[i]) for searches of radius up to `radius`: cells are
     * a little wider, so a search touches at most the 3x3 cells around its centre. `weight`
     * (optional) is copied into the slots. Large sets are laid out on up to `threads` threads;
     * the layout is the same on any number.
     */
    void build(const std::int32_t *x, const std::int32_t *y, const std::uint32_t *weight, std::size_t n,
               double radius, Workspace &work, int threads = 1);
    void build(const std::int32_t *x, const std::int32_t *y, std::size_t n, double radius)
    {
        Workspace work;
        build(x, y, nullptr, n, radius, work);
    }

    [[nodiscard]] std::size_t size() const { return m_slots.size(); }
    [[nodiscard]] std::uint32_t slotOf(std::uint32_t item) const { return m_slotOf[item]; }
    [[nodiscard]] const Slot *slotData() const { return m_slots.data(); }
    [[nodiscard]] const Slot &slotOfItem(std::uint32_t item) const { return m_slots[m_slotOf[item]]; }

    /** Calls f(index) for every point within distance r of (qx, qy), boundary included. */
    template<class F> void within(double qx, double qy, double r, F &&f) const;
    /** Calls f(index) for every point inside the closed rectangle. */
    template<class F> void range(double minX, double minY, double maxX, double maxY, F &&f) const
    {
        rangeSlots(minX, minY, maxX, maxY, [&](const Slot &s) { f(s.item); });
    }
    /** range() handing over each slot instead of its index. */
    template<class F> void rangeSlots(double minX, double minY, double maxX, double maxY, F &&f) const;
    /**
     * within() around point `item` itself, for r up to the radius the grid was built for: the
     * point's slot leads straight to its neighbours' rows, without a search per row.
     */
    template<class F> void around(std::uint32_t item, double r, F &&f) const
    {
        aroundSlot(m_slotOf[item], r, [&](std::uint32_t t) { f(m_slots[t].item); });
    }
    /** around() for the point in slot `s`, calling f(slot) for every slot it finds (itself too). */
    template<class F> void aroundSlot(std::uint32_t s, double r, F &&f) const;
    /** Asks the processor to fetch a slot ahead of an aroundSlot() for it. */
    void prefetch(std::uint32_t s) const { __builtin_prefetch(&m_slots[s]); }
    /** Asks for the rows above and below a slot, once its own slot is at hand. */
    void prefetchRows(std::uint32_t s) const
    {
        const Slot &o = m_slots[s];
        if (o.above != kNone)
            __builtin_prefetch(&m_slots[o.above]);
        if (o.below != kNone)
            __builtin_prefetch(&m_slots[o.below]);
    }

private:
    /** The cell column or row of an integer coordinate, by a multiplication and a check, not a division. */
    [[nodiscard]] std::uint32_t cellOf(std::int64_t v) const
    {
        const std::int64_t u = v + kOffset; // 0 .. 2^32, exact in a double
        std::int64_t q = std::int64_t(double(u) * m_inverse);
        if (q * m_cell > u)
            --q;
        else if ((q + 1) * m_cell <= u)
            ++q;
        return std::uint32_t(q);
    }
    /** Where cell `c` starts, in coordinates: a point lies in a column below c exactly when x < edge(c). */
    [[nodiscard]] std::int64_t edge(std::uint32_t c) const { return std::int64_t(c) * m_cell - kOffset; }
    /** The cells a closed interval of coordinates touches, held to [first, last]; false if none. */
    [[nodiscard]] bool cells(double lo, double hi, std::uint32_t first, std::uint32_t last,
                             std::uint32_t &from, std::uint32_t &to) const;
    /** Points each slot of `row` at the first slot of row `other` it may reach. */
    void link(std::size_t row, std::size_t other, bool above, const std::uint64_t *order);
    template<class Hit, class F> void visit(double minX, double minY, double maxX, double maxY, Hit &&hit, F &&f) const;

    static constexpr std::int64_t kOffset = std::int64_t(1) << 31;
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::int64_t m_cell = 1;
    double m_inverse = 1; // 1 / m_cell; cellOf() mends its rounding
    std::uint32_t m_colMin = 0, m_colMax = 0, m_rowMin = 0, m_rowMax = 0;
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
    const std::int64_t lo = edge(c0), hi = edge(c1 + 1);
    for (std::uint32_t row = r0; row <= r1; ++row) {
        const Slot *begin = base + m_rowStart[row - m_rowMin];
        const Slot *end = base + m_rowStart[row - m_rowMin + 1];
        if (begin != end && begin->x < lo)
            begin = std::lower_bound(begin, end, lo, [](const Slot &s, std::int64_t v) { return s.x < v; });
        for (; begin != end && begin->x < hi; ++begin) {
            if (hit(double(begin->x), double(begin->y)))
                f(*begin);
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
    }, [&](const Slot &s) { f(s.item); });
}

template<class F> void CellGrid::rangeSlots(double minX, double minY, double maxX, double maxY, F &&f) const
{
    visit(minX, minY, maxX, maxY, [=](double x, double y) {
        return x >= minX && x <= maxX && y >= minY && y <= maxY;
    }, f);
}

template<class F> void CellGrid::aroundSlot(std::uint32_t s, double r, F &&f) const
{
    const Slot *base = m_slots.data();
    const Slot &o = base[s];
    const double qx = o.x, qy = o.y, r2 = r * r;
    const std::uint32_t col = cellOf(o.x);
    // Columns col - 1 .. col + 1, as coordinate bounds (rows are sorted by column).
    const std::int64_t lo = edge(col == 0 ? 0 : col - 1), hi = edge(col + 2);
    const std::uint32_t row = cellOf(o.y) - m_rowMin;
    const auto scan = [&](std::uint32_t from, std::uint32_t end) {
        for (; from < end && base[from].x < hi; ++from) {
            const double dx = double(base[from].x) - qx, dy = double(base[from].y) - qy;
            if (dx * dx + dy * dy <= r2)
                f(from);
        }
    };
    if (o.above != kNone)
        scan(o.above, m_rowStart[row]);
    std::uint32_t from = s;
    while (from > m_rowStart[row] && base[from - 1].x >= lo)
        --from;
    scan(from, m_rowStart[row + 1]);
    if (o.below != kNone)
        scan(o.below, m_rowStart[row + 2]);
}
