// The view of the user's projects for bots and start-up reconciliation, answered from the
// workspace service without going through front-end commands. Never takes the change lock; call it
// from blocking work.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/git/worktree_ops.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/workspace/workspace_service.hpp"

namespace vesk::desktop::workspace {

struct ProjectEntry {
  std::string id;
  std::string name;
  bool operator==(const ProjectEntry&) const = default;
};

struct WorktreePathEntry {
  std::string path;
  bool flag = false;
  bool operator==(const WorktreePathEntry&) const = default;
};

// A list, or the text of the failure that prevented it.
template <class T>
using ListOrFailure = std::variant<std::vector<T>, std::string>;

class RegisteredRepos {
 public:
  virtual ~RegisteredRepos() = default;
  // Every project (id, name); a failing step leaves its part out.
  virtual std::vector<ProjectEntry> list_projects() = 0;
  // Every worktree of a local repository, each flagged true; empty when it cannot be listed.
  virtual std::vector<WorktreePathEntry> local_worktree_paths(const std::string& repo_id) = 0;
  // Every worktree of a project, flagged when it is the main one; an id that names nothing gives
  // an empty list.
  virtual ListOrFailure<WorktreePathEntry> project_worktree_paths(
      const std::string& project_id) = 0;
};

// The worktrees of a stored or mirrored project as git lists them (the main one first); the
// listing replaces the project's known worktrees.
std::vector<core::git::WorktreeEntry> list_project_worktree_entries(WorkspaceService& service,
                                                                    const std::string& repo_id);

// The view over the application handle, reading its workspace service on every call.
class AppRegisteredRepos final : public RegisteredRepos {
 public:
  explicit AppRegisteredRepos(ipc::AppHandle& app) : app_(app) {}

  std::vector<ProjectEntry> list_projects() override;
  std::vector<WorktreePathEntry> local_worktree_paths(const std::string& repo_id) override;
  ListOrFailure<WorktreePathEntry> project_worktree_paths(const std::string& project_id) override;

 private:
  WorkspaceService& service();

  ipc::AppHandle& app_;
};

}  // namespace vesk::desktop::workspace
