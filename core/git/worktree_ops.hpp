// Worktree and branch operations of a repository: add, list, prune and remove worktrees,
// check and delete branches, refresh a remote base before a worktree is made from it, the refs
// a new worktree can start from, and one remote's branches with a default base.
//
// Each runs git in `folder` (a repository or worktree) through run_git and throws its
// GitError. Branch, base and remote names come from outside: they must pass
// `require_safe_name` (BadName otherwise, and git is not run) and reach git after
// "--end-of-options".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::core::git {

// One block of `git worktree list --porcelain`.
struct WorktreeEntry {
  std::string path;
  std::optional<std::string> head;
  std::optional<std::string> branch;  // without "refs/heads/"; none when detached
  bool bare = false;
  bool locked = false;
  bool prunable = false;
  bool operator==(const WorktreeEntry&) const = default;
};

enum class BranchDeletion { Deleted, NotFullyMerged };

// The refs a new worktree can start from.
struct RepoRefs {
  std::string default_base;
  std::vector<std::string> refs;  // local and remote-tracking short names, byte order
  bool operator==(const RepoRefs&) const = default;
};
// clang-format off
VESK_JSON_RECORD(RepoRefs,
    .module("vesk_core::git::worktree")
    .fields(VESK_FIELD(default_base).doc(" The ref new worktrees branch from unless the user picks another one."),
            VESK_FIELD(refs).doc(" Local and remote-tracking branches by short name, sorted.")))
// clang-format on

// One remote's branches for choosing a comparison base (in memory only).
struct RemoteBases {
  std::string remote;
  std::vector<std::string> branches;  // without the remote prefix, sorted, unique, at most 100
  std::string default_base;
};

// The commit `branch` points to; throws when there is no such branch.
std::string git_branch_exists(const std::filesystem::path& folder, std::string_view branch);
void git_worktree_add(const std::filesystem::path& folder, std::string_view branch,
                      const std::filesystem::path& path, std::string_view base);
BranchDeletion git_branch_delete(const std::filesystem::path& folder, std::string_view branch);
void git_branch_force_delete(const std::filesystem::path& folder, std::string_view branch);
std::vector<WorktreeEntry> git_worktree_list(const std::filesystem::path& folder);
void git_worktree_prune(const std::filesystem::path& folder);
void git_worktree_remove(const std::filesystem::path& folder, const std::filesystem::path& path,
                         bool force);
// True when git accepts `name` as a branch name; false for a refusal (also for a name that
// could read as an option). Throws only when git cannot be run.
bool git_check_branch_name(const std::filesystem::path& folder, std::string_view name);
// Fetches the branch of a remote base such as "origin/main" when its remote exists. Never
// fails: the worktree is then made from the base as it is locally.
void git_fetch_remote_quietly(const std::filesystem::path& folder, std::string_view base);
RepoRefs read_repo_refs(const std::filesystem::path& folder);
RemoteBases list_remote_bases(const std::filesystem::path& folder, std::string_view remote,
                              std::string_view current_branch);

// Parsers of the outputs above, exposed for their tests.
std::vector<WorktreeEntry> parse_worktree_porcelain(std::string_view text);
std::vector<std::string> collect_branch_refs(std::string_view for_each_ref_output);
std::vector<std::string> list_remote_branches(std::string_view for_each_ref_output,
                                              std::string_view remote);
std::string pick_default_base(const std::vector<std::string>& branches, std::string_view remote,
                              const std::optional<std::string>& remote_head,
                              std::string_view current_branch);

}  // namespace vesk::core::git
