#include "desktop/bots/registry/delete_impact.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "desktop/teams/team_snapshot.hpp"

namespace vesk::desktop::bots {
namespace {

uint32_t capped(size_t count) {
  return static_cast<uint32_t>(std::min<size_t>(count, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

DeleteImpact compute_delete_impact(teams::TeamService& team, std::string_view bot_id,
                                   const RunningWorkers& running_workers) {
  const std::vector<teams::TeamMember> taken = teams::bot_team_members(team, bot_id);
  std::unordered_map<std::string_view, size_t> under;
  for (const teams::TeamMember& member : taken) {
    if (member.parent_id) ++under[*member.parent_id];
  }
  DeleteImpact impact;
  for (const teams::TeamMember& member : taken) {
    const auto found = under.find(member.id);
    impact.members.push_back(
        ImpactMember{member.role, capped(found == under.end() ? 0 : found->second)});
  }
  if (running_workers) {
    const std::vector<bool> workers = running_workers(bot_id);
    impact.running_workers =
        capped(static_cast<size_t>(std::count(workers.begin(), workers.end(), true)));
  }
  return impact;
}

}  // namespace vesk::desktop::bots
