// The app-wide plan-usage service: each provider's last reading, kept for a minute on the
// monotonic clock, and the refresh that probes the stale providers in parallel. A refresh holds
// the service's lock while it probes, so refreshes never overlap: a second caller waits and then
// usually finds fresh readings. Nothing is written to disk.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "desktop/persistence/plan_usage_cache.hpp"
#include "desktop/usage/plan_usage.hpp"
#include "desktop/usage/probe_process.hpp"

namespace vesk::desktop::usage {

// Each probe's time budget.
inline constexpr std::chrono::seconds kProbeBudget{20};

class PlanUsageService {
 public:
  // Probes one provider: its reading, or none when it is not there.
  using Probe = std::function<std::optional<PlanUsage>(HarnessId)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit PlanUsageService(Probe probe,
                            Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The service of the running program: the Claude Code and Codex probes, run in
  // `<home>/vesk-usage`, each with `budget`.
  static std::shared_ptr<PlanUsageService> with_tool_probes(
      const std::filesystem::path& home, std::chrono::nanoseconds budget = kProbeBudget);

  // Probes each configured provider that is forced or stale (one thread each, all at once), stores
  // the outcomes with one clock reading taken after the last probe ended, and answers the cached
  // readings of the configured providers in their order (providers without one are left out).
  // Throws std::system_error when a probe thread cannot be started.
  std::vector<PlanUsage> refresh(const std::vector<HarnessId>& providers, bool force);

  // For the quit: ends the tools of the probes that run, and every one started later, at once;
  // a refresh waiting on them then returns without its readings.
  void end_probes();

 private:
  Probe probe_;
  const std::shared_ptr<core::git::ChildSet> running_ = std::make_shared<core::git::ChildSet>();
  Clock clock_;
  std::mutex mutex_;
  persistence::PlanUsageCache<HarnessId, PlanUsage> cache_;
};

}  // namespace vesk::desktop::usage
