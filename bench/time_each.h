#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

/**
 * Runs one call per item in every round of the benchmark, timing each, and reports the median,
 * p95 and maximum of one call (µs) beside Google Benchmark's mean of the whole round.
 */
template<typename Items, typename Call>
void timeEach(benchmark::State &state, const Items &items, Call call)
{
    std::vector<double> each;
    each.reserve(std::size_t(items.size()));
    for (auto _ : state) {
        each.clear();
        for (const auto &item : items) {
            const auto start = std::chrono::steady_clock::now();
            call(item);
            each.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(each.begin(), each.end());
    state.counters["median_us"] = each[each.size() / 2];
    state.counters["p95_us"] = each[each.size() * 95 / 100];
    state.counters["max_us"] = each.back();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
}
