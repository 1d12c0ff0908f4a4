// The paths one agent turn changed: a snapshot of the worktree when the turn begins, and at its
// end the comparison with a second snapshot and the commits made in between. Content digests
// tell a file the turn edited from one that was already dirty and stayed as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/turns/turn_records.hpp"

namespace vesk::core::turns {

// Files up to this size are digested by content, larger ones by size and time.
inline constexpr size_t kDigestSizeLimit = 262'144;
// Most dirty paths a fresh snapshot records.
inline constexpr size_t kSnapshotPathLimit = 500;
// Most committed paths considered.
inline constexpr size_t kCommittedPathLimit = 2'000;

// The worktree now. With `earlier`, paths it holds are recorded past the limit, and its paths
// that are gone from the status are recorded as missing unless they exist clean. Throws the
// status call's GitError.
TurnSnapshot snapshot_turn_start(const std::filesystem::path& worktree,
                                 const std::optional<TurnSnapshot>& earlier);

struct TurnCommits {
  std::vector<std::string> paths;  // sorted by bytes, each once, at most 2,000
  bool truncated = false;
};

// The paths the commits between two HEADs touched. Throws GitError.
TurnCommits list_turn_commits(const std::filesystem::path& worktree,
                              const std::optional<std::string>& start_head,
                              const std::optional<std::string>& end_head);

// What the turn did to one path, if anything.
std::optional<TurnChangeKind> classify_turn_path(const PathState* start, const PathState* end,
                                                 bool committed);

// The changes since `start`, for the caller's time window. Throws GitError.
TurnChanges collect_turn_changes(const std::filesystem::path& worktree, const TurnSnapshot& start,
                                 const TurnWindow& window);

}  // namespace vesk::core::turns
