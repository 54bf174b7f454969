#include "kd_index.h"

#include <algorithm>
#include <cmath>
#include <utility>

KdIndex::KdIndex(std::vector<float> coords, int nodeSize) : m_coords(std::move(coords)), m_nodeSize(nodeSize)
{
    const std::size_t n = m_coords.size() / 2;
    m_ids.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        m_ids[i] = std::uint32_t(i);
    if (n > 0)
        sort(0, std::int32_t(n) - 1, 0);
}

void KdIndex::sort(std::int32_t left, std::int32_t right, int axis)
{
    if (right - left <= m_nodeSize)
        return;
    const std::int32_t m = (left + right) >> 1;
    select(m, left, right, axis);
    sort(left, m - 1, 1 - axis);
    sort(m + 1, right, 1 - axis);
}

// Floyd-Rivest selection: puts the k-th smallest on the axis at k, smaller ones before it.
void KdIndex::select(std::int32_t k, std::int32_t left, std::int32_t right, int axis)
{
    float *c = m_coords.data();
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
        const float t = c[2 * k + axis];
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
