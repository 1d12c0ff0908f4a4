// The benches' one timer: the shortest of `rounds` runs of `work`, in seconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace vesk::bench {

inline double best_of(int rounds, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace vesk::bench
