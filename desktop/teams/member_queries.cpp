#include "desktop/teams/member_queries.hpp"

#include "desktop/teams/team_reads.hpp"
#include "desktop/teams/team_rules.hpp"

namespace vesk::desktop::teams {

std::vector<QueryView> member_queries(TeamService& service, std::string_view worktree,
                                      const SessionStatus& session_status) {
  std::vector<TeamMember> members;
  {
    auto team_lock = service.lock_team();
    members = load_team_members(service.database());
  }
  std::vector<QueryView> views;
  for (TeamQuery& query : list_worktree_queries(service.database(), worktree)) {
    QueryDisplay display = QueryDisplay::Waiting;
    if (query.state == QueryState::Answered) {
      display = QueryDisplay::Answered;
    } else if (query.state == QueryState::EndedWithoutAnswer) {
      display = QueryDisplay::EndedWithoutAnswer;
    } else if (const TeamMember* target = find_member(members, query.target_id);
               target != nullptr && target->session_id && session_status &&
               session_status(*target->session_id) == core::agents::AgentStatus::NeedsYou) {
      display = QueryDisplay::NeedsYou;
    }
    views.push_back(QueryView{std::move(query), display});
  }
  return views;
}

}  // namespace vesk::desktop::teams
