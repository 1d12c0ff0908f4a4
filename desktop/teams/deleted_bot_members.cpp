#include "desktop/teams/deleted_bot_members.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "desktop/teams/team_lifecycle.hpp"

namespace vesk::desktop::teams {
namespace {

bool folder_is_missing(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

std::vector<std::string> with_members_below(const std::vector<TeamMember>& members,
                                            std::vector<std::string> taken) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (std::string& id : taken) {
    if (seen.insert(id).second) out.push_back(std::move(id));
  }
  // Each pass takes, in the store's order, every member whose parent the last pass took.
  std::unordered_map<std::string_view, std::vector<size_t>> children;
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].parent_id) children[*members[i].parent_id].push_back(i);
  }
  size_t pass_begin = 0;
  while (pass_begin < out.size()) {
    const size_t pass_end = out.size();
    std::vector<size_t> next;
    for (size_t k = pass_begin; k < pass_end; ++k) {
      const auto found = children.find(out[k]);
      if (found == children.end()) continue;
      next.insert(next.end(), found->second.begin(), found->second.end());
    }
    std::sort(next.begin(), next.end());
    for (const size_t i : next) {
      if (seen.insert(members[i].id).second) out.push_back(members[i].id);
    }
    pass_begin = pass_end;
  }
  return out;
}

size_t remove_members_of_deleted_bots(TeamService& service,
                                      const std::filesystem::path& bots_root) {
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  std::vector<std::string> taken;
  for (const TeamMember& member : members) {
    // A bot id that could name no folder (a slash, a dot step) is never looked up.
    if (!member.bot_id || member.bot_id->empty() || member.bot_id->find('/') != std::string::npos ||
        *member.bot_id == "." || *member.bot_id == "..") {
      continue;
    }
    if (folder_is_missing(bots_root / *member.bot_id)) taken.push_back(member.id);
  }
  taken = with_members_below(members, std::move(taken));
  if (taken.empty()) return 0;
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  delete_team_members(service.database(), taken);
  return taken.size();
}

}  // namespace vesk::desktop::teams
