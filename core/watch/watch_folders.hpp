// The folders of a worktree to watch: every folder git does not ignore, hidden ones included,
// without following links and without anything named ".git".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/watch/ignore_rules.hpp"

namespace vesk::core::watch {

// Lists watch folders below one root, reading the root's exclude files once.
class WatchFolderLister {
 public:
  explicit WatchFolderLister(std::filesystem::path root);

  // `folder` (inside the root) and every watchable folder below it, in walk order; nothing when
  // there are more than `limit`. A folder below the root that git ignores gives an empty list.
  std::optional<std::vector<std::filesystem::path>> list(const std::filesystem::path& folder,
                                                         size_t limit);

 private:
  IgnoreMatcher matcher_;
};

// `folder` and every folder below it to watch, or nothing when there are more than `limit`. The
// ignore rules are those of the repository holding `folder` (its nearest ancestor with ".git"),
// or of `folder` alone outside a repository.
std::optional<std::vector<std::filesystem::path>> list_watch_folders(
    const std::filesystem::path& folder, size_t limit);

}  // namespace vesk::core::watch
