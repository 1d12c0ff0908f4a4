// Real git repositories for tests.
//
// `GitRepo` makes, inside its own temporary folder, a bare repository `remote.git` and a clone
// of it `work` on branch main with one pushed commit ("README.md"), so `origin/main` is the
// upstream. Author, committer and dates are fixed, global and system settings are ignored, and
// signing and hooks are off, so tests see the same repository on every machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.hpp"

namespace vesk::testing {

// Runs git in `dir` with the fixture's fixed environment; returns standard output with the
// trailing line ends removed. Throws std::runtime_error with git's messages when it fails.
std::string git(const std::filesystem::path& dir, const std::vector<std::string>& args);

// Like `git`, but returns the exit code and leaves the output in `output` (stdout + stderr).
int git_status(const std::filesystem::path& dir, const std::vector<std::string>& args,
               std::string* output = nullptr);

class GitRepo {
 public:
  struct Options {
    bool remote = true;  // false: a plain repository without origin
    bool initial_commit = true;
  };
  GitRepo();
  explicit GitRepo(Options options);

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& remote() const { return remote_; }
  const TempDir& temp() const { return temp_; }

  std::string git(const std::vector<std::string>& args) const { return testing::git(root_, args); }
  void write(const std::string& relative, std::string_view content) const;
  std::string read(const std::string& relative) const;
  // Stages everything and commits; returns the new commit's hash.
  std::string commit_all(const std::string& message) const;
  std::string head() const;

  // Another clone of the remote, for changes made "by someone else".
  std::filesystem::path clone(const std::string& name) const;

 private:
  TempDir temp_;
  std::filesystem::path root_;
  std::filesystem::path remote_;
};

}  // namespace vesk::testing
