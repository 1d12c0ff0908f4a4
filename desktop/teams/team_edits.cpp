#include "desktop/teams/team_edits.hpp"

#include <algorithm>

#include "desktop/teams/team_rules.hpp"
#include "desktop/teams/team_work_history.hpp"

namespace vesk::desktop::teams {
namespace {

namespace sqlite = core::sqlite;
using Kind = TeamError::Kind;

// Writes the edited member; when its orchestrator changed (to, from or between members) its
// assignment starts afresh with a new work item that nobody hears yet.
void update_member_and_links(TeamService& service, const TeamMember& member,
                             const std::optional<std::string>& stored_parent_id,
                             const std::optional<std::vector<std::string>>& depends_on,
                             const std::optional<TeamPair>& pair) {
  run_team_transaction(service.database(), [&](sqlite::Connection& connection) {
    if (member.parent_id != stored_parent_id) {
      archive_work_history(connection, member.id);
      set_work_item(connection, member.id, std::nullopt);
    }
    update_member_row(connection, member);
    if (depends_on) replace_member_dependencies(connection, member.id, *depends_on);
    if (pair) delete_team_pair(connection, *pair);
  });
}

void update_member_tx(TeamService& service, const TeamMember& member) {
  run_team_transaction(service.database(),
                       [&](sqlite::Connection& connection) { update_member_row(connection, member); });
}

}  // namespace

void set_linked(TeamService& service, std::string_view a, std::string_view b, bool linked) {
  auto team_lock = service.lock_team();
  TeamPair pair = make_team_pair(a, b);
  if (!linked) {
    run_team_transaction(service.database(),
                         [&](sqlite::Connection& connection) { delete_team_pair(connection, pair); });
    return;
  }
  std::vector<TeamMember> members = load_team_members(service.database());
  std::vector<TeamPair> pairs = load_team_pairs(service.database());
  const TeamMember& first = require_member(members, a);
  const TeamMember& second = require_member(members, b);
  if (first.id == second.id) throw TeamError::of(Kind::SelfReference);
  if (first.worktree != second.worktree) throw TeamError::of(Kind::DifferentWorktrees);
  if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end()) {
    throw TeamError::of(Kind::PairExists);
  }
  if (first.parent_id == second.id || second.parent_id == first.id) {
    throw TeamError::of(Kind::PairThroughTree);
  }
  if (first.kind == TeamMemberKind::Bot && second.kind == TeamMemberKind::Bot) {
    throw TeamError::of(Kind::BotPair);
  }
  run_team_transaction(service.database(), [&](sqlite::Connection& connection) {
    connection.execute("INSERT INTO team_pairs (a, b) VALUES (?1, ?2)", pair.a, pair.b);
  });
}

void set_parent(TeamService& service, std::string_view member_id,
                const std::optional<std::string>& parent_id) {
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  TeamMember member = require_member(members, member_id);
  std::optional<std::string> stored_parent_id = member.parent_id;
  if (!parent_id) {
    member.parent_id.reset();
    member.task.clear();
    member.acceptance.clear();
    member.task_state.reset();
    update_member_and_links(service, member, stored_parent_id, std::vector<std::string>{},
                            std::nullopt);
    return;
  }
  validate_new_parent(members, member, *parent_id);
  member.parent_id = *parent_id;
  if (!member.task_state) member.task_state = TaskState::Pending;
  update_member_and_links(service, member, stored_parent_id, std::nullopt,
                          make_team_pair(member.id, *parent_id));
}

void set_orchestrator(TeamService& service, std::string_view member_id, bool orchestrator) {
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  TeamMember member = require_member(members, member_id);
  if (!orchestrator) {
    if (member.kind == TeamMemberKind::Bot) throw TeamError::of(Kind::BotStaysOrchestrator);
    bool leads = std::any_of(members.begin(), members.end(),
                             [&](const TeamMember& other) { return other.parent_id == member.id; });
    if (leads) throw TeamError::of(Kind::OrchestratorHasMembers);
  }
  member.orchestrator = orchestrator;
  update_member_tx(service, member);
}

void set_role(TeamService& service, std::string_view member_id, std::string_view role) {
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  TeamMember member = require_member(members, member_id);
  if (member.kind == TeamMemberKind::Bot) throw TeamError::of(Kind::BotRoleFixed);
  member.role = validate_role(role);
  update_member_tx(service, member);
}

void set_task(TeamService& service, std::string_view member_id, std::string_view task,
              std::string_view acceptance) {
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  TeamMember member = require_member(members, member_id);
  if (!member.parent_id) throw TeamError::of(Kind::NoTaskWithoutOrchestrator);
  member.task = validate_task_text(task);
  member.acceptance = validate_task_text(acceptance);
  update_member_tx(service, member);
}

void set_dependencies(TeamService& service, std::string_view member_id,
                      const std::vector<std::string>& depends_on) {
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  const TeamMember& member = require_member(members, member_id);
  if (!member.parent_id) throw TeamError::of(Kind::NoTaskWithoutOrchestrator);
  if (member.task_state != TaskState::Pending) throw TeamError::of(Kind::TaskStarted);
  std::vector<DependencyEdge> edges;
  for (const TeamMember& other : members) {
    if (other.id == member.id) continue;
    for (const std::string& id : other.depends_on) edges.push_back({other.id, id});
  }
  validate_dependencies(members, member.id, member.worktree, depends_on, edges);
  run_team_transaction(service.database(), [&](sqlite::Connection& connection) {
    replace_member_dependencies(connection, member.id, depends_on);
  });
}

void set_expanded(TeamService& service, std::string_view member_id, bool expanded) {
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  const TeamMember& member = require_member(members, member_id);
  run_team_transaction(service.database(), [&](sqlite::Connection& connection) {
    set_member_expanded(connection, member.id, expanded);
  });
}

void set_session(TeamService& service, std::string_view member_id,
                 const std::optional<std::string>& session_id,
                 const std::optional<std::string>& expected_worktree,
                 const std::optional<std::string>& launch_worktree) {
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  TeamMember member = require_member(members, member_id);
  if (expected_worktree && *expected_worktree != member.worktree &&
      expected_worktree != member.execution_worktree && expected_worktree != launch_worktree) {
    throw TeamError::of(Kind::DifferentWorktrees);
  }
  if (member.kind == TeamMemberKind::Bot) throw TeamError::of(Kind::BotHasNoSession);
  if (session_id) {
    validate_session_id(*session_id);
    check_session_free(members, *session_id, member.id);
  }
  run_team_transaction(service.database(), [&](sqlite::Connection& connection) {
    connection.execute("UPDATE team_members SET session_id = ?2 WHERE id = ?1", member.id,
                       session_id);
  });
}

}  // namespace vesk::desktop::teams
