// Turning the file-system events of one burst into one report of changed folders.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/watch/git_places.hpp"

namespace vesk::core::watch {

// Above this many changed folders a report says "everything".
inline constexpr size_t kReportFolderLimit = 200;

// What the receiver should read again after one burst of changes.
struct WorktreeWatchReport {
  std::string path;                      // the worktree as the caller named it
  std::vector<std::string> directories;  // changed folders, relative with "/", "" = the root
  bool everything = false;               // too much changed, or ignore rules changed
  bool git = false;                      // the index or HEAD was written
  bool operator==(const WorktreeWatchReport&) const = default;
};

struct WatchBatch {
  std::set<std::string> folders;
  bool git_state_moved = false;
  bool ignore_rules_changed = false;
  bool overflow = false;  // events were lost: everything may have changed
  bool empty() const {
    return folders.empty() && !git_state_moved && !ignore_rules_changed && !overflow;
  }
};

// Records one changed path. Inside the git directories only git state counts: "index", "HEAD"
// and "logs/HEAD" of the worktree's own git directory, "packed-refs" and the ref file of the
// branch HEAD names (a commit, an amend, a reset moves it without touching HEAD), and
// "info/exclude" (ignore rules). In the worktree the path's folder is recorded, nothing under a
// ".git" component is, and a ".gitignore" marks the ignore rules changed. A folder name that is
// not UTF-8 is kept in its lossy form (U+FFFD), the name the file browser lists it by, so that
// the report names the folder the browser shows rather than a path without it.
void classify_worktree_path(WatchBatch& batch, const std::filesystem::path& worktree,
                            const std::optional<GitPlaces>& git,
                            const std::filesystem::path& changed);

// The report of a finished burst.
WorktreeWatchReport finish_watch_batch(const WatchBatch& batch, std::string_view path);

}  // namespace vesk::core::watch
