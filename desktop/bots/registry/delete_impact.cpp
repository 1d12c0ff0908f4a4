#include "desktop/bots/registry/delete_impact.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "desktop/teams/deleted_bot_members.hpp"

namespace vesk::desktop::bots {
namespace {

uint32_t capped(size_t count) {
  return static_cast<uint32_t>(std::min<size_t>(count, std::numeric_limits<uint32_t>::max()));
}

// The members removing the bot takes: its own bot members, with everyone below them; in the
// store's order.
std::vector<teams::TeamMember> members_taken_with_bot(const std::vector<teams::TeamMember>& members,
                                                      std::string_view bot_id) {
  std::vector<std::string> own;
  for (const teams::TeamMember& member : members) {
    if (member.kind == teams::TeamMemberKind::Bot && member.bot_id == bot_id) {
      own.push_back(member.id);
    }
  }
  const std::vector<std::string> taken = teams::with_members_below(members, std::move(own));
  const std::set<std::string, std::less<>> ids(taken.begin(), taken.end());
  std::vector<teams::TeamMember> out;
  for (const teams::TeamMember& member : members) {
    if (ids.contains(member.id)) out.push_back(member);
  }
  return out;
}

}  // namespace

DeleteImpact compute_delete_impact(teams::TeamService& team, std::string_view bot_id,
                                   const RunningWorkers& running_workers) {
  std::vector<teams::TeamMember> taken;
  {
    auto team_lock = team.lock_team();
    taken = members_taken_with_bot(teams::load_team_members(team.database()), bot_id);
  }
  DeleteImpact impact;
  for (const teams::TeamMember& member : taken) {
    const auto under = std::count_if(taken.begin(), taken.end(), [&](const teams::TeamMember& m) {
      return m.parent_id && *m.parent_id == member.id;
    });
    impact.members.push_back(ImpactMember{member.role, capped(static_cast<size_t>(under))});
  }
  if (running_workers) {
    const std::vector<bool> workers = running_workers(bot_id);
    impact.running_workers =
        capped(static_cast<size_t>(std::count(workers.begin(), workers.end(), true)));
  }
  return impact;
}

}  // namespace vesk::desktop::bots
