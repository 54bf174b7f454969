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
    (void)threads;
    m_rowStart.clear();
    m_slots.resize(n);
    m_slotOf.resize(n);
    if (n == 0)
        return;
    // A search box reaches r + 1 past its centre (see within()); one more for its rounding. Rows
    // are held to about twice the points, so a tiny radius cannot ask for a huge row table.
    const auto [lowY, highY] = std::minmax_element(y, y + n);
    const auto [lowX, highX] = std::minmax_element(x, x + n);
    const std::int64_t height = std::int64_t(*highY) - *lowY;
    m_cell = std::max(std::int64_t(std::ceil(std::clamp(radius, 0.0, 4294967296.0))) + 2,
                      height / std::int64_t(2 * n + 64) + 1);
    m_inverse = 1.0 / double(m_cell);
    m_colMin = cellOf(*lowX);
    m_colMax = cellOf(*highX);
    m_rowMin = cellOf(*lowY);
    m_rowMax = cellOf(*highY);

    work.row.resize(n);
    std::uint32_t *rowOf = work.row.data();
    for (std::size_t i = 0; i < n; ++i)
        rowOf[i] = cellOf(y[i]) - m_rowMin;

    // Counting sort by row keeps the input order inside a row; the rows are short where the
    // level is large (a cell is about one cluster wide), so sorting each by column is cheap.
    const std::size_t rows = std::size_t(m_rowMax - m_rowMin) + 1;
    m_rowStart.assign(rows + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        ++m_rowStart[rowOf[i] + 1];
    for (std::size_t r = 0; r < rows; ++r)
        m_rowStart[r + 1] += m_rowStart[r];
    work.order.resize(n); // column in the high half, input index in the low one
    std::uint64_t *order = work.order.data();
    work.next.assign(m_rowStart.begin(), m_rowStart.end() - 1);
    std::uint32_t *next = work.next.data();
    for (std::size_t i = 0; i < n; ++i)
        order[next[rowOf[i]]++] = (std::uint64_t(cellOf(x[i])) << 32) | i;
    for (std::size_t r = 0; r < rows; ++r) {
        if (m_rowStart[r + 1] - m_rowStart[r] > 1)
            std::sort(order + m_rowStart[r], order + m_rowStart[r + 1]);
    }
    for (std::size_t s = 0; s < n; ++s) {
        const auto i = std::uint32_t(order[s]);
        m_slots[s] = {x[i], y[i], i, weight ? weight[i] : 0, kNone, kNone};
        m_slotOf[i] = std::uint32_t(s);
    }
    // Each row against its neighbour rows, merged by column.
    const auto link = [&](std::size_t row, std::size_t other, std::uint32_t Slot::*field) {
        std::uint32_t t = m_rowStart[other];
        const std::uint32_t end = m_rowStart[other + 1];
        for (std::uint32_t s = m_rowStart[row]; s < m_rowStart[row + 1]; ++s) {
            const std::uint32_t col = std::uint32_t(order[s] >> 32);
            const std::int64_t lo = edge(col == 0 ? 0 : col - 1);
            while (t < end && m_slots[t].x < lo)
                ++t;
            m_slots[s].*field = t;
        }
    };
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0)
            link(r, r - 1, &Slot::above);
        if (r + 1 < rows)
            link(r, r + 1, &Slot::below);
    }
}
