// Lookups in the plan-usage cache: for each agent harness, the monotonic time of its last usage
// probe and the usage that probe gave (none for harnesses without a usage source). The caller
// holds the plan-usage service's lock around both.
#pragma once

#include <chrono>
#include <optional>
#include <unordered_map>

namespace vesk::desktop::persistence {

// Probe results are reused for this long.
inline constexpr std::chrono::seconds kPlanUsageMaxAge{60};

template <class Usage>
struct PlanUsageEntry {
  std::chrono::steady_clock::time_point probed_at;
  std::optional<Usage> usage;
};

template <class Harness, class Usage>
using PlanUsageCache = std::unordered_map<Harness, PlanUsageEntry<Usage>>;

// Whether `harness` is to be probed: when forced, when it has no entry, or when its entry is 60
// whole seconds old or more (an entry without usage too). `now` is asked at most once, and only
// for the age; a clock reading earlier than the probe counts as age zero.
template <class Harness, class Usage, class Now>
bool usage_needs_probe(bool force, const PlanUsageCache<Harness, Usage>& cache,
                       const Harness& harness, Now&& now) {
  if (force) return true;
  auto entry = cache.find(harness);
  if (entry == cache.end()) return true;
  std::chrono::steady_clock::time_point at = now();
  if (at <= entry->second.probed_at) return false;
  auto age = std::chrono::duration_cast<std::chrono::seconds>(at - entry->second.probed_at);
  return age >= kPlanUsageMaxAge;
}

template <class Harness, class Usage>
bool usage_needs_probe(bool force, const PlanUsageCache<Harness, Usage>& cache,
                       const Harness& harness) {
  return usage_needs_probe(force, cache, harness, [] { return std::chrono::steady_clock::now(); });
}

// A copy of the usage cached for `harness`; none without an entry or when its probe gave none.
template <class Harness, class Usage>
std::optional<Usage> cached_plan_usage(const PlanUsageCache<Harness, Usage>& cache,
                                       const Harness& harness) {
  auto entry = cache.find(harness);
  if (entry == cache.end()) return std::nullopt;
  return entry->second.usage;
}

}  // namespace vesk::desktop::persistence
