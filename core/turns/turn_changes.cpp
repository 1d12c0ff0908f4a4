#include "core/turns/turn_changes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <unordered_set>

#include "core/changes/change_list.hpp"
#include "core/files/capped_read.hpp"
#include "core/files/file_content.hpp"
#include "core/files/files_error.hpp"
#include "core/files/worktree_path.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/git/run_git.hpp"
#include "core/git/text_lines.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::turns {

namespace {

std::optional<std::string> read_head(const std::filesystem::path& worktree) {
  try {
    git::GitCommand command(worktree);
    command.add({"rev-parse", "--verify", "-q", "HEAD"});
    std::string head(core::text::trim(git::run_git(command)));
    if (head.empty()) return std::nullopt;
    return head;
  } catch (const git::GitError&) {
    return std::nullopt;
  }
}

Digest metadata_digest(const struct stat& st) {
  unsigned __int128 nanos = 0;
  if (st.st_mtim.tv_sec >= 0) {
    nanos = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1'000'000'000u +
            static_cast<unsigned __int128>(st.st_mtim.tv_nsec);
  }
  return MetadataDigest{static_cast<uint64_t>(st.st_size), nanos};
}

Digest digest_path(const std::filesystem::path& worktree, const changes::ChangedFile& entry) {
  if (entry.staged == ChangeKind::Deleted || entry.unstaged == ChangeKind::Deleted) {
    return MissingDigest{};
  }
  const std::filesystem::path joined = worktree / entry.path;
  struct stat own{};
  if (::lstat(joined.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(joined.c_str(), target.data(), target.size());
    if (n < 0) return UnavailableDigest{};
    target.resize(static_cast<size_t>(n));
    return LinkDigest{fs::to_lossy_utf8(target)};
  }
  std::filesystem::path resolved;
  try {
    resolved = files::resolve_worktree_path(worktree, entry.path);
  } catch (const files::FilesError&) {
    return UnavailableDigest{};
  }
  struct stat st{};
  if (::lstat(resolved.c_str(), &st) != 0) return MissingDigest{};
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kDigestSizeLimit) {
    return metadata_digest(st);  // folders and special entries too: never opened
  }
  files::CappedRead read = files::read_regular_file_capped(resolved, kDigestSizeLimit);
  switch (read.status) {
    case files::CappedRead::Status::Ok:
      return ContentDigest{files::file_content_hash(read.bytes)};
    case files::CappedRead::Status::NotRegular:
    case files::CappedRead::Status::TooLarge:
      return metadata_digest(st);  // replaced or grown since the look
    case files::CappedRead::Status::Failed:
      break;
  }
  return UnavailableDigest{};
}

bool exists_clean(const std::filesystem::path& worktree, const std::string& path) {
  try {
    const std::filesystem::path resolved = files::resolve_worktree_path(worktree, path);
    struct stat st{};
    return ::lstat(resolved.c_str(), &st) == 0;
  } catch (const files::FilesError&) {
    return false;
  }
}

// The kind read from the end state's columns alone.
TurnChangeKind by_end_columns(const PathState& end) {
  if (end.unstaged == ChangeKind::Untracked || end.staged == ChangeKind::Added) {
    return TurnChangeKind::Added;
  }
  if (!end.unstaged) return end.staged ? TurnChangeKind::Staged : TurnChangeKind::Modified;
  return TurnChangeKind::Modified;
}

}  // namespace

TurnWindow TurnWindow::from_seconds(uint64_t started_at, uint64_t ended_at, bool shared) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return TurnWindow{static_cast<int64_t>(std::min(started_at, kMax)),
                    static_cast<int64_t>(std::min(ended_at, kMax)), shared};
}

TurnSnapshot snapshot_turn_start(const std::filesystem::path& worktree,
                                 const std::optional<TurnSnapshot>& earlier) {
  TurnSnapshot snapshot;
  snapshot.head = read_head(worktree);
  const std::vector<changes::ChangedFile> status = changes::read_change_status(worktree);
  std::unordered_set<std::string> listed;
  for (const changes::ChangedFile& entry : status) {
    listed.insert(entry.path);
    if (snapshot.states.size() >= kSnapshotPathLimit &&
        !(earlier && earlier->states.contains(entry.path))) {
      snapshot.truncated = true;
      continue;
    }
    snapshot.states[entry.path] =
        PathState{entry.staged, entry.unstaged, entry.original_path, digest_path(worktree, entry)};
  }
  if (earlier) {
    for (const auto& [path, state] : earlier->states) {
      if (listed.contains(path) || exists_clean(worktree, path)) continue;
      snapshot.states[path] = PathState{std::nullopt, std::nullopt, std::nullopt, MissingDigest{}};
    }
  }
  return snapshot;
}

TurnCommits list_turn_commits(const std::filesystem::path& worktree,
                              const std::optional<std::string>& start_head,
                              const std::optional<std::string>& end_head) {
  if (!end_head || start_head == end_head) return {};
  // The heads travel in snapshots from outside: never let one read as an option.
  git::require_safe_name(*end_head);
  git::GitCommand command(worktree);
  if (!start_head) {
    command.add({"log", "--format=", "--name-only", "--no-renames", "-z", "--end-of-options"});
    command.arg(*end_head);
  } else {
    git::require_safe_name(*start_head);
    command.add({"diff", "--name-only", "--no-renames", "-z", "--end-of-options"});
    command.arg(*start_head);
    command.arg(*end_head);
  }
  const std::string output = git::run_git(command);
  std::set<std::string> paths;
  for (std::string_view record : git::split_nul_records(output)) {
    if (!record.empty()) paths.emplace(record);
  }
  TurnCommits commits;
  commits.truncated = paths.size() > kCommittedPathLimit;
  for (const std::string& path : paths) {
    if (commits.paths.size() == kCommittedPathLimit) break;
    commits.paths.push_back(path);
  }
  return commits;
}

std::optional<TurnChangeKind> classify_turn_path(const PathState* start, const PathState* end,
                                                 bool committed) {
  if (!start && !end) {
    if (committed) return TurnChangeKind::Committed;
    return std::nullopt;
  }
  if (!start) {
    if (std::holds_alternative<MissingDigest>(end->digest)) return TurnChangeKind::Deleted;
    return by_end_columns(*end);
  }
  if (!end) return committed ? TurnChangeKind::Committed : TurnChangeKind::Reverted;
  if (std::holds_alternative<MissingDigest>(end->digest)) return TurnChangeKind::Deleted;
  if (!(start->digest == end->digest)) return by_end_columns(*end);
  if (start->staged == end->staged && start->unstaged == end->unstaged &&
      start->original_path == end->original_path) {
    if (committed) return TurnChangeKind::Committed;
    return std::nullopt;
  }
  if (!start->staged) return end->staged ? TurnChangeKind::Staged : TurnChangeKind::Modified;
  if (!end->staged) return TurnChangeKind::Staged;
  return start->staged == end->staged ? TurnChangeKind::Modified : TurnChangeKind::Staged;
}

TurnChanges collect_turn_changes(const std::filesystem::path& worktree, const TurnSnapshot& start,
                                 const TurnWindow& window) {
  const TurnSnapshot end = snapshot_turn_start(worktree, start);
  const TurnCommits commits = list_turn_commits(worktree, start.head, end.head);
  TurnChanges changes;
  changes.started_at = window.started_at;
  changes.ended_at = window.ended_at;
  changes.shared = window.shared;
  changes.truncated = commits.truncated || start.truncated || end.truncated;

  const std::unordered_set<std::string> committed(commits.paths.begin(), commits.paths.end());
  std::set<std::string> paths(commits.paths.begin(), commits.paths.end());
  for (const auto& [path, state] : start.states) paths.insert(path);
  for (const auto& [path, state] : end.states) paths.insert(path);
  for (const std::string& path : paths) {
    const auto a = start.states.find(path);
    const auto z = end.states.find(path);
    const PathState* before = a == start.states.end() ? nullptr : &a->second;
    const PathState* after = z == end.states.end() ? nullptr : &z->second;
    if (auto kind = classify_turn_path(before, after, committed.contains(path))) {
      changes.files.push_back(
          TurnFile{path, after ? after->original_path : std::nullopt, *kind});
    }
  }
  return changes;
}

}  // namespace vesk::core::turns
