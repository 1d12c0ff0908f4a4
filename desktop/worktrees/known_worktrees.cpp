#include "desktop/worktrees/known_worktrees.hpp"

#include <algorithm>

namespace vesk::desktop::worktrees {
namespace {

// The components of a "/"-separated path, without empty and "." ones (a leading "." stays, as it
// is the path's own start).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && (part != "." || (parts.empty() && start == 0))) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

bool holds(const std::vector<std::string>& folders, std::string_view path) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return same_worktree_path(folder, path); });
}

}  // namespace

bool same_worktree_path(std::string_view a, std::string_view b) {
  const bool a_absolute = !a.empty() && a.front() == '/';
  const bool b_absolute = !b.empty() && b.front() == '/';
  return a_absolute == b_absolute && components(a) == components(b);
}

void KnownWorktrees::replace(const std::string& repo_id, std::vector<std::string> folders) {
  std::lock_guard lock(mutex_);
  folders_by_repo_[repo_id] = std::move(folders);
}

void KnownWorktrees::add(const std::string& repo_id, const std::string& folder) {
  std::lock_guard lock(mutex_);
  auto& folders = folders_by_repo_[repo_id];
  if (!holds(folders, folder)) folders.push_back(folder);
}

void KnownWorktrees::remove(const std::string& repo_id, std::string_view folder) {
  std::lock_guard lock(mutex_);
  const auto found = folders_by_repo_.find(repo_id);
  if (found == folders_by_repo_.end()) return;
  std::erase_if(found->second,
                [&](const std::string& known) { return same_worktree_path(known, folder); });
}

bool KnownWorktrees::contains(std::string_view path) const {
  return repo_of(path).has_value();
}

std::optional<std::string> KnownWorktrees::repo_of(std::string_view path) const {
  std::lock_guard lock(mutex_);
  for (const auto& [repo_id, folders] : folders_by_repo_) {
    if (holds(folders, path)) return repo_id;
  }
  return std::nullopt;
}

}  // namespace vesk::desktop::worktrees
