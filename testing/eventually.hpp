// Waits for a condition in tests: asks it every 50 ms until it holds or the limit passes.
#pragma once

#include <chrono>
#include <thread>

namespace vesk::testing {

template <class Predicate>
bool eventually(Predicate predicate,
                std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return predicate();
}

}  // namespace vesk::testing
