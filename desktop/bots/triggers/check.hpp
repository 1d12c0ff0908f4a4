// The one admitted check of a trigger execution: the checks that must pass before it may run
// (the exact commit, the command, the project and its one local checkout, command isolation),
// then the run itself, under bwrap in a detached scratch worktree of that checkout at the exact
// commit, removed afterwards. Refusals are TriggerRefusal with the answer's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/registry/trigger_authority.hpp"
#include "desktop/bots/triggers/refusal.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "desktop/worktrees/worktree_info.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kCheckShaRequired =
    "An exact full commit SHA is required for trigger checks.";
inline constexpr std::string_view kCheckProjectMissing =
    "The check profile's project is not registered.";
inline constexpr std::string_view kCheckNeedsLocalCheckout =
    "Trigger checks require a registered local checkout.";
inline constexpr std::string_view kCheckoutNotResolved = worktrees::kCheckoutNotResolved;
inline constexpr std::string_view kCheckCommitMissing =
    "The commit to check is not in the registered checkout.";

struct TriggerCheckResult {
  std::string sha;
  bool passed = false;
  std::optional<int32_t> exit_code;
  std::string stdout_text;
  std::string stderr_text;
  bool operator==(const TriggerCheckResult&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TriggerCheckResult,
    .fields(VESK_FIELD(sha), VESK_FIELD(passed), VESK_FIELD(exit_code),
            VESK_FIELD(stdout_text).rename("stdout"), VESK_FIELD(stderr_text).rename("stderr")))
// clang-format on

// The one checkout of the project's worktrees (prunable ones never match) with that path, or
// the main one without a path, on the host ("local" for a worktree without SSH destination).
worktrees::WorktreeInfo resolve_checkout(const std::vector<worktrees::WorktreeInfo>& checkouts,
                                         const std::optional<std::string>& worktree,
                                         std::string_view host);

// The checks before a run, in order; the local checkout's path when they all pass.
std::string prepare_trigger_check(worktrees::RegisteredRepos& repos, const CheckProfile& profile,
                                  std::string_view sha);

// Prepares, then runs the profile's command isolated (300 s, 1 MiB per stream) in a detached
// scratch worktree of the checkout at `sha`.
TriggerCheckResult run_trigger_check(worktrees::RegisteredRepos& repos, const CheckProfile& profile,
                                     std::string_view sha);

// The compact JSON answer: "sha", "passed", "exitCode", "stdout", "stderr".
std::string write_check_result(const TriggerCheckResult& result);

}  // namespace vesk::desktop::bots
