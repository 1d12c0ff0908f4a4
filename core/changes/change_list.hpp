// The change list of a worktree: every path git reports as changed, with what is staged and
// what is not, and line counts for both sides.
//
// `list_changed_files` runs three git processes side by side (status, unstaged and staged
// numstat) and joins them; line-count failures only leave counts absent. They read the
// repository as it is without running its programs: the calls that read working tree files
// get the repository's content filters switched off (one `git config` query first), and the
// counts use no textconv or external diff. Untracked files are
// counted directly: the first 200 of them, each at most 256 KiB; a link counts its own text,
// as git does, and is never read through.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/changes/line_counts.hpp"
#include "core/json/json.hpp"

namespace vesk::core::changes {

enum class ChangeKind {
  Added,
  Modified,
  Deleted,
  Renamed,
  Copied,
  TypeChanged,
  Untracked,
  Conflicted
};
// clang-format off
VESK_JSON_UNIT_ENUM(ChangeKind,
    .module("vesk_core::changes::change_list")
    .variants(VESK_UNIT(Added), VESK_UNIT(Modified), VESK_UNIT(Deleted), VESK_UNIT(Renamed),
              VESK_UNIT(Copied), VESK_UNIT(TypeChanged), VESK_UNIT(Untracked), VESK_UNIT(Conflicted)))
// clang-format on

// The kind one of git's status letters (A, M, D, R, C, T) stands for; none for any other letter.
std::optional<ChangeKind> change_kind_of_letter(char letter);

struct ChangedFile {
  std::string path;
  std::optional<std::string> original_path;
  std::optional<ChangeKind> staged;
  std::optional<ChangeKind> unstaged;
  std::optional<LineCounts> staged_lines;
  std::optional<LineCounts> unstaged_lines;
  bool operator==(const ChangedFile&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ChangedFile,
    .module("vesk_core::changes::change_list")
    .doc(" One path as Git reports it: what is staged and what is not, which can differ.")
    .fields(VESK_FIELD(path).doc(" Relative to the worktree, with `/`."),
            VESK_FIELD(original_path).doc(" Where a renamed or copied file came from."),
            VESK_FIELD(staged).doc(" The change in the index (what the next commit would hold)."),
            VESK_FIELD(unstaged).doc(" The change in the working tree that is not staged yet. Untracked and conflicted files are here."),
            VESK_FIELD(staged_lines).doc(" Lines added and removed by the staged change. `None` for a binary file or a failed read."),
            VESK_FIELD(unstaged_lines).doc(" The same for the change that is not staged. An untracked file counts as all added.")))
VESK_JSON_EXTERN_CODEC(ChangedFile);
// clang-format on

// How many untracked files get their lines counted, and the largest one counted.
inline constexpr size_t kUntrackedCountLimit = 200;
inline constexpr size_t kUntrackedSizeLimit = 262'144;

// The change list with line counts. Throws the status call's GitError.
std::vector<ChangedFile> list_changed_files(const std::filesystem::path& worktree);

// The change list from the status call alone, without line counts.
std::vector<ChangedFile> read_change_status(const std::filesystem::path& worktree);

// The status entries with the names exactly as git printed them, which need not be UTF-8.
std::vector<ChangedFile> read_raw_change_status(const std::filesystem::path& worktree);

// Path -> counts of one side; empty when git fails.
LineCountMap read_line_counts(const std::filesystem::path& worktree, bool staged);

// Reads `git status --porcelain=v1 -z` output (without line counts).
std::vector<ChangedFile> parse_porcelain_status(std::string_view output);

// Lines of an untracked file, or none when it is missing, neither a regular file nor a link,
// larger than 256 KiB, unreadable or holds a NUL byte. A link counts the text it holds.
std::optional<LineCounts> count_untracked_file(const std::filesystem::path& file);

}  // namespace vesk::core::changes
