// The host's side of the pull-request operations: the checks that what the desktop saw (a pull
// request's number and head, a review thread) is still what the server would act on, the blank
// comment refusal, and the two operations whose steps the host orders itself (`createPr`,
// `checkLog`). Every lookup of a worktree's pull request lists the branch's pull requests
// (`gh pr list`); the work itself is the shared pull-request code.
//
// Refusals throw rpc::RpcFailureError (changeRefused with the sentence); failures of the lookup,
// of gh and of git are the core errors, converted by the dispatch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/pull_request/check_log.hpp"
#include "core/pull_request/creation_records.hpp"
#include "core/pull_request/pull_request.hpp"
#include "core/pull_request/pull_request_records.hpp"

namespace vesk::server {

// The pull request of the worktree's current branch; none when it has none or HEAD is detached.
std::optional<core::pull_request::PullRequest> branch_pull_request(const std::string& root);

// Passes while the branch's pull request is `number` and, when `head` is given, still at `head`.
void check_pull_request(const std::string& root, uint32_t number,
                        const std::optional<std::string>& head);
// Refuses a body that is empty once Unicode white space is trimmed from both ends.
void check_comment(std::string_view body);
// Passes while `thread` is a review thread of the branch's pull request.
void check_thread(const std::string& root, const std::string& thread);
// Refuses a merge whose expected head is missing or not a full commit id.
void check_merge_head(const std::optional<std::string>& head);

// Opens a pull request for the current branch: request checks, branch and base, no open pull
// request yet, the branch pushed when the remote lacks its commits, then `gh pr create`.
core::pull_request::CreatedPullRequest create_branch_pull_request(
    const std::string& root, const core::pull_request::CreatePullRequestRequest& request);

// The log of the check of the branch's pull request whose details address is `details_url`.
core::pull_request::CheckLog read_branch_check_log(const std::string& root,
                                                   const std::string& details_url,
                                                   bool failed_only);

// Passes while the branch's pull request is merged with its head at `merged_head`.
void check_merged_head(const std::string& root, const std::string& merged_head);

}  // namespace vesk::server
