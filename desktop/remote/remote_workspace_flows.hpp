// Saving a checkout on a host as a remote workspace: a clone made there of a Git origin, an
// existing repository there, a worktree there for a local project, or a worker's worktree. Each
// flow reads the host, checks what it can before anything is sent, asks the host's server, and
// saves the answer (open_remote_checkout); a failure before the save leaves the registry unchanged,
// and a checkout the server already made stays on the host.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ipc/call.hpp"
#include "desktop/remote/host_registry_records.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/workspace/workspace_service.hpp"

namespace vesk::desktop::remote {

// A flow's failure, with the sentence the user sees.
class RemoteWorkspaceError : public ipc::TextError {
 public:
  using ipc::TextError::TextError;
};

// Clones `url` (a direct Git origin) on the host and saves it under the clone's display name.
RemoteWorkspace clone_remote_project(RemoteState& state, std::string_view host_id,
                                     std::string_view url,
                                     const std::optional<std::string>& scope_id);

// Saves the repository at `path` on the host.
RemoteWorkspace import_remote_project(RemoteState& state, std::string_view host_id,
                                      std::string_view path,
                                      const std::optional<std::string>& scope_id);

// Makes a worktree on `branch` from `base` of the local project's origin on the host, and saves it
// as a remote worktree of that project.
RemoteWorkspace create_remote_project_worktree(RemoteState& state,
                                               workspace::WorkspaceService& projects,
                                               std::string_view repo_id, std::string_view host_id,
                                               std::string_view base, std::string_view branch);

// Makes the worktree of a new worker on `branch` ("vesk-task-" and 8 lowercase hex digits) beside
// the parent checkout on its host, and saves it in the parent's folder and local project.
RemoteWorkspace prepare_worker_worktree(RemoteState& state, const RemoteHost& host,
                                        const RemoteWorkspace& parent, std::string_view branch);

struct AgentWorktree {
  RemoteWorkspace workspace;
  std::string project_id;  // the local project it is shown under, else its SSH project
};

// The worker's worktree for an agent working in the SSH worktree path `agent_worktree`, among the
// local projects `repos`: made by prepare_worker_worktree beside the agent's checkout.
AgentWorktree prepare_agent_worktree(RemoteState& state, std::string_view agent_worktree,
                                     std::string_view branch,
                                     const std::vector<workspace::Repo>& repos);

}  // namespace vesk::desktop::remote
