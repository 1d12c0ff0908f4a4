// The event `worktree-created`: a project got a worktree the screen did not make itself (a worker
// agent's, for one), so the screen lists the project's worktrees again.
#pragma once

#include <string>

#include "core/json/json.hpp"
#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::worktrees {

struct WorktreeCreated {
  std::string repo_id;
  bool operator==(const WorktreeCreated&) const = default;
};
// clang-format off
VESK_JSON_RECORD(WorktreeCreated,
    .module("vesk_ide_lib::workspace::workspace_events")
    .doc(" A repository got a worktree the screen did not make itself, so the screen reads its list again.")
    .fields(VESK_FIELD(repo_id)))
// clang-format on

// Sends the event; a failure to send is ignored.
void emit_worktree_created(ipc::AppHandle& app, const std::string& repo_id);
// Sends the event for the worktree at `path`; a failure to send is told on standard error
// ("vesk: could not tell the screen that <repo> has worktree <path>: <error>") and goes no
// further.
void announce_worktree_created(ipc::AppHandle& app, const std::string& repo_id,
                               const std::string& path);

}  // namespace vesk::desktop::worktrees
