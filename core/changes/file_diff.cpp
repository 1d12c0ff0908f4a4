#include "core/changes/file_diff.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/changes/branch_sync.hpp"
#include "core/changes/change_error.hpp"
#include "core/changes/commit_history.hpp"
#include "core/changes/path_check.hpp"
#include "core/changes/submodule_side.hpp"
#include "core/files/file_content.hpp"
#include "core/files/worktree_path.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/git/run_git.hpp"
#include "core/git/worktree_ops.hpp"

namespace vesk::core::changes {
namespace {

// Git's ways of saying that a path or revision is not there.
constexpr std::array<std::string_view, 6> kMissingSideTexts = {
    "does not exist in", "exists on disk, but not in", "invalid object name", "unknown revision",
    "bad revision",      "not a valid object name",
};

// A link's target text, as git records a link.
std::string link_target_text(const std::filesystem::path& link, const std::string& path) {
  std::string target(kDiffSideLimit + 1, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n < 0) throw ChangeError::from_files(files::FilesError::file_system_errno(path, errno));
  target.resize(static_cast<size_t>(n));
  if (target.size() > kDiffSideLimit)
    throw ChangeError::from_files(files::FilesError::file_too_large(path, kDiffSideLimit));
  if (!fs::is_valid_utf8(target))
    throw ChangeError::from_files(files::FilesError::binary_file(path));
  return target;
}

// The working tree's side: a file's text, or a link's target text (never what it points to).
std::optional<std::string> working_tree_side(const std::filesystem::path& worktree,
                                             const std::string& path) {
  try {
    const std::filesystem::path entry = files::resolve_worktree_entry(worktree, path);
    struct stat own {};
    if (::lstat(entry.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
      return link_target_text(entry, path);
    }
    if (S_ISDIR(own.st_mode)) {
      try {
        if (auto side = checked_out_submodule_side(worktree, entry, path)) return side;
      } catch (const git::GitError& e) {
        throw ChangeError::from_git(e);
      }
    }
    return files::read_file_body(worktree, path).content;
  } catch (const files::FilesError& e) {
    if (e.kind() == files::FilesError::Kind::PathNotFound) return std::nullopt;
    throw ChangeError::from_files(e);
  }
}

// The merge base of HEAD and the remote's default branch.
std::string base_revision(const std::filesystem::path& worktree) {
  BranchSync sync = read_branch_sync(worktree);
  if (!sync.branch || !sync.remote)
    throw ChangeError::refused("there is no remote branch to compare with");
  try {
    git::RemoteBases bases = git::list_remote_bases(worktree, *sync.remote, *sync.branch);
    return git::run_git(git::GitCommand(worktree)
                            .add({"merge-base", "--end-of-options", "HEAD"})
                            .arg(*sync.remote + "/" + bases.default_base));
  } catch (const git::GitError& e) {
    throw ChangeError::from_git(e);
  }
}

// "<revision>:<path>", or ":0:<path>" for the index: ":<path>" would read a name such as "1:x"
// as stage 1 of "x".
std::string object_name(std::string_view revision, const std::string& path) {
  if (revision.empty()) return ":0:" + path;
  return std::string(revision) + ":" + path;
}

// Whether `git show` printed a commit rather than a file: what it prints for a submodule entry
// whose commit it can reach.
bool looks_like_commit(std::string_view bytes) {
  constexpr std::string_view kPrefix = "commit ";
  if (!bytes.starts_with(kPrefix) || bytes.size() < kPrefix.size() + 40) return false;
  return is_commit_hash(bytes.substr(kPrefix.size(), 40));
}

// The side of a submodule entry, or none when `path` is no submodule at `revision`.
std::optional<std::string> submodule_side_or_none(const std::filesystem::path& worktree,
                                                  std::string_view revision,
                                                  const std::string& path) {
  try {
    return recorded_submodule_side(worktree, revision, path);
  } catch (const git::GitError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> git_show_file(const std::filesystem::path& worktree,
                                         std::string_view revision, const std::string& path) {
  std::string bytes;
  try {
    bytes =
        git::run_git_bytes(git::GitCommand(worktree)
                               .add({"show", "--no-ext-diff", "--no-textconv", "--end-of-options"})
                               .arg(object_name(revision, path)));
  } catch (const git::GitError& e) {
    if (e.kind() == git::GitErrorKind::Failed) {
      for (std::string_view text : kMissingSideTexts) {
        if (e.stderr_text().find(text) != std::string::npos) return std::nullopt;
      }
      // A submodule's commit is usually not an object of this repository.
      if (auto side = submodule_side_or_none(worktree, revision, path)) return side;
    }
    throw ChangeError::from_git(e);
  }
  if (looks_like_commit(bytes)) {
    if (auto side = submodule_side_or_none(worktree, revision, path)) return side;
  }
  if (bytes.size() > kDiffSideLimit)
    throw ChangeError::from_files(files::FilesError::file_too_large(path, kDiffSideLimit));
  if (bytes.find('\0') != std::string::npos || !fs::is_valid_utf8(bytes)) {
    throw ChangeError::from_files(files::FilesError::binary_file(path));
  }
  return bytes;
}

FileDiff read_file_diff_sides(const std::filesystem::path& worktree, const std::string& path,
                              const std::optional<std::string>& old_path,
                              const DiffSource& source) {
  const std::string& old = old_path ? *old_path : path;
  check_relative_path(worktree, path);
  check_relative_path(worktree, old);
  FileDiff diff;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, DiffHead>) {
          diff.original = git_show_file(worktree, "HEAD", old);
          diff.modified = working_tree_side(worktree, path);
        } else if constexpr (std::is_same_v<S, DiffStaged>) {
          diff.original = git_show_file(worktree, "HEAD", old);
          diff.modified = git_show_file(worktree, "", path);
        } else if constexpr (std::is_same_v<S, DiffUnstaged>) {
          // A staged rename already holds the new path in the index.
          diff.original = git_show_file(worktree, "", path);
          diff.modified = working_tree_side(worktree, path);
        } else if constexpr (std::is_same_v<S, DiffBase>) {
          std::string base = base_revision(worktree);
          diff.original = git_show_file(worktree, base, old);
          diff.modified = working_tree_side(worktree, path);
        } else {
          if (!is_commit_hash(s.hash)) throw ChangeError::refused("that is not a commit hash");
          diff.original = git_show_file(worktree, s.hash + "^", old);
          diff.modified = git_show_file(worktree, s.hash, path);
        }
      },
      static_cast<const DiffSource::variant&>(source));
  return diff;
}

}  // namespace vesk::core::changes
