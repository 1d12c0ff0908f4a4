// Acting on a pull request through gh: the merge methods a repository allows, and merging,
// closing, reopening and the draft switch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pull_request/pull_request_records.hpp"

namespace vesk::core::pull_request {

// The allowed methods, in the order squash, merge, rebase. Throws GhError.
std::vector<MergeMethod> get_merge_methods_body(const std::filesystem::path& worktree);

// The gh arguments of `action` on pull request `number`, without a head condition.
std::vector<std::string> pull_request_action_args(uint32_t number, const PullRequestAction& action);

// Runs the action. A merge must name the head commit the user saw (`expected_head`, a full
// commit id) and runs only while the pull request's head is still that commit; a merge without
// one is refused (changes::ChangeError, nothing run). Other actions take no head. Throws GhError.
void apply_pull_request_action(const std::filesystem::path& worktree, uint32_t number,
                               const PullRequestAction& action,
                               const std::optional<std::string>& expected_head);

// 40 or 64 lower-case hexadecimal digits.
bool is_full_commit_id(std::string_view text);

}  // namespace vesk::core::pull_request
