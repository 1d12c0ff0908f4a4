#include "desktop/orchestration/bot_team_members.hpp"

#include <string_view>
#include <unordered_set>

#include "desktop/teams/deleted_bot_members.hpp"
#include "desktop/teams/team_lifecycle.hpp"
#include "desktop/teams/team_store.hpp"
#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::orchestration {
namespace {

using teams::TeamMember;

bool is_member_of_bot(const TeamMember& member, std::string_view bot_id) {
  return member.kind == teams::TeamMemberKind::Bot && member.bot_id == bot_id;
}

size_t remove_members(OrchestrationService& service, std::string_view bot_id,
                      const std::optional<std::string_view>& worktree) {
  std::vector<std::string> sessions;
  size_t removed = 0;
  {
    auto team_lock = service.team().lock_team();
    try {
      const std::vector<TeamMember> members = teams::load_team_members(service.team().database());
      std::vector<std::string> roots;
      for (const TeamMember& member : members) {
        if (is_member_of_bot(member, bot_id)) roots.push_back(member.id);
      }
      const std::vector<std::string> below = teams::with_members_below(members, std::move(roots));
      const std::unordered_set<std::string_view> taken(below.begin(), below.end());
      std::vector<std::string> kept;
      for (const TeamMember& member : members) {
        if (!taken.contains(member.id)) continue;
        if (worktree && member.worktree != *worktree) continue;
        kept.push_back(member.id);
        if (member.session_id) sessions.push_back(*member.session_id);
      }
      if (kept.empty()) return 0;
      teams::delete_team_members(service.team().database(), kept);
      removed = kept.size();
    } catch (const teams::TeamError& error) {
      throw OrchestrationError::from_team_error(error);
    }
  }
  for (const std::string& session : sessions) service.host().close_session_quietly(session);
  return removed;
}

}  // namespace

std::vector<WorkerRow> list_bot_team_workers(OrchestrationService& service,
                                             std::string_view bot_id) {
  std::vector<TeamMember> members;
  {
    auto team_lock = service.team().lock_team();
    try {
      members = teams::load_team_members(service.team().database());
    } catch (const teams::TeamError& error) {
      throw OrchestrationError::from_team_error(error);
    }
  }
  std::unordered_set<std::string_view> own;
  for (const TeamMember& member : members) {
    if (is_member_of_bot(member, bot_id)) own.insert(member.id);
  }
  std::vector<WorkerRow> rows;
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    const TeamMember& member = *it;
    if (!member.dispatch_state || !member.parent_id || !own.contains(*member.parent_id)) {
      continue;
    }
    WorkerRow row;
    row.member_id = member.id;
    row.role = member.role;
    row.task = member.task;
    row.task_state = member.task_state.value_or(teams::TaskState::Pending);
    row.harness = member.harness;
    row.worktree_path = member.execution_worktree.value_or(member.worktree);
    row.session_id = member.session_id;
    row.dispatch_state = *member.dispatch_state;
    if (member.session_id) {
      row.running = row.dispatch_state == teams::DispatchState::Running &&
                    service.host().session_running(*member.session_id);
      row.agent_status = service.host().session_agent_status(*member.session_id);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<teams::BotWorkItem> list_bot_work(OrchestrationService& service,
                                              std::string_view bot_id,
                                              const std::optional<std::string>& origin) {
  if (origin && teams::origin_of_bot(origin, bot_id) != origin) {
    throw OrchestrationError::refused("the work origin does not belong to the selected bot");
  }
  std::vector<teams::WorkItem> items;
  try {
    items = teams::load_bot_work_items(service.team(), bot_id, origin);
  } catch (const teams::TeamError& error) {
    throw OrchestrationError::from_team_error(error);
  }
  std::vector<teams::BotWorkItem> work;
  for (const teams::WorkItem& item : items) {
    teams::WorkerSessionState session;
    if (teams::needs_session_state(item)) {
      session = service.host().worker_session_state(*item.session_id, item.execution_worktree);
    }
    work.push_back(teams::to_bot_work_item(item, session));
  }
  return work;
}

size_t remove_bot_team_members(OrchestrationService& service, std::string_view bot_id) {
  return remove_members(service, bot_id, std::nullopt);
}

size_t remove_bot_team_members_in_worktree(OrchestrationService& service, std::string_view bot_id,
                                           std::string_view worktree) {
  return remove_members(service, bot_id, worktree);
}

}  // namespace vesk::desktop::orchestration
