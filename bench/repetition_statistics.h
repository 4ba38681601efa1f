// With --benchmark_repetitions, the minimum of the repetitions beside the mean, median and
// deviation: on a shared machine the fastest run is the one least touched by other load.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace scanblur {

inline void MinimumOfRepetitions(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace scanblur
