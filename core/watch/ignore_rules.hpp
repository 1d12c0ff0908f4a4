// Git's ignore rules (gitignore patterns) for deciding which folders of a worktree to watch.
//
// Sources, strongest first: the ".ignore" then ".gitignore" file of the deepest folder, up
// through the parents to the repository root, then the repository's "info/exclude", then git's
// global excludes file. Within one file the last matching pattern decides; "!" re-includes.
#pragma once

#include <re2/re2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core::watch {

enum class IgnoreMatch { None, Ignore, Include };

// The patterns of one ignore file, relative to the folder that holds it.
class IgnorePatterns {
 public:
  // `base` is the holding folder relative to the root ("" or "a/b").
  IgnorePatterns(std::string_view text, std::string base);

  // The decision of the last pattern matching `path` (relative to the root), if any.
  IgnoreMatch match(std::string_view path, bool is_dir) const;
  bool empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    std::unique_ptr<RE2> regex;
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // matched against the whole path below `base`, not the last name
  };
  std::string base_;
  std::vector<Pattern> patterns_;
};

// The regular-expression form of one gitignore glob (without "!", trailing "/" or leading "/"):
// "*" and "?" stop at "/", "**" spans folders where it stands between slashes, "[...]" classes
// and backslash escapes as git reads them.
std::string glob_to_regex(std::string_view glob);

// The rules that hold for one repository: its exclude files and a stack of per-folder files.
class IgnoreMatcher {
 public:
  // Loads "info/exclude" of the repository at `root` (when it has a git directory) and the
  // global excludes file (core.excludesFile, else $XDG_CONFIG_HOME/git/ignore or
  // ~/.config/git/ignore).
  explicit IgnoreMatcher(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // Pushes the ".gitignore" and ".ignore" files of `folder` (relative to the root); pop undoes it.
  void push_folder(std::string_view folder);
  void pop_folder();

  // Whether `path` (relative to the root) is ignored by the rules pushed so far.
  bool ignored(std::string_view path, bool is_dir) const;

 private:
  struct Level {
    std::optional<IgnorePatterns> ignore_file;
    std::optional<IgnorePatterns> gitignore;
  };
  std::filesystem::path root_;
  std::vector<Level> levels_;
  std::optional<IgnorePatterns> exclude_;
  std::optional<IgnorePatterns> global_;
};

// The git directory of a worktree: its ".git" folder, or the folder a ".git" file names with
// "gitdir:" (a relative one joined to the worktree); none when there is neither.
std::optional<std::filesystem::path> find_git_dir(const std::filesystem::path& worktree);

}  // namespace vesk::core::watch
