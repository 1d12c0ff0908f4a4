#include "desktop/teams/team_additions.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "desktop/teams/team_rules.hpp"
#include "desktop/teams/team_work_history.hpp"

namespace vesk::desktop::teams {
namespace {

namespace sqlite = core::sqlite;
using Kind = TeamError::Kind;

struct AcceptedMember {
  TeamMember member;
  std::optional<std::string> key;
};

TeamMember accept_agent(const std::vector<TeamMember>& working, const new_member::Agent& agent) {
  if (agent.session_id) validate_session_id(*agent.session_id);
  validate_worktree(agent.worktree);
  TeamMember member;
  member.kind = TeamMemberKind::Agent;
  member.role = validate_role(agent.role);
  member.id = new_record_id();
  member.worktree = agent.worktree;
  if (agent.session_id) check_session_free(working, *agent.session_id, std::nullopt);
  member.session_id = agent.session_id;
  if (agent.parent_id) {
    validate_new_parent(working, member, *agent.parent_id);
    member.parent_id = agent.parent_id;
    member.task = validate_task_text(agent.task);
    member.acceptance = validate_task_text(agent.acceptance);
    member.task_state = TaskState::Pending;
  }
  member.orchestrator = agent.orchestrator;
  member.expanded = agent.orchestrator && !agent.parent_id;
  member.harness = agent.harness;
  member.depends_on = agent.depends_on;
  member.start_when_released = agent.start_when_released;
  return member;
}

TeamMember accept_bot(TeamService& service, const std::vector<TeamMember>& working,
                      const new_member::Bot& bot) {
  validate_worktree(bot.worktree);
  validate_bot_id(bot.bot_id);
  if (!service.bot_exists(bot.bot_id)) throw TeamError::of(Kind::UnknownBot);
  bool present = std::any_of(working.begin(), working.end(), [&](const TeamMember& member) {
    return member.kind == TeamMemberKind::Bot && member.worktree == bot.worktree &&
           member.bot_id == bot.bot_id;
  });
  if (present) throw TeamError::of(Kind::BotAlreadyInTeam);
  TeamMember member;
  member.kind = TeamMemberKind::Bot;
  member.role = validate_role(bot.role);
  member.id = new_record_id();
  member.worktree = bot.worktree;
  member.bot_id = bot.bot_id;
  member.orchestrator = true;
  member.expanded = true;
  return member;
}

std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The orchestrators above the new members, nearest first, each once: opened with the insert so
// that the team tree shows the new members.
std::vector<std::string> orchestrators_above(const std::vector<TeamMember>& working,
                                             const std::vector<TeamMember>& batch) {
  std::unordered_map<std::string_view, const TeamMember*> by_id;
  for (const TeamMember& member : working) by_id.emplace(member.id, &member);
  std::vector<std::string> above;
  std::unordered_set<std::string> taken;
  for (const TeamMember& member : batch) {
    std::optional<std::string> parent = member.parent_id;
    while (parent && taken.insert(*parent).second) {
      above.push_back(*parent);
      const auto found = by_id.find(*parent);
      parent = found == by_id.end() ? std::nullopt : found->second->parent_id;
    }
  }
  return above;
}

void insert_team_members(TeamService& service, const std::vector<TeamMember>& batch,
                         const std::optional<std::string>& notify_origin,
                         const std::vector<std::string>& unfold) {
  run_team_transaction(service.database(), [&](sqlite::Connection& connection) {
    for (const TeamMember& member : batch) {
      std::optional<std::string_view> harness;
      if (member.harness) harness = core::agents::harness_key(*member.harness);
      std::optional<std::string_view> task_state;
      if (member.task_state) task_state = task_state_text(*member.task_state);
      std::optional<std::string_view> dispatch_state;
      if (member.dispatch_state) dispatch_state = dispatch_state_text(*member.dispatch_state);
      connection.execute(
          "INSERT INTO team_members (id, worktree, kind, role, harness, bot_id, parent_id, "
          "orchestrator, task, acceptance, session_id, expanded, task_state, dispatch_state, "
          "execution_worktree, start_when_released) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
          member.id, member.worktree, kind_text(member.kind), member.role, harness,
          optional_view(member.bot_id), optional_view(member.parent_id), member.orchestrator,
          member.task, member.acceptance, optional_view(member.session_id), member.expanded,
          task_state, dispatch_state, optional_view(member.execution_worktree),
          member.start_when_released);
      if (notify_origin) {
        connection.execute("UPDATE team_members SET notify_session = ?2 WHERE id = ?1",
                           member.id, *notify_origin);
      }
    }
    for (const TeamMember& member : batch) {
      for (const std::string& id : member.depends_on) {
        connection.execute(
            "INSERT INTO team_dependencies (member_id, depends_on) VALUES (?1, ?2)", member.id,
            id);
      }
    }
    for (const std::string& id : unfold) set_member_expanded(connection, id, true);
  });
}

}  // namespace

std::vector<TeamMember> add_team_members_locked(TeamService& service,
                                                const std::vector<NewTeamMember>& batch,
                                                const std::optional<std::string>& notify_origin) {
  auto team_lock = service.lock_team();
  return add_team_members_holding_lock(service, batch, notify_origin);
}

std::vector<TeamMember> add_team_members_holding_lock(
    TeamService& service, const std::vector<NewTeamMember>& batch,
    const std::optional<std::string>& notify_origin) {
  std::vector<TeamMember> working = load_team_members(service.database());
  const size_t existing = working.size();
  std::vector<std::optional<std::string>> keys;
  std::set<std::string, std::less<>> given_keys;
  for (const NewTeamMember& entry : batch) {
    std::optional<std::string> key;
    if (const auto* agent = std::get_if<new_member::Agent>(&entry)) {
      working.push_back(accept_agent(working, *agent));
      if (agent->key) {
        key = validate_member_key(*agent->key);
        if (!given_keys.insert(*key).second) throw TeamError::of(Kind::DuplicateKey);
      }
    } else {
      working.push_back(accept_bot(service, working, std::get<new_member::Bot>(entry)));
    }
    keys.push_back(std::move(key));
  }

  std::map<std::string, std::string, std::less<>> id_of_key;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i]) id_of_key[*keys[i]] = working[existing + i].id;
  }
  for (size_t i = existing; i < working.size(); ++i) {
    for (std::string& entry : working[i].depends_on) {
      auto found = id_of_key.find(entry);
      if (found != id_of_key.end()) entry = found->second;
    }
  }
  for (size_t i = existing; i < working.size(); ++i) {
    const TeamMember& member = working[i];
    std::vector<DependencyEdge> edges;
    for (const TeamMember& other : working) {
      if (other.id == member.id) continue;
      for (const std::string& id : other.depends_on) edges.push_back({other.id, id});
    }
    validate_dependencies(working, member.id, member.worktree, member.depends_on, edges);
  }

  std::vector<TeamMember> accepted(working.begin() + static_cast<std::ptrdiff_t>(existing),
                                   working.end());
  insert_team_members(service, accepted, notify_origin, orchestrators_above(working, accepted));

  std::vector<TeamMember> stored = load_team_members(service.database());
  std::vector<TeamMember> added;
  for (const TeamMember& member : accepted) {
    if (const TeamMember* found = find_member(stored, member.id)) added.push_back(*found);
  }
  return added;
}

std::optional<std::string> dismiss_member_locked(TeamService& service,
                                                 std::string_view member_id) {
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  const TeamMember& member = require_member(members, member_id);
  run_team_transaction(service.database(), [&](sqlite::Connection& connection) {
    archive_work_reports(connection, member.id);
    connection.execute(
        "UPDATE team_members SET task = '', acceptance = '', task_state = NULL, "
        "work_item_id = lower(hex(randomblob(16))), notify_session = NULL WHERE parent_id = ?1",
        member.id);
    connection.execute("DELETE FROM team_members WHERE id = ?1", member.id);
  });
  return member.session_id;
}

TeamMember add_team_member(TeamService& service, const NewTeamMember& member) {
  return add_team_members_locked(service, {member}, std::nullopt).front();
}

TeamMember join_team_for_terminal(TeamService& service, std::string_view session_id,
                                  std::string_view worktree, std::optional<HarnessId> harness) {
  validate_worktree(worktree);
  auto team_lock = service.lock_team();
  std::vector<TeamMember> members = load_team_members(service.database());
  for (const TeamMember& member : members) {
    if (member.session_id != session_id) continue;
    if (member.worktree == worktree) return member;
    throw TeamError::of(Kind::SessionTaken);
  }
  new_member::Agent agent;
  agent.role = harness ? std::string(core::agents::harness_label(*harness)) : "Shell";
  agent.harness = harness;
  agent.worktree = std::string(worktree);
  agent.session_id = std::string(session_id);
  return add_team_members_holding_lock(service, {NewTeamMember{agent}}, std::nullopt).front();
}

bool dismiss_member_of_session(TeamService& service, std::string_view session_id) {
  std::optional<std::string> member_id;
  {
    auto team_lock = service.lock_team();
    for (const TeamMember& member : load_team_members(service.database())) {
      if (member.session_id == session_id) {
        member_id = member.id;
        break;
      }
    }
  }
  if (!member_id) return false;
  try {
    dismiss_member_locked(service, *member_id);
  } catch (const TeamError& e) {
    if (e.kind() == Kind::UnknownMember) return false;
    throw;
  }
  return true;
}

}  // namespace vesk::desktop::teams
