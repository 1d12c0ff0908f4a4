#include "desktop/workspace/known_worktrees.hpp"

namespace vesk::desktop::workspace {
namespace fs = std::filesystem;

fs::path KnownWorktrees::key(const fs::path& folder) {
  fs::path joined;
  for (const fs::path& part : folder) {
    if (!part.empty()) joined /= part;
  }
  return joined;
}

void KnownWorktrees::replace(const std::string& repo_id, const std::vector<fs::path>& folders) {
  std::set<fs::path> keys;
  for (const fs::path& folder : folders) keys.insert(key(folder));
  std::lock_guard lock(mutex_);
  folders_[repo_id] = std::move(keys);
}

void KnownWorktrees::add(const std::string& repo_id, const fs::path& folder) {
  std::lock_guard lock(mutex_);
  folders_[repo_id].insert(key(folder));
}

void KnownWorktrees::remove(const std::string& repo_id, const fs::path& folder) {
  std::lock_guard lock(mutex_);
  if (auto found = folders_.find(repo_id); found != folders_.end())
    found->second.erase(key(folder));
}

void KnownWorktrees::forget(const std::string& repo_id) {
  std::lock_guard lock(mutex_);
  folders_.erase(repo_id);
}

bool KnownWorktrees::listed(const std::string& repo_id) const {
  std::lock_guard lock(mutex_);
  return folders_.contains(repo_id);
}

std::optional<std::string> KnownWorktrees::owner(const fs::path& folder) const {
  const fs::path wanted = key(folder);
  std::lock_guard lock(mutex_);
  for (const auto& [repo_id, folders] : folders_) {
    if (folders.contains(wanted)) return repo_id;
  }
  return std::nullopt;
}

}  // namespace vesk::desktop::workspace
