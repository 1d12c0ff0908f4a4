// The two sides of one file for the diff view, for each diff source: HEAD against the working
// tree, HEAD against the index, the index against the working tree, the point where the branch
// left the remote's default branch against the working tree, or a commit against its first
// parent. A side that does not exist is absent, not empty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/json.hpp"

namespace vesk::core::changes {
namespace json = vesk::core::json;

struct DiffHead {
  bool operator==(const DiffHead&) const = default;
};
struct DiffStaged {
  bool operator==(const DiffStaged&) const = default;
};
struct DiffUnstaged {
  bool operator==(const DiffUnstaged&) const = default;
};
struct DiffBase {
  bool operator==(const DiffBase&) const = default;
};
struct DiffCommit {
  std::string hash;
  bool operator==(const DiffCommit&) const = default;
};

// What a file's diff compares.
struct DiffSource : std::variant<DiffHead, DiffStaged, DiffUnstaged, DiffBase, DiffCommit> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(DiffSource,
    .module("vesk_core::changes::file_diff")
    .doc(" What a file's diff compares. Every source gives the two texts the interface shows side by side.")
    .tag("kind")
    .variants(json::unit<DiffHead>("Head").doc(" Everything the file changed since the last commit."),
              json::unit<DiffStaged>("Staged").doc(" What the next commit would hold."),
              json::unit<DiffUnstaged>("Unstaged").doc(" What is not staged yet."),
              json::unit<DiffBase>("Base").doc(" Where the branch left the remote's default branch, against the working tree."),
              json::structv<DiffCommit>("Commit", VESK_ALT_FIELD(DiffCommit, hash)).doc(" A commit against its first parent.")))
// clang-format on

struct FileDiff {
  std::optional<std::string> original;
  std::optional<std::string> modified;
  bool operator==(const FileDiff&) const = default;
};
// clang-format off
VESK_JSON_RECORD(FileDiff,
    .module("vesk_core::changes::file_diff")
    .doc(" A side that is `None` does not exist there: a new file has no original, a deleted one no modified.")
    .fields(VESK_FIELD(original), VESK_FIELD(modified)))
VESK_JSON_EXTERN_CODEC(FileDiff);
// clang-format on

// Largest side shown, in bytes.
inline constexpr size_t kDiffSideLimit = 2'097'152;

// The two sides of `path` (its old side under `old_path` when given, except for Unstaged). The
// working tree's side of a link is its target text, as git records it. Throws ChangeError.
FileDiff read_file_diff_sides(const std::filesystem::path& worktree, const std::string& path,
                              const std::optional<std::string>& old_path, const DiffSource& source);

// `path` at `revision` (empty: the index), or none when git says it does not exist there.
// Throws ChangeError (FileTooLarge, BinaryFile or git).
std::optional<std::string> git_show_file(const std::filesystem::path& worktree,
                                         std::string_view revision, const std::string& path);

}  // namespace vesk::core::changes
