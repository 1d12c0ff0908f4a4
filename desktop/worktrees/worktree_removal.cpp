#include "desktop/worktrees/worktree_removal.hpp"

#include "core/fs/lossy_utf8.hpp"
#include "core/git/worktree_removal.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/worktrees/same_worktree_path.hpp"
#include "desktop/worktrees/storage_failure.hpp"
#include "desktop/worktrees/worktree_routing.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::worktrees {

namespace git = core::git;
using ipc::AppError;

git::RemoveWorktreeResult remove_project_worktree(workspace::WorkspaceService& service,
                                                  const std::string& repo_id,
                                                  const std::string& worktree_path, bool force,
                                                  const std::optional<std::string>& merged_head) {
  const persistence::Repo repo = workspace::with_workspace_errors(
      [&] { return workspace::find_repo_by_id(service, repo_id); });
  const std::vector<git::WorktreeEntry> entries = git::git_worktree_list(repo.path);
  size_t index = 0;
  while (index < entries.size() && !same_worktree_path(entries[index].path, worktree_path)) {
    ++index;
  }
  if (index == entries.size()) throw AppError::worktree_not_found(worktree_path);
  if (index == 0) throw AppError::main_worktree();
  const git::WorktreeEntry& entry = entries[index];

  git::remove_worktree_entry(repo.path, entry, force);
  service.known_worktrees.remove(repo_id, entry.path);
  with_storage_error("the worktree was removed, but ", [&] {
    persistence::delete_worktree_meta(*service.db, core::fs::to_lossy_utf8(entry.path));
  });
  return git::delete_worktree_branch(repo.path, entry.branch, merged_head);
}

git::RemoveWorktreeResult remove_worktree(workspace::WorkspaceService& service,
                                          const std::string& repo_id,
                                          const std::string& worktree_path, bool force) {
  if (!is_ssh_worktree_path(worktree_path)) {
    return remove_project_worktree(service, repo_id, worktree_path, force, std::nullopt);
  }
  const std::optional<std::string> checkout_id = parse_ssh_worktree_id(worktree_path);
  if (!checkout_id) throw AppError::background_task(std::string(kInvalidSshWorktreeId));
  RemoteCheckoutRegistry* registry = service.remote_checkouts.get();
  if (registry == nullptr) throw AppError::background_task(std::string(kSshWorktreesUnavailable));
  SshProjects ssh;
  try {
    ssh = registry->list_ssh_projects(workspace::load_repos(service));
  } catch (const TargetError& e) {
    throw AppError::background_task(core::error_message(e));
  }
  const WorktreeInfo* listed = nullptr;
  if (auto found = ssh.worktrees.find(repo_id); found != ssh.worktrees.end()) {
    for (const WorktreeInfo& info : found->second) {
      if (info.path == worktree_path) listed = &info;
    }
  }
  if (listed == nullptr) throw AppError::worktree_not_found(worktree_path);
  if (listed->is_main) throw AppError::main_worktree();
  return remove_ssh_worktree(service, worktree_path, force, std::nullopt);
}

git::RemoveWorktreeResult remove_ssh_worktree(workspace::WorkspaceService& service,
                                              const std::string& worktree_path, bool force,
                                              const std::optional<std::string>& merged_head) {
  const std::optional<std::string> checkout_id = parse_ssh_worktree_id(worktree_path);
  if (!checkout_id) throw AppError::background_task(std::string(kInvalidSshWorktreeId));
  RemoteCheckoutRegistry* registry = service.remote_checkouts.get();
  WorktreeTarget target;
  try {
    target = resolve_remote_worktree(registry, worktree_path, kSshWorktreesUnavailable);
    if (!std::holds_alternative<RemoteWorktree>(target)) {
      throw AppError::worktree_not_found(worktree_path);
    }
    // Before the host removes anything: a checkout its terminals still use is not forgotten.
    registry->check_no_ssh_terminals(*checkout_id);
  } catch (const TargetError& e) {
    throw AppError::background_task(core::error_message(e));
  }
  const core::json::Value answer = call_worktree_operation(
      std::get<RemoteWorktree>(target), rpc::operation::RemoveWorktree{force, merged_head});
  git::RemoveWorktreeResult result;
  try {
    result = rpc::read_result<rpc::operation::RemoveWorktree>(answer);
  } catch (const core::json::Error& error) {
    throw_undecodable_answer(error);
  }
  try {
    registry->forget_remote_checkout(*checkout_id);
  } catch (const TargetError& e) {
    throw AppError::background_task(core::error_message(e));
  }
  return result;
}

}  // namespace vesk::desktop::worktrees
