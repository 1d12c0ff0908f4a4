// The pull request of a worktree's branch: its state, review, merge readiness and checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::core::pull_request {

enum class PullRequestState { Open, Closed, Merged };
VESK_JSON_UNIT_ENUM(PullRequestState,
    .module("vesk_core::pull_request::pull_request_lookup")
    .variants(VESK_UNIT(Open), VESK_UNIT(Closed), VESK_UNIT(Merged)))

enum class ReviewDecision { Approved, ChangesRequested, ReviewRequired };
VESK_JSON_UNIT_ENUM(ReviewDecision,
    .module("vesk_core::pull_request::pull_request_lookup")
    .variants(VESK_UNIT(Approved), VESK_UNIT(ChangesRequested), VESK_UNIT(ReviewRequired)))

enum class MergeState { Clean, Blocked, Conflicting, Unstable, Unknown };
// clang-format off
VESK_JSON_UNIT_ENUM(MergeState,
    .module("vesk_core::pull_request::pull_request_lookup")
    .doc(" Whether GitHub would let the pull request merge now, from `mergeStateStatus`.")
    .variants(VESK_UNIT(Clean).doc(" Nothing stands in the way."),
              VESK_UNIT(Blocked).doc(" A required check or review is missing, or the branch is behind a protected base."),
              VESK_UNIT(Conflicting).doc(" Merge conflicts with the base."),
              VESK_UNIT(Unstable).doc(" A draft, or checks are still running or failing."),
              VESK_UNIT(Unknown)))
// clang-format on

enum class CheckState { Passed, Failed, Pending, Skipped };
VESK_JSON_UNIT_ENUM(CheckState,
    .module("vesk_core::pull_request::pull_request_lookup")
    .variants(VESK_UNIT(Passed), VESK_UNIT(Failed), VESK_UNIT(Pending), VESK_UNIT(Skipped)))

struct PullRequestCheck {
  std::string name;
  CheckState state = CheckState::Pending;
  std::optional<std::string> details_url;
  bool operator==(const PullRequestCheck&) const = default;
};
// clang-format off
VESK_JSON_RECORD(PullRequestCheck,
    .module("vesk_core::pull_request::pull_request_lookup")
    .fields(VESK_FIELD(name).doc(" `workflow / job` for a GitHub Actions job, or the context name for a commit status."),
            VESK_FIELD(state),
            VESK_FIELD(details_url).doc(" The page of the check on GitHub: a job of GitHub Actions, or a commit status's own link.")))
// clang-format on

struct PullRequest {
  uint32_t number = 0;
  std::string title;
  std::string url;
  PullRequestState state = PullRequestState::Open;
  bool is_draft = false;
  std::optional<ReviewDecision> review;
  std::string head_branch;
  std::string head_sha;
  std::string base_branch;
  MergeState merge_state = MergeState::Unknown;
  bool auto_merge = false;
  std::vector<PullRequestCheck> checks;  // in the order GitHub lists them
  bool operator==(const PullRequest&) const = default;
};
// clang-format off
VESK_JSON_RECORD(PullRequest,
    .module("vesk_core::pull_request::pull_request_lookup")
    .fields(VESK_FIELD(number), VESK_FIELD(title), VESK_FIELD(url), VESK_FIELD(state),
            VESK_FIELD(is_draft),
            VESK_FIELD(review).doc(" `None` when nobody has reviewed it yet, or the repository does not require reviews."),
            VESK_FIELD(head_branch),
            VESK_FIELD(head_sha).doc(" The last commit of the pull request's branch on GitHub."),
            VESK_FIELD(base_branch).doc(" The branch the pull request merges into."),
            VESK_FIELD(merge_state),
            VESK_FIELD(auto_merge).doc(" GitHub will merge it by itself once the requirements pass."),
            VESK_FIELD(checks)))
VESK_JSON_EXTERN_CODEC(PullRequest);
// clang-format on

}  // namespace vesk::core::pull_request
