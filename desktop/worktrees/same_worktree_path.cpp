#include "desktop/worktrees/same_worktree_path.hpp"

#include <vector>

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

}  // namespace

bool same_worktree_path(std::string_view a, std::string_view b) {
  const bool a_absolute = !a.empty() && a.front() == '/';
  const bool b_absolute = !b.empty() && b.front() == '/';
  return a_absolute == b_absolute && components(a) == components(b);
}

}  // namespace vesk::desktop::worktrees
