// A GitHub remote for a repository without one, and the account gh is signed in with.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/pull_request/creation_records.hpp"
#include "core/pull_request/pull_request_records.hpp"

namespace vesk::core::pull_request {

// The login of gh's account and its organizations (none when they cannot be listed). gh runs in
// the program's current folder. Throws GhError.
GitHubAccount read_github_account();

// Creates the repository on GitHub and makes it the remote `origin` of the worktree's
// repository, pushing the branch when asked. Names are checked before gh runs. Throws GhError.
void create_github_remote_body(const std::filesystem::path& worktree, const CreateRemoteRequest& request);

// 1 to 39 ASCII letters, digits and "-", not beginning or ending with "-".
bool valid_account_name(std::string_view name);
// 1 to 100 ASCII letters, digits, "-", "." and "_"; not "." or "..".
bool valid_repository_name(std::string_view name);
std::vector<std::string> repo_create_args(const CreateRemoteRequest& request,
                                          const std::filesystem::path& worktree);

}  // namespace vesk::core::pull_request
