#include "desktop/teams/member_cascade.hpp"

#include <set>
#include <string>

namespace vesk::desktop::teams {

std::vector<TeamMember> members_taken_with(const std::vector<TeamMember>& members,
                                           const std::function<bool(const TeamMember&)>& first) {
  std::vector<bool> taken(members.size(), false);
  std::set<std::string, std::less<>> ids;
  for (size_t i = 0; i < members.size(); ++i) {
    if (first(members[i]) && ids.insert(members[i].id).second) taken[i] = true;
  }
  for (bool grew = !ids.empty(); grew;) {
    grew = false;
    for (size_t i = 0; i < members.size(); ++i) {
      const TeamMember& member = members[i];
      if (taken[i] || !member.parent_id || !ids.contains(*member.parent_id)) continue;
      taken[i] = true;
      grew = ids.insert(member.id).second || grew;
    }
  }
  std::vector<TeamMember> out;
  for (size_t i = 0; i < members.size(); ++i) {
    if (taken[i]) out.push_back(members[i]);
  }
  return out;
}

std::vector<TeamMember> members_taken_with_bot(const std::vector<TeamMember>& members,
                                               std::string_view bot_id) {
  return members_taken_with(members, [bot_id](const TeamMember& member) {
    return member.kind == TeamMemberKind::Bot && member.bot_id && *member.bot_id == bot_id;
  });
}

}  // namespace vesk::desktop::teams
