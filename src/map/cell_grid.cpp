#include "cell_grid.h"

#include <cmath>

bool CellGrid::cells(double lo, double hi, std::uint32_t first, std::uint32_t last, std::uint32_t &from,
                     std::uint32_t &to) const
{
    if (!(lo <= hi))
        return false;
    // Positions are integers: every one inside [lo, hi] lies inside [floor(lo), floor(hi)].
    constexpr double low = -2147483648.0, high = 2147483647.0;
    from = cellOf(std::int64_t(std::floor(std::clamp(lo, low, high))));
    to = cellOf(std::int64_t(std::floor(std::clamp(hi, low, high))));
    if (to < first || from > last)
        return false;
    from = std::max(from, first);
    to = std::min(to, last);
    return true;
}

void CellGrid::build(const std::int32_t *x, const std::int32_t *y, const std::uint32_t *weight, std::size_t n,
                     double radius, Workspace &work, int threads)
{
    m_rowStart.clear();
    m_slots.resize(n);
    m_slotOf.resize(n);
    if (n == 0)
        return;
    // Below this a level is laid out sooner than threads start.
    constexpr std::size_t kPerThread = 16384;
    const int threadsUsed = int(std::clamp<std::size_t>(n / kPerThread, 1, std::size_t(std::max(threads, 1))));
    // Pieces of the work, two per thread, so that a thread that starts late is covered.
    const int parts = threadsUsed == 1 ? 1 : 2 * threadsUsed;
    const auto chunk = [&](int t) { return n * std::size_t(t) / std::size_t(parts); };

    struct Bounds
    {
        std::int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    };
    std::vector<Bounds> bounds(static_cast<std::size_t>(parts));
    std::size_t rows = 0;
    work.row.resize(n);
    work.order.resize(n); // column in the high half, input index in the low one
    std::uint32_t *rowOf = work.row.data();
    std::uint64_t *order = work.order.data();
    // Per part and row: how many of the part's points the row holds, then where they go.
    std::vector<std::uint32_t> &place = work.next;
    // Rows of each part for the sorts and links: whole rows, about n / parts slots each.
    std::vector<std::size_t> rowFrom(size_t(parts) + 1);

    const auto phase = [&](int p, int t) {
        const std::size_t from = chunk(t), to = chunk(t + 1);
        switch (p) {
        case 0: {
            Bounds b;
            for (std::size_t i = from; i < to; ++i) {
                b.x0 = std::min(b.x0, x[i]);
                b.x1 = std::max(b.x1, x[i]);
                b.y0 = std::min(b.y0, y[i]);
                b.y1 = std::max(b.y1, y[i]);
            }
            bounds[size_t(t)] = b;
            break;
        }
        case 1: {
            std::uint32_t *count = place.data() + size_t(t) * rows;
            for (std::size_t i = from; i < to; ++i) {
                rowOf[i] = cellOf(y[i]) - m_rowMin;
                ++count[rowOf[i]];
            }
            break;
        }
        case 2: {
            // Counting sort by row keeps the input order inside a row.
            std::uint32_t *next = place.data() + size_t(t) * rows;
            for (std::size_t i = from; i < to; ++i)
                order[next[rowOf[i]]++] = (std::uint64_t(cellOf(x[i])) << 32) | i;
            break;
        }
        case 3:
            // The rows are short where the level is large (a cell is about one cluster wide), so
            // sorting each by column is cheap.
            for (std::size_t r = rowFrom[size_t(t)]; r < rowFrom[size_t(t) + 1]; ++r) {
                if (m_rowStart[r + 1] - m_rowStart[r] > 1)
                    std::sort(order + m_rowStart[r], order + m_rowStart[r + 1]);
                for (std::uint32_t s = m_rowStart[r]; s < m_rowStart[r + 1]; ++s) {
                    const auto i = std::uint32_t(order[s]);
                    m_slots[s] = {x[i], y[i], i, weight ? weight[i] : 0, kNone, kNone};
                    m_slotOf[i] = s;
                }
            }
            break;
        case 4:
            for (std::size_t r = rowFrom[size_t(t)]; r < rowFrom[size_t(t) + 1]; ++r) {
                if (r > 0)
                    link(r, r - 1, true, order);
                if (r + 1 < rows)
                    link(r, r + 1, false, order);
            }
            break;
        }
    };
    const auto between = [&](int p) {
        if (p == 0) {
            Bounds all;
            for (const Bounds &b : bounds) {
                all.x0 = std::min(all.x0, b.x0);
                all.x1 = std::max(all.x1, b.x1);
                all.y0 = std::min(all.y0, b.y0);
                all.y1 = std::max(all.y1, b.y1);
            }
            // A search box reaches r + 1 past its centre (see within()); one more for its
            // rounding. Rows are held to about twice the points, so a tiny radius cannot ask for
            // a huge row table.
            const std::int64_t height = std::int64_t(all.y1) - all.y0;
            m_cell = std::max(std::int64_t(std::ceil(std::clamp(radius, 0.0, 4294967296.0))) + 2,
                              height / std::int64_t(2 * n + 64) + 1);
            m_inverse = 1.0 / double(m_cell);
            m_colMin = cellOf(all.x0);
            m_colMax = cellOf(all.x1);
            m_rowMin = cellOf(all.y0);
            m_rowMax = cellOf(all.y1);
            rows = std::size_t(m_rowMax - m_rowMin) + 1;
            place.assign(rows * size_t(parts), 0);
        } else if (p == 1) {
            // Row by row, the parts in input order: the first place of each part's points.
            m_rowStart.resize(rows + 1);
            std::uint32_t at = 0;
            for (std::size_t r = 0; r < rows; ++r) {
                m_rowStart[r] = at;
                for (int t = 0; t < parts; ++t) {
                    std::uint32_t &c = place[size_t(t) * rows + r];
                    const std::uint32_t here = c;
                    c = at;
                    at += here;
                }
            }
            m_rowStart[rows] = at;
            std::size_t r = 0;
            for (int t = 0; t <= parts; ++t) {
                while (r < rows && m_rowStart[r] < chunk(t))
                    ++r;
                rowFrom[size_t(t)] = t == parts ? rows : r;
            }
        }
    };
    inPhases(threadsUsed, parts, 5, phase, between);
}

void CellGrid::link(std::size_t row, std::size_t other, bool above, const std::uint64_t *order)
{
    // Each row against a neighbour row, merged by column.
    std::uint32_t t = m_rowStart[other];
    const std::uint32_t end = m_rowStart[other + 1];
    for (std::uint32_t s = m_rowStart[row]; s < m_rowStart[row + 1]; ++s) {
        const auto col = std::uint32_t(order[s] >> 32);
        const std::int64_t lo = edge(col == 0 ? 0 : col - 1);
        while (t < end && m_slots[t].x < lo)
            ++t;
        (above ? m_slots[s].above : m_slots[s].below) = t;
    }
}
