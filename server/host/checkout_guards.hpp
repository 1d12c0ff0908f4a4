// The guards the checkout code runs before it changes anything on the host.
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::server::host {

// Refuses a worktree in the middle of a merge, cherry-pick, revert or rebase: for MERGE_HEAD,
// CHERRY_PICK_HEAD, REVERT_HEAD, rebase-apply and rebase-merge, where `git rev-parse
// --git-path` puts them, anything standing there (even a dangling link) throws the RpcFailure
// `changeRefused` "Finish the existing Git operation on the host first."; a git failure throws
// kind `git` with the runner's text.
void check_no_git_operation(const std::filesystem::path& worktree);

// A name that may become a new local branch: 1 to 256 bytes, no leading "-", not "HEAD", and
// accepted by `git check-ref-format refs/heads/<name>` in `dir`. Throws the refusal "Choose a
// valid named Git branch." for any failure.
void check_branch_name(const std::filesystem::path& dir, std::string_view name);

// Makes `parent`/`name` with mode 0700 unless it exists, then requires a real directory owned by
// the effective user without group or other write permission (modes of an existing directory
// are never changed). Returns the path; a folder that is not private refuses with "The managed
// Vesk directory must be private to your remote account.".
std::filesystem::path check_managed_dir_private(const std::filesystem::path& parent,
                                                std::string_view name);

}  // namespace vesk::server::host
