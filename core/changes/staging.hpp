// Staging, unstaging and discarding the changes of files in a worktree. Paths are relative
// to the worktree with "/", checked before any git call, and handed to git literally in
// batches of at most 100 per process. All throw ChangeError.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk::core::changes {

inline constexpr size_t kPathBatchSize = 100;

// Stages the path's change: a deletion stages the removal, an untracked file gets tracked.
void stage_change_body(const std::filesystem::path& worktree, const std::string& path);
void stage_changes_body(const std::filesystem::path& worktree,
                        const std::vector<std::string>& paths);
// Takes the path (and the old path of a renamed file) out of the index in one call.
void unstage_change_body(const std::filesystem::path& worktree, const std::string& path,
                         const std::optional<std::string>& old_path);
// Tracked files take the index's content back; untracked ones are deleted. Refused as a whole,
// before anything changes, when one of the paths has a merge conflict or is an untracked
// folder holding a repository of its own (git would leave it in place).
void discard_changes_body(const std::filesystem::path& worktree,
                          const std::vector<std::string>& paths);

}  // namespace vesk::core::changes
