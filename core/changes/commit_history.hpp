// The latest commits of a worktree's branch, newest first, each marked with whether the
// upstream has it, and the files one commit touched with their line counts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/changes/change_list.hpp"
#include "core/changes/line_counts.hpp"
#include "core/fs/unix_secs.hpp"
#include "core/json/json.hpp"

namespace vesk::core::changes {

struct CommitEntry {
  std::string hash;
  std::string short_hash;
  std::string subject;
  std::string author;
  fs::UnixSecs timestamp;
  bool pushed = false;
  bool operator==(const CommitEntry&) const = default;
};
// clang-format off
VESK_JSON_RECORD(CommitEntry,
    .module("vesk_core::changes::commit_history")
    .fields(VESK_FIELD(hash), VESK_FIELD(short_hash), VESK_FIELD(subject), VESK_FIELD(author),
            VESK_FIELD(timestamp).doc(" Seconds since 1970, as git records them."),
            VESK_FIELD(pushed).doc(
                " `false` for a commit the branch's upstream does not have. Without an upstream, nothing is\n"
                " known about the remote, so every commit reads as not pushed.")))
VESK_JSON_EXTERN_CODEC(CommitEntry);
// clang-format on

struct CommitFile {
  std::string path;
  std::optional<std::string> original_path;
  ChangeKind kind = ChangeKind::Modified;
  std::optional<LineCounts> lines;
  bool operator==(const CommitFile&) const = default;
};
// clang-format off
VESK_JSON_RECORD(CommitFile,
    .module("vesk_core::changes::commit_history")
    .doc(" One file a commit touched, with the lines it added and removed.")
    .fields(VESK_FIELD(path), VESK_FIELD(original_path).doc(" Where a renamed or copied file came from."),
            VESK_FIELD(kind), VESK_FIELD(lines)))
VESK_JSON_EXTERN_CODEC(CommitFile);
// clang-format on

// 7 to 40 hexadecimal digits, either case.
bool is_commit_hash(std::string_view text);

// At most `limit` (clamped to 1..200) commits of HEAD, newest first. Throws ChangeError;
// a branch without commits gives an empty list.
std::vector<CommitEntry> list_commits_body(const std::filesystem::path& worktree, uint32_t limit);

// The files `hash` changed against its first parent, in git's order. Throws ChangeError
// ("that is not a commit hash" before any git call).
std::vector<CommitFile> list_commit_files_body(const std::filesystem::path& worktree,
                                               std::string_view hash);

enum class CommitChangesMode { NameStatus, Numstat };
// One `git show` of the commit's changes, its output as lossy UTF-8. Throws GitError.
std::string show_commit_changes(const std::filesystem::path& worktree, std::string_view hash,
                                CommitChangesMode mode);

// One line of the history's log format; `pushed` is true. None for fewer than five fields.
std::optional<CommitEntry> parse_commit_line(std::string_view line);

// The name-status walk of `show --name-status -z` output, without line counts.
std::vector<CommitFile> parse_name_status(std::string_view output);

}  // namespace vesk::core::changes
