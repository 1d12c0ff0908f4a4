#include "core/changes/staging.hpp"

#include <sys/stat.h>

#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/changes/change_error.hpp"
#include "core/changes/change_list.hpp"
#include "core/changes/path_check.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/git/run_git.hpp"

namespace vesk::core::changes {
namespace {

// Runs `prefix -- <batch>` for each batch of at most 100 paths, in order.
void run_in_batches(const std::filesystem::path& worktree,
                    std::initializer_list<std::string_view> prefix,
                    const std::vector<std::string>& paths) {
  for (size_t start = 0; start < paths.size(); start += kPathBatchSize) {
    git::GitCommand command(worktree);
    command.add(prefix).add({"--"});
    size_t end = std::min(paths.size(), start + kPathBatchSize);
    command.args.insert(command.args.end(), paths.begin() + static_cast<std::ptrdiff_t>(start),
                        paths.begin() + static_cast<std::ptrdiff_t>(end));
    command.literal_pathspecs = true;
    try {
      git::run_git(command);
    } catch (const git::GitError& e) {
      throw ChangeError::from_git(e);
    }
  }
}

// True when the untracked entry `path` is a folder holding a repository of its own: git clean
// leaves such a folder alone and still succeeds.
bool is_nested_repository(const std::filesystem::path& worktree, const std::string& path) {
  const std::filesystem::path folder = worktree / path;
  struct stat own {};
  if (::lstat(folder.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return false;
  struct stat dot_git {};
  return ::lstat((folder / ".git").c_str(), &dot_git) == 0;
}

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void check_all(const std::filesystem::path& worktree, const std::vector<std::string>& paths) {
  for (const auto& path : paths) check_relative_path(worktree, path);
}

std::vector<ChangedFile> raw_status(const std::filesystem::path& worktree) {
  try {
    return read_raw_change_status(worktree);
  } catch (const git::GitError& e) {
    throw ChangeError::from_git(e);
  }
}

// The shown names (U+FFFD in place of the bad bytes) of the changed files whose real names
// are not UTF-8. Git knows such a file only by bytes its shown name no longer holds, so an
// operation by that name would miss it, or fail with git's pathspec message.
std::unordered_set<std::string> undecodable_names(const std::vector<ChangedFile>& raw) {
  std::unordered_set<std::string> names;
  auto note = [&names](const std::string& name) {
    std::string shown = fs::to_lossy_utf8(name);
    if (shown != name) names.insert(std::move(shown));
  };
  for (const ChangedFile& file : raw) {
    note(file.path);
    if (file.original_path) note(*file.original_path);
  }
  return names;
}

ChangeError undecodable(const std::string& path, std::string_view action) {
  return ChangeError::refused(path + " cannot be " + std::string(action) +
                              ": its name is not valid UTF-8");
}

// Refuses the operation when one of the paths is the shown name of such a file. The status is
// only read when a path holds U+FFFD at all.
void refuse_undecodable(const std::filesystem::path& worktree,
                        const std::vector<std::string>& paths, std::string_view action) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  bool suspect = false;
  for (const auto& path : paths) suspect = suspect || path.find(kReplacement) != path.npos;
  if (!suspect) return;
  const auto names = undecodable_names(raw_status(worktree));
  for (const auto& path : paths) {
    if (names.contains(path)) throw undecodable(path, action);
  }
}

}  // namespace

void stage_change_body(const std::filesystem::path& worktree, const std::string& path) {
  check_relative_path(worktree, path);
  refuse_undecodable(worktree, {path}, "staged");
  run_in_batches(worktree, {"add", "-A"}, {path});
}

void stage_changes_body(const std::filesystem::path& worktree,
                        const std::vector<std::string>& paths) {
  check_all(worktree, paths);
  refuse_undecodable(worktree, paths, "staged");
  run_in_batches(worktree, {"add", "-A"}, paths);
}

void unstage_change_body(const std::filesystem::path& worktree, const std::string& path,
                         const std::optional<std::string>& old_path) {
  check_relative_path(worktree, path);
  std::vector<std::string> paths{path};
  if (old_path) {
    check_relative_path(worktree, *old_path);
    paths.push_back(*old_path);
  }
  refuse_undecodable(worktree, paths, "unstaged");
  run_in_batches(worktree, {"reset", "-q"}, paths);
}

void discard_changes_body(const std::filesystem::path& worktree,
                          const std::vector<std::string>& paths) {
  check_all(worktree, paths);
  std::vector<ChangedFile> changes = raw_status(worktree);
  const auto undecodable_paths = undecodable_names(changes);
  for (ChangedFile& file : changes) file.path = fs::to_lossy_utf8(file.path);
  std::vector<std::string> tracked;
  std::vector<std::string> untracked;
  std::unordered_map<std::string_view, const ChangedFile*> by_path;
  for (const ChangedFile& file : changes)
    by_path.try_emplace(file.path, &file);  // the first entry wins
  for (const auto& path : paths) {
    auto entry = by_path.find(path);
    if (entry == by_path.end() || !entry->second->unstaged) continue;
    if (undecodable_paths.contains(path)) throw undecodable(path, "discarded");
    switch (*entry->second->unstaged) {
      case ChangeKind::Untracked:
        if (is_nested_repository(worktree, path)) {
          throw ChangeError::refused(without_trailing_slash(path) +
                                     " is a separate git repository; remove it yourself");
        }
        untracked.push_back(path);
        break;
      case ChangeKind::Conflicted:
        throw ChangeError::refused(
            "a file with a merge conflict cannot be discarded; resolve it first");
      default:
        tracked.push_back(path);
        break;
    }
  }
  run_in_batches(worktree, {"restore", "--worktree"}, tracked);
  run_in_batches(worktree, {"clean", "-f", "-q"}, untracked);
}

}  // namespace vesk::core::changes
