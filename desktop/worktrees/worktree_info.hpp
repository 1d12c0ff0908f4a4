// One worktree as the front end sees it, and where a remote one lives.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/git/worktree_ops.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::worktrees {

struct WorktreeDestination {
  std::string host_id;
  std::string label;
  std::string path;
  bool operator==(const WorktreeDestination&) const = default;
};
// clang-format off
VESK_JSON_RECORD(WorktreeDestination,
    .module("vesk_ide_lib::workspace::workspace_models")
    .fields(VESK_FIELD(host_id), VESK_FIELD(label), VESK_FIELD(path)))
// clang-format on

struct WorktreeInfo {
  std::string path;  // the folder as git lists it, or an SSH worktree id
  std::string name;
  std::optional<std::string> branch;
  std::optional<std::string> head;
  std::optional<std::string> base_ref;
  bool is_main = false;
  bool locked = false;
  bool prunable = false;
  std::optional<WorktreeDestination> destination;  // SSH worktrees only
  bool operator==(const WorktreeInfo&) const = default;
};
// clang-format off
VESK_JSON_RECORD(WorktreeInfo,
    .module("vesk_ide_lib::workspace::workspace_models")
    .fields(VESK_FIELD(path),
            VESK_FIELD(name).doc(" Directory name; the repository name for the main worktree."),
            VESK_FIELD(branch).doc(" `None` when HEAD is detached."),
            VESK_FIELD(head),
            VESK_FIELD(base_ref).doc(" Ref the worktree was created from; unknown for worktrees made outside the app."),
            VESK_FIELD(is_main), VESK_FIELD(locked),
            VESK_FIELD(prunable).doc(" The worktree directory is gone; `git worktree prune` would drop the entry."),
            VESK_FIELD(destination).skip_if_none()))
// clang-format on

// The front end's record of one entry of git's worktree list; `base_refs` maps worktree paths to
// the refs they were made from.
WorktreeInfo worktree_info_from_git(const core::git::WorktreeEntry& entry, bool is_main,
                                    const std::map<std::string, std::string>& base_refs);

}  // namespace vesk::desktop::worktrees
