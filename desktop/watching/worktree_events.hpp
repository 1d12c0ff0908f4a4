// The events of the watched worktree: `worktree-changed` (folders to read again, once a burst has
// settled) and `worktree-changes-changed` (the new change list; core/watch/change_tracker.hpp).
#pragma once

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/watch/change_tracker.hpp"
#include "core/watch/watch_batch.hpp"
#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::watching {

struct WorktreeChanged {
  std::string worktree_path;  // as the front end named it when it asked to watch
  std::vector<std::string> directories;
  bool everything = false;
  bool git = false;
  bool operator==(const WorktreeChanged&) const = default;
};
// clang-format off
VESK_JSON_RECORD(WorktreeChanged,
    .module("vesk_ide_lib::watching::worktree_events")
    .doc(" Files changed in the watched worktree. Sent once a burst of changes has settled.")
    .fields(VESK_FIELD(worktree_path),
            VESK_FIELD(directories).doc(" Folders whose contents changed, relative to the worktree (`\"\"` is the root)."),
            VESK_FIELD(everything).doc(" Too many folders changed to list: read everything that is open again."),
            VESK_FIELD(git).doc(" Git's own state moved: the index or `HEAD` was written (a stage, a commit, a checkout).")))
// clang-format on

WorktreeChanged worktree_changed_of(const core::watch::WorktreeWatchReport& report);

// Send the events; a failure to send is ignored, as the front end reads again on its next look.
void emit_worktree_changed(ipc::AppHandle& app, const WorktreeChanged& event);
void emit_worktree_changes_changed(ipc::AppHandle& app,
                                   const core::watch::WorktreeChangesChanged& event);

}  // namespace vesk::desktop::watching
