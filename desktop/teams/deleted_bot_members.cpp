#include "desktop/teams/deleted_bot_members.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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
  for (size_t i = 0; i < taken.size(); ++i) {
    for (const TeamMember& member : members) {
      if (member.parent_id == taken[i] &&
          std::find(taken.begin(), taken.end(), member.id) == taken.end()) {
        taken.push_back(member.id);
      }
    }
  }
  return taken;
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
