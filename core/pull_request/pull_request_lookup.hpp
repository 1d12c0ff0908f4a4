// The pull request of a worktree's branch, read through gh.
//
// `read_pull_request` asks `gh pr view` in the worktree (gh picks the pull request of the
// current branch); `read_pull_request_by_list` is the server's road, which lists the branch's
// pull requests (any state) and picks the first of this repository whose head branch is exactly
// the branch. Both give nothing when the branch has none or HEAD is detached.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/whole_text.hpp"
#include "core/json/json.hpp"
#include "core/pull_request/pull_request.hpp"

namespace vesk::core::pull_request {

class PullRequestError : public std::runtime_error, public WholeTextError {
 public:
  enum class Kind { NotInstalled, NotLoggedIn, NoGitHubRemote, TimedOut, Failed, Unreadable };

  static PullRequestError not_installed();
  static PullRequestError not_logged_in();
  static PullRequestError no_github_remote();
  static PullRequestError timed_out();
  static PullRequestError failed(std::string_view text);
  static PullRequestError unreadable();

  Kind kind() const { return kind_; }

 private:
  PullRequestError(Kind kind, std::string message)
      : std::runtime_error(message), WholeTextError(std::move(message)), kind_(kind) {}
  Kind kind_;
};

// One item of gh's `statusCheckRollup`: a check run or a commit status.
struct RawCheck {
  std::optional<std::string> name;
  std::optional<std::string> context;
  std::optional<std::string> workflow_name;
  std::optional<std::string> status;
  std::optional<std::string> conclusion;
  std::optional<std::string> state;
  std::optional<std::string> details_url;
  std::optional<std::string> target_url;
};
VESK_JSON_RECORD(RawCheck,
    .module("vesk_core::pull_request::pull_request_lookup").object_only()
    .fields(VESK_FIELD(name).defaulted(), VESK_FIELD(context).defaulted(),
            VESK_FIELD(workflow_name).defaulted(), VESK_FIELD(status).defaulted(),
            VESK_FIELD(conclusion).defaulted(), VESK_FIELD(state).defaulted(),
            VESK_FIELD(details_url).defaulted(), VESK_FIELD(target_url).defaulted()))

// A pull request as gh prints it.
struct RawPullRequest {
  uint32_t number = 0;
  std::string title;
  std::string url;
  std::string state;
  bool is_draft = false;
  std::optional<std::string> review_decision;
  std::string head_ref_name;
  std::string base_ref_name;
  std::optional<std::string> merge_state_status;
  std::optional<json::Value> auto_merge_request;
  std::vector<RawCheck> status_check_rollup;
  std::string head_ref_oid;
  bool is_cross_repository = false;
};
VESK_JSON_RECORD(RawPullRequest,
    .module("vesk_core::pull_request::pull_request_lookup").object_only()
    .fields(VESK_FIELD(number), VESK_FIELD(title), VESK_FIELD(url), VESK_FIELD(state),
            VESK_FIELD(is_draft), VESK_FIELD(review_decision).defaulted(),
            VESK_FIELD(head_ref_name), VESK_FIELD(base_ref_name).defaulted(),
            VESK_FIELD(merge_state_status).defaulted(),
            VESK_FIELD(auto_merge_request).defaulted(),
            VESK_FIELD(status_check_rollup).defaulted(), VESK_FIELD(head_ref_oid).defaulted(),
            VESK_FIELD(is_cross_repository).defaulted()))

// The fields `gh pr view` is asked for.
inline constexpr std::string_view kPullRequestFields =
    "number,title,url,state,isDraft,reviewDecision,headRefName,baseRefName,mergeStateStatus,"
    "autoMergeRequest,statusCheckRollup,headRefOid";

// The pull request of the worktree's current branch; nothing when it has none.
std::optional<PullRequest> read_pull_request(const std::filesystem::path& worktree);
// The same through the branch's pull-request list (vesk-server's road).
std::optional<PullRequest> read_pull_request_by_list(const std::filesystem::path& worktree);
// One of the two lookups above, for work that checks the pull request on either road.
using PullRequestLookup = std::optional<PullRequest> (*)(const std::filesystem::path& worktree);

// gh's answer of `gh pr view` in the worktree; nothing when the branch has no pull request.
std::optional<std::string> gh_pr_view(const std::filesystem::path& worktree);
// Nothing for "no pull request" and a detached HEAD; otherwise the failure.
std::optional<PullRequestError> classify_pr_view_failure(std::string_view stderr_text);
// gh's output of `pr view`: one RawPullRequest; anything else is Unreadable.
PullRequest parse_pull_request(std::string_view output);
// Throws Unreadable for a state outside OPEN, CLOSED, MERGED.
PullRequest pull_request_from_raw(const RawPullRequest& raw);
std::optional<PullRequestCheck> check_from_raw(const RawCheck& raw);
// The server's pick from the list output for `branch`; Unreadable when it is not a list.
std::optional<PullRequest> pick_branch_pull_request(std::string_view output, std::string_view branch);

}  // namespace vesk::core::pull_request
