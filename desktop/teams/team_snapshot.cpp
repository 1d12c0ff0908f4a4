#include "desktop/teams/team_snapshot.hpp"

#include <string_view>
#include <unordered_map>

#include "desktop/teams/deleted_bot_members.hpp"
#include "desktop/teams/team_notes.hpp"
#include "desktop/teams/team_reads.hpp"

namespace vesk::desktop::teams {

TeamSnapshot load_team_snapshot(TeamService& service) {
  auto team_lock = service.lock_team();
  TeamSnapshot snapshot;
  snapshot.members = load_team_members(service.database());
  auto newest = load_last_messages(service.database());
  for (TeamMember& member : snapshot.members) {
    auto found = newest.find(member.id);
    if (found != newest.end()) member.last_message = std::move(found->second);
  }
  snapshot.pairs = load_team_pairs(service.database());
  snapshot.notes = load_team_notes(service.database());
  snapshot.note_links = load_note_links(service.database());
  return snapshot;
}

std::vector<TeamMember> bot_team_members(TeamService& service, std::string_view bot_id) {
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  std::vector<std::string> own;
  for (const TeamMember& member : members) {
    if (member.kind == TeamMemberKind::Bot && member.bot_id == bot_id) own.push_back(member.id);
  }
  const std::vector<std::string> listed = with_members_below(members, std::move(own));
  std::unordered_map<std::string_view, const TeamMember*> by_id;
  for (const TeamMember& member : members) by_id.emplace(member.id, &member);
  std::vector<TeamMember> team;
  team.reserve(listed.size());
  for (const std::string& id : listed) team.push_back(*by_id.at(id));
  return team;
}

}  // namespace vesk::desktop::teams
