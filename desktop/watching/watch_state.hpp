// Watching the one worktree the front end shows. `watch_worktree` starts (or stops) the watch:
// the worktree watcher reports settled bursts as `worktree-changed` and re-reads the change list,
// a timer re-reads it every 30 seconds (every 4 with forcing when the watcher cannot start), and
// every new change list goes out as `worktree-changes-changed` with a version that only grows.
// An SSH worktree is watched by its host's server through a subscription on the host's link,
// its change list read there. One watch at a time in the whole program, kept in the
// worktree-watch state.
#pragma once

#include <optional>
#include <string>

#include "core/watch/change_tracker.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/persistence/worktree_watch_state.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::watching {

// Watches `path` (none: stops watching) and answers the first change list, or none when nothing
// was started (the same path again, no path) or a newer watch replaced this one meanwhile.
// Throws AppError (an SSH path that cannot be resolved, an unknown local worktree) or the first
// read's failure, after which the new watch stays installed.
// The workspace's remote checkouts (may be null) resolve SSH worktree paths.
std::optional<core::watch::WorktreeChangesChanged> watch_worktree(
    ipc::AppHandle& app, workspace::WorkspaceService& workspace,
    persistence::WorktreeWatchState& state, const std::optional<std::string>& path);

// Re-reads the watched worktree now when `path` is it, sending a new change list; any other path
// does nothing. Throws the read's failure.
void refresh_changes(ipc::AppHandle& app, persistence::WorktreeWatchState& state,
                     const std::string& path);

}  // namespace vesk::desktop::watching
