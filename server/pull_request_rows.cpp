#include "server/pull_request_rows.hpp"

#include "core/changes/branch_sync.hpp"
#include "core/pull_request/pull_request_actions.hpp"
#include "core/pull_request/pull_request_create.hpp"
#include "core/pull_request/pull_request_discussion.hpp"
#include "core/pull_request/pull_request_logs.hpp"
#include "core/pull_request/pull_request_lookup.hpp"
#include "core/text/trim.hpp"
#include "rpc/rpc_failure.hpp"
#include "server/push_pull.hpp"

namespace vesk::server {
namespace pr = core::pull_request;

namespace {

[[noreturn]] void refuse(std::string sentence) {
  throw rpc::RpcFailureError(
      rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, std::move(sentence)});
}

constexpr const char* kNoPullRequest = "No pull request is associated with this checkout.";

}  // namespace

std::optional<pr::PullRequest> branch_pull_request(const std::string& root) {
  return pr::read_pull_request_by_list(root);
}

void check_pull_request(const std::string& root, uint32_t number,
                        const std::optional<std::string>& head) {
  const std::optional<pr::PullRequest> current = branch_pull_request(root);
  if (!current || current->number != number || (head && *head != current->head_sha)) {
    refuse("The pull request changed. Refresh it before trying again.");
  }
}

void check_comment(std::string_view body) {
  if (core::text::trim(body).empty()) refuse("Enter a comment before sending it.");
}

void check_thread(const std::string& root, const std::string& thread) {
  const std::optional<pr::PullRequest> current = branch_pull_request(root);
  if (!current) refuse(kNoPullRequest);
  const pr::Discussion discussion = pr::read_discussion_body(root, current->number);
  // Threads that could not be read are unknown, not gone: that is GitHub's failure.
  if (discussion.threads_error) {
    throw rpc::RpcFailureError(
        rpc::RpcFailure{rpc::RpcFailureKind::GitHub, *discussion.threads_error});
  }
  for (const pr::ReviewThread& candidate : discussion.threads) {
    if (candidate.id == thread) return;
  }
  refuse("This thread is no longer on the current pull request.");
}

void check_merge_head(const std::optional<std::string>& head) {
  if (!head || !pr::is_full_commit_id(*head)) refuse("Refresh the pull request before merging.");
}

pr::CreatedPullRequest create_branch_pull_request(const std::string& root,
                                                  const pr::CreatePullRequestRequest& request) {
  if (std::optional<std::string> refusal = pr::validate_pull_request_request(request)) {
    throw pr::CreatePullRequestError::invalid(*std::move(refusal));
  }
  const core::changes::BranchSync sync = core::changes::read_branch_sync(root);
  if (!sync.branch) refuse("Choose a named Git branch before opening a pull request.");
  if (*sync.branch == request.base) {
    throw pr::CreatePullRequestError::invalid("choose a different base branch");
  }
  // A closed or merged pull request of the branch does not stop a new one.
  const std::optional<pr::PullRequest> existing = branch_pull_request(root);
  if (existing && existing->state == pr::PullRequestState::Open) {
    throw pr::CreatePullRequestError::already_exists();
  }
  if (!sync.upstream || sync.ahead != 0) push_checkout(root, false);
  return pr::gh_pr_create(root, request, std::nullopt);
}

pr::CheckLog read_branch_check_log(const std::string& root, const std::string& details_url,
                                   bool failed_only) {
  const std::optional<pr::PullRequest> current = branch_pull_request(root);
  if (!current) refuse(kNoPullRequest);
  bool found = false;
  for (const pr::PullRequestCheck& check : current->checks) {
    if (check.details_url && *check.details_url == details_url) {
      found = true;
      break;
    }
  }
  if (!found) refuse("That job is not associated with this pull request.");
  return pr::read_check_log_body(root, details_url, failed_only);
}

void check_merged_head(const std::string& root, const std::string& merged_head) {
  constexpr const char* kNotMerged = "the pull request is not merged";
  if (!pr::is_full_commit_id(merged_head)) refuse(kNotMerged);
  const std::optional<pr::PullRequest> current = branch_pull_request(root);
  if (!current || current->state != pr::PullRequestState::Merged ||
      current->head_sha != merged_head) {
    refuse(kNotMerged);
  }
}

}  // namespace vesk::server
