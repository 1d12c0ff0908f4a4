#include "server/worktree_removal.hpp"

#include <filesystem>
#include <system_error>

#include "core/git/worktree_ops.hpp"
#include "core/git/worktree_removal.hpp"
#include "rpc/rpc_failure.hpp"
#include "server/pull_request_rows.hpp"

namespace vesk::server {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(std::string sentence) {
  throw rpc::RpcFailureError(
      rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, std::move(sentence)});
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

}  // namespace

core::git::RemoveWorktreeResult remove_checkout_worktree(
    const std::string& root, bool force, const std::optional<std::string>& merged_head) {
  if (merged_head) check_merged_head(root, *merged_head);
  const std::vector<core::git::WorktreeEntry> entries = core::git::git_worktree_list(root);
  const fs::path own = canonical_or_same(root);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (canonical_or_same(entries[i].path) != own) continue;
    if (i == 0) refuse("the main worktree cannot be removed");
    const fs::path main = entries.front().path;
    core::git::remove_worktree_entry(main, entries[i], force);
    return core::git::delete_worktree_branch(main, entries[i].branch, merged_head);
  }
  refuse("that worktree is not in this repository");
}

}  // namespace vesk::server
