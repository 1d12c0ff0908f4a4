#include "desktop/usage/plan_usage_service.hpp"

#include <algorithm>
#include <thread>

#include "desktop/app_info/app_info.hpp"
#include "desktop/usage/claude_probe.hpp"
#include "desktop/usage/codex_probe.hpp"
#include "desktop/usage/probe_folder.hpp"

namespace vesk::desktop::usage {

PlanUsageService::PlanUsageService(Probe probe, Clock clock)
    : probe_(std::move(probe)), clock_(std::move(clock)) {}

std::shared_ptr<PlanUsageService> PlanUsageService::with_tool_probes(
    const std::filesystem::path& home, std::chrono::nanoseconds budget) {
  const std::filesystem::path folder = usage_folder_in(home);
  // Both commands are built once, at start.
  Probe probe = [folder, budget, claude = claude_probe_command(folder),
                 codex = codex_probe_command()](HarnessId harness) -> std::optional<PlanUsage> {
    switch (harness) {
      case HarnessId::Claude:
        return probe_claude_usage(claude, folder, budget);
      case HarnessId::Codex:
        return probe_codex_usage(codex, folder, app_info::kVersion, budget);
      default:
        return std::nullopt;
    }
  };
  return std::make_shared<PlanUsageService>(std::move(probe));
}

std::vector<PlanUsage> PlanUsageService::refresh(const std::vector<HarnessId>& providers,
                                                 bool force) {
  std::lock_guard lock(mutex_);
  std::vector<HarnessId> chosen;
  for (HarnessId harness : providers) {
    if (std::find(chosen.begin(), chosen.end(), harness) != chosen.end()) continue;
    if (persistence::usage_needs_probe(force, cache_, harness, clock_)) chosen.push_back(harness);
  }
  if (!chosen.empty()) {
    std::vector<std::optional<PlanUsage>> outcomes(chosen.size());
    std::vector<std::thread> threads;
    threads.reserve(chosen.size());
    auto join_all = [&threads] {
      for (auto& thread : threads) thread.join();
    };
    try {
      for (size_t i = 0; i < chosen.size(); ++i) {
        threads.emplace_back([this, &outcomes, &chosen, i] {
          const core::git::ChildSetScope scope(running_);
          try {
            outcomes[i] = probe_(chosen[i]);
          } catch (...) {
            outcomes[i].reset();  // a probe that ended abnormally gives no result
          }
        });
      }
    } catch (...) {
      join_all();
      throw;
    }
    join_all();
    const auto stored_at = clock_();
    for (size_t i = 0; i < chosen.size(); ++i) {
      cache_[chosen[i]] = persistence::PlanUsageEntry<PlanUsage>{stored_at, std::move(outcomes[i])};
    }
  }
  std::vector<PlanUsage> answer;
  for (HarnessId harness : providers) {
    if (auto usage = persistence::cached_plan_usage(cache_, harness)) answer.push_back(*usage);
  }
  return answer;
}

void PlanUsageService::end_probes() {
  running_->end_all();
}

}  // namespace vesk::desktop::usage
