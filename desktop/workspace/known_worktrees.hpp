// The local worktree folders last listed for each project: a command that names a local worktree
// must name one of these. Folders are compared component by component (trailing and doubled "/"
// ignored, case kept).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk::desktop::workspace {

class KnownWorktrees {
 public:
  // Replaces the folders of a project with a fresh listing.
  void replace(const std::string& repo_id, const std::vector<std::filesystem::path>& folders);
  void add(const std::string& repo_id, const std::filesystem::path& folder);
  // Takes one folder out of a project's set (a removed worktree).
  void remove(const std::string& repo_id, const std::filesystem::path& folder);
  void forget(const std::string& repo_id);
  // Whether the project's folders were listed (or one was added) since the start.
  bool listed(const std::string& repo_id) const;
  // The project the folder was listed for, if any.
  std::optional<std::string> owner(const std::filesystem::path& folder) const;

 private:
  static std::filesystem::path key(const std::filesystem::path& folder);

  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::filesystem::path>> folders_;
};

}  // namespace vesk::desktop::workspace
