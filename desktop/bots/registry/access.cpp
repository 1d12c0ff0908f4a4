#include "desktop/bots/registry/access.hpp"

#include <algorithm>

namespace vesk::desktop::bots {

bool same_access_request(const AccessRequest& a, const AccessRequest& b) {
  if (a.kind != b.kind || a.repo_id != b.repo_id || a.configuration != b.configuration ||
      a.github_review != b.github_review || a.items.size() != b.items.size()) {
    return false;
  }
  std::vector<std::string> left = a.items;
  std::vector<std::string> right = b.items;
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  return left == right;
}

}  // namespace vesk::desktop::bots
