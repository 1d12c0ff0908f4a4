#include "desktop/teams/deleted_bot_members.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "desktop/teams/member_cascade.hpp"
#include "desktop/teams/team_lifecycle.hpp"

namespace vesk::desktop::teams {
namespace {

bool folder_is_missing(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

size_t remove_members_of_deleted_bots(TeamService& service,
                                      const std::filesystem::path& bots_root) {
  auto team_lock = service.lock_team();
  const std::vector<TeamMember> taken =
      members_taken_with(load_team_members(service.database()), [&](const TeamMember& member) {
        // A bot id that could name no folder (a slash, a dot step) is never looked up.
        if (!member.bot_id || member.bot_id->empty() ||
            member.bot_id->find('/') != std::string::npos || *member.bot_id == "." ||
            *member.bot_id == "..") {
          return false;
        }
        return folder_is_missing(bots_root / *member.bot_id);
      });
  if (taken.empty()) return 0;
  std::vector<std::string> ids;
  for (const TeamMember& member : taken) ids.push_back(member.id);
  delete_team_members(service.database(), ids);
  return ids.size();
}

}  // namespace vesk::desktop::teams
