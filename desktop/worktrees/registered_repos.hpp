// The view of the user's projects for bots and start-up reconciliation, answered from the
// workspace service without going through front-end commands. Never takes the change lock; call it
// from blocking work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_info.hpp"

namespace vesk::desktop::worktrees {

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

// A list, or the failure's message text.
template <typename T>
using ListOrFailure = std::variant<std::vector<T>, std::string>;

class RegisteredRepos {
 public:
  virtual ~RegisteredRepos() = default;
  // Every project (id, name); a failing step leaves its part out.
  virtual std::vector<ProjectEntry> list_projects() = 0;
  // Every worktree of a local repository, each flagged true; empty when it cannot be listed.
  virtual std::vector<WorktreePathEntry> local_worktree_paths(const std::string& repo_id) = 0;
  // Every worktree of a stored or mirrored project as the worktree list shows it; an id that
  // names nothing gives an empty list.
  virtual ListOrFailure<WorktreeInfo> project_worktrees(const std::string& project_id) = 0;
  // `project_worktrees` reduced to each path, flagged when it is the main worktree.
  virtual ListOrFailure<WorktreePathEntry> project_worktree_paths(
      const std::string& project_id) = 0;
};

inline constexpr std::string_view kCheckoutNotResolved =
    "This project/host/worktree does not resolve to exactly one registered checkout. Use "
    "bot_list_workspaces and select an exact worktree key; no fallback was used.";

// The one checkout of a project's worktrees (prunable ones never match) with that path, or the
// main one without a path, on the host ("local" for a worktree without SSH destination), or on
// any host when none is given; none when no checkout or more than one matches.
std::optional<WorktreeInfo> find_target_checkout(const std::vector<WorktreeInfo>& checkouts,
                                                 const std::optional<std::string>& worktree,
                                                 std::optional<std::string_view> host);

// The view over the application handle, reading its workspace service on every call.
class AppRegisteredRepos final : public RegisteredRepos {
 public:
  explicit AppRegisteredRepos(ipc::AppHandle& app) : app_(app) {}

  std::vector<ProjectEntry> list_projects() override;
  std::vector<WorktreePathEntry> local_worktree_paths(const std::string& repo_id) override;
  ListOrFailure<WorktreeInfo> project_worktrees(const std::string& project_id) override;
  ListOrFailure<WorktreePathEntry> project_worktree_paths(const std::string& project_id) override;

 private:
  workspace::WorkspaceService& service();

  ipc::AppHandle& app_;
};

}  // namespace vesk::desktop::worktrees
