// The projects of the saved checkouts on SSH hosts, as the workspace commands see them. The remote
// registry provides them at start-up; without it the program lists no SSH project and refuses
// every SSH project id.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/persistence/project_records.hpp"
#include "desktop/worktrees/worktree_info.hpp"

namespace vesk::desktop::workspace {

// A failure with the sentence the user sees; commands answer it as a failed background task.
class SshProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SshProjectListing {
  // The SSH projects, in the order their first checkout was saved.
  std::vector<persistence::Repo> projects;
  // The worktree entries by project id: an SSH project's, and those of checkouts shown under a
  // local project.
  std::map<std::string, std::vector<worktrees::WorktreeInfo>> worktrees;
};

class SshProjects {
 public:
  virtual ~SshProjects() = default;
  // `local` are the local projects as listed now. Each throws SshProjectError.
  virtual SshProjectListing list_ssh_projects(const std::vector<persistence::Repo>& local) = 0;
  virtual void move_ssh_project(const std::string& id, const std::optional<std::string>& folder_id,
                                const std::vector<persistence::Repo>& local) = 0;
  // Forgets every checkout of the project, unless a terminal still uses one of them.
  virtual void forget_ssh_project(const std::string& id,
                                  const std::vector<persistence::Repo>& local) = 0;
};

}  // namespace vesk::desktop::workspace
