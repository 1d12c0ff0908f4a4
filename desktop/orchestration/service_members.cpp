// Callers, the team view, and adding and dismissing members.
#include <algorithm>
#include <deque>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/json/text.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/team_calls.hpp"
#include "desktop/orchestration/work_origin.hpp"
#include "desktop/teams/team_additions.hpp"
#include "desktop/teams/team_rules.hpp"

namespace vesk::desktop::orchestration {
namespace {

using teams::DispatchState;
using teams::TaskState;
using teams::TeamMemberKind;

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

json::Value optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

}  // namespace

std::string_view effort_text(AgentEffort effort) {
  return core::agent_forms::effort_name(effort);
}

std::string_view progress_state_text(ProgressState state) {
  switch (state) {
    case ProgressState::Waiting: return "waiting";
    case ProgressState::Running: return "running";
    case ProgressState::NeedsYou: return "needsYou";
    case ProgressState::TurnEnded: return "turnEnded";
    case ProgressState::Done: return "done";
    case ProgressState::Failed: return "failed";
    case ProgressState::Stopped: return "stopped";
  }
  return "running";
}

json::Value member_answer_json(const TeamMember& member) {
  json::Array depends_on;
  for (const std::string& id : member.depends_on) depends_on.emplace_back(id);
  return json::Object{
      {"memberId", member.id},
      {"parentId", optional_text(member.parent_id)},
      {"kind", teams::kind_text(member.kind)},
      {"role", member.role},
      {"orchestrator", member.orchestrator},
      {"agent", member.harness ? json::Value(core::agents::harness_key(*member.harness))
                               : json::Value(nullptr)},
      {"worktree", member.worktree},
      {"task", member.task},
      {"acceptance", member.acceptance},
      {"taskState", member.task_state ? json::Value(teams::task_state_text(*member.task_state))
                                      : json::Value(nullptr)},
      {"dependsOn", std::move(depends_on)},
      {"executionWorktree", optional_text(member.execution_worktree)},
      {"dispatchState", member.dispatch_state
                            ? json::Value(teams::dispatch_state_text(*member.dispatch_state))
                            : json::Value(nullptr)},
      {"workerState", optional_text(member.worker_state)},
      {"startWhenReleased", member.start_when_released},
  };
}

json::Value started_worker_json(const StartedWorker& started) {
  return json::Object{{"memberId", started.member_id},
                      {"agent", core::agents::harness_key(started.agent)},
                      {"worktree", started.worktree}};
}

json::Value added_member_json(const AddedMember& added) {
  json::Value out = member_answer_json(added.member);
  if (const auto* started = std::get_if<StartedWorker>(&added.outcome)) {
    out.as_object().append_new("started", started_worker_json(*started));
  } else if (const auto* failure = std::get_if<std::string>(&added.outcome)) {
    out.as_object().append_new("started", false);
    out.as_object().append_new("startError", *failure);
  }
  return out;
}

OrchestrationService::OrchestrationService(teams::TeamService& team, OrchestrationHost& host,
                                           OrchestrationClock& clock)
    : team_(team), host_(host), clock_(clock) {}

std::vector<TeamMember> OrchestrationService::load_members() {
  return team_call([&] {
    auto lock = team_.lock_team();
    return teams::load_team_members(team_.database());
  });
}

void OrchestrationService::require_enabled() {
  if (!host_.orchestration_enabled().enabled) throw OrchestrationError::of(ErrorKind::Disabled);
}

std::vector<TeamMember> OrchestrationService::resolve_member_worktree(const std::string& caller) {
  const std::optional<std::string> bot = work_origin_of(caller);
  std::vector<TeamMember> mine;
  for (TeamMember& member : load_members()) {
    const bool match = bot ? member.kind == TeamMemberKind::Bot && member.bot_id == *bot
                           : member.kind == TeamMemberKind::Agent && member.session_id == caller;
    if (match) mine.push_back(std::move(member));
  }
  return mine;
}

std::vector<TeamMember> OrchestrationService::require_orchestrator(const std::string& caller) {
  require_enabled();
  std::vector<TeamMember> mine = resolve_member_worktree(caller);
  if (mine.empty()) throw OrchestrationError::of(ErrorKind::NotInTeam);
  for (const TeamMember& member : mine) {
    if (member.dispatch_state) throw OrchestrationError::of(ErrorKind::WorkerCannotOrchestrate);
  }
  std::vector<TeamMember> orchestrators;
  for (TeamMember& member : mine) {
    if (member.orchestrator) orchestrators.push_back(std::move(member));
  }
  if (orchestrators.empty()) throw OrchestrationError::of(ErrorKind::NotOrchestrator);
  return orchestrators;
}

std::string OrchestrationService::resolve_note_worktree(const std::string& caller,
                                                        const std::optional<std::string>& worktree) {
  require_enabled();
  std::set<std::string> worktrees;
  for (const TeamMember& member : resolve_member_worktree(caller)) worktrees.insert(member.worktree);
  if (worktrees.empty()) throw OrchestrationError::of(ErrorKind::NotInTeam);
  if (worktree) {
    if (worktrees.contains(*worktree)) return *worktree;
    throw OrchestrationError::refused("you are not in a team of " +
                                      json::text::shown_value(*worktree));
  }
  if (worktrees.size() == 1) return *worktrees.begin();
  throw OrchestrationError::refused(
      "you are in several worktrees, so name one with worktree: " +
      join(std::vector<std::string>(worktrees.begin(), worktrees.end()), ", "));
}

void OrchestrationService::fill_worker_states(std::vector<TeamMember>& members) {
  for (TeamMember& member : members) {
    if (!member.dispatch_state) {
      member.worker_state.reset();
      continue;
    }
    const bool live = member.session_id && host_.session_running(*member.session_id);
    const std::optional<TaskState> state = member.task_state;
    if (state == TaskState::Done) {
      member.worker_state = "done";
    } else if (state == TaskState::Failed) {
      member.worker_state = "failed";
    } else if (state == TaskState::Cancelled) {
      member.worker_state = "stopped";
    } else {
      member.worker_state =
          member.dispatch_state == DispatchState::Running && live ? "running" : "stopped";
    }
  }
}

std::vector<TeamMember> OrchestrationService::team_read(const std::string& caller) {
  require_enabled();
  const std::vector<TeamMember> mine = resolve_member_worktree(caller);
  if (mine.empty()) throw OrchestrationError::of(ErrorKind::NotInTeam);
  std::vector<TeamMember> team;
  for (TeamMember& member : load_members()) {
    const bool ours = std::any_of(mine.begin(), mine.end(), [&](const TeamMember& own) {
      return own.worktree == member.worktree;
    });
    if (ours) team.push_back(std::move(member));
  }
  fill_worker_states(team);
  return team;
}

bool OrchestrationService::worker_is_live(const TeamMember& member) {
  return member.dispatch_state == DispatchState::Running && member.session_id &&
         host_.session_running(*member.session_id);
}

const TeamMember& OrchestrationService::find_member_under_caller(
    const std::vector<TeamMember>& candidates, const std::string& name) {
  for (const TeamMember& member : candidates) {
    if (member.id == name) return member;
  }
  const std::string trimmed = teams::trim_team_text(name);
  std::vector<const TeamMember*> matches;
  for (const TeamMember& member : candidates) {
    if (ascii_iequal(member.role, trimmed)) matches.push_back(&member);
  }
  if (matches.size() == 1) return *matches.front();
  if (matches.empty()) throw OrchestrationError::with(ErrorKind::NoSuchMember, name);
  std::vector<std::string> ids;
  for (const TeamMember* member : matches) ids.push_back(member->id);
  throw OrchestrationError::with(ErrorKind::AmbiguousMember, trimmed, join(ids, ", "));
}

std::vector<TeamMember> OrchestrationService::members_under(
    const std::vector<TeamMember>& all, const std::vector<TeamMember>& orchestrators) {
  std::vector<TeamMember> under;
  for (const TeamMember& member : all) {
    if (!member.parent_id) continue;
    const bool mine = std::any_of(orchestrators.begin(), orchestrators.end(),
                                  [&](const TeamMember& o) { return o.id == *member.parent_id; });
    if (mine) under.push_back(member);
  }
  return under;
}

std::vector<AddedMember> OrchestrationService::member_add(
    const std::string& caller, const std::vector<MemberPlan>& plans,
    const std::optional<ProjectTarget>& target, const std::optional<std::string>& parent_id) {
  if (plans.empty()) throw OrchestrationError::refused("a member list needs at least one member");
  require_enabled();
  if (parent_id && target) {
    throw OrchestrationError::refused("Use either parentId or target, not both.");
  }
  for (const MemberPlan& plan : plans) {
    if (teams::trim_team_text(plan.task).empty()) {
      throw OrchestrationError::refused("a member needs a task: say what it must do");
    }
    if (plan.start && !plan.agent) {
      throw OrchestrationError::refused(
          "a member that starts needs its agent: name one of claude, codex, opencode, omp");
    }
  }
  // The orchestrator membership to add under.
  TeamMember parent;
  auto resolve_parent = [&](const std::optional<std::string>& id) {
    std::vector<TeamMember> orchestrators = require_orchestrator(caller);
    if (id) {
      for (TeamMember& member : orchestrators) {
        if (member.id == *id) return member;
      }
      throw OrchestrationError::with(ErrorKind::NoSuchMember, *id);
    }
    if (orchestrators.size() == 1) return orchestrators.front();
    std::vector<std::string> ids;
    for (const TeamMember& member : orchestrators) ids.push_back(member.id);
    throw OrchestrationError::with(ErrorKind::AmbiguousOrchestrator, join(ids, ", "));
  };
  if (parent_id) {
    parent = resolve_parent(parent_id);
  } else {
    const std::optional<std::string> worktree = host_.resolve_work_target(caller, target);
    if (!worktree) {
      parent = resolve_parent(std::nullopt);
    } else {
      std::vector<TeamMember> there;
      for (TeamMember& member : require_orchestrator(caller)) {
        if (member.worktree == *worktree) there.push_back(std::move(member));
      }
      if (there.size() != 1) throw OrchestrationError::of(ErrorKind::NotOrchestrator);
      parent = there.front();
    }
  }
  host_.check_project_access(caller, parent.worktree);
  for (const MemberPlan& plan : plans) {
    if (plan.start && plan.agent) check_worker_launch(caller, parent.worktree, *plan.agent, std::nullopt);
  }
  const std::vector<TeamMember> before = load_members();
  std::vector<bool> held;
  std::vector<teams::NewTeamMember> batch;
  for (const MemberPlan& plan : plans) {
    const bool waits = std::any_of(plan.depends_on.begin(), plan.depends_on.end(),
                                   [&](const std::string& id) {
                                     const TeamMember* m = teams::find_member(before, id);
                                     return m == nullptr || m->task_state != TaskState::Done;
                                   });
    held.push_back(waits);
    teams::new_member::Agent agent;
    agent.role = plan.role;
    agent.task = plan.task;
    agent.acceptance = plan.acceptance;
    agent.depends_on = plan.depends_on;
    agent.parent_id = parent.id;
    agent.worktree = parent.worktree;
    agent.key = plan.key;
    agent.orchestrator = false;
    agent.start_when_released = plan.start && waits;
    if (agent.start_when_released) agent.harness = plan.agent;
    batch.emplace_back(std::move(agent));
  }
  std::optional<std::string> notify_origin;
  if (parse_work_origin(caller)) notify_origin = caller;
  const std::vector<TeamMember> added = team_call(
      [&] { return teams::add_team_members_locked(team_, batch, notify_origin); });
  host_.announce_team_changed();
  std::vector<StartOutcome> outcomes(added.size());
  for (size_t i = 0; i < added.size(); ++i) {
    const MemberPlan& plan = plans[i];
    if (!plan.start || !plan.agent || held[i]) continue;
    try {
      outcomes[i] = worker_start(caller, added[i].id, *plan.agent, WorktreeChoice::Current,
                                 std::nullopt, std::nullopt);
    } catch (const OrchestrationError& error) {
      outcomes[i] = error.message();
    }
  }
  const std::vector<TeamMember> after = load_members();
  std::vector<AddedMember> answers;
  for (size_t i = 0; i < added.size(); ++i) {
    const TeamMember* fresh = teams::find_member(after, added[i].id);
    answers.push_back(AddedMember{fresh ? *fresh : added[i], outcomes[i]});
  }
  return answers;
}

void OrchestrationService::member_dismiss(const std::string& caller, const std::string& name) {
  const std::vector<TeamMember> orchestrators = require_orchestrator(caller);
  const TeamMember member =
      find_member_under_caller(members_under(load_members(), orchestrators), name);
  const std::vector<TeamMember> all = load_members();
  // The member and everyone below it, each parent's children in the store's order.
  std::unordered_map<std::string_view, std::vector<const TeamMember*>> children;
  for (const TeamMember& m : all) {
    if (m.parent_id) children[*m.parent_id].push_back(&m);
  }
  std::vector<std::string_view> subtree{member.id};
  std::unordered_set<std::string_view> taken{member.id};
  for (size_t i = 0; i < subtree.size(); ++i) {
    const auto below = children.find(subtree[i]);
    if (below == children.end()) continue;
    for (const TeamMember* m : below->second) {
      if (taken.insert(m->id).second) subtree.push_back(m->id);
    }
  }
  std::unordered_map<std::string_view, const TeamMember*> by_id;
  for (const TeamMember& m : all) by_id.emplace(m.id, &m);
  for (const std::string_view id : subtree) {
    const auto found = by_id.find(id);
    if (found != by_id.end() && worker_is_live(*found->second)) {
      throw OrchestrationError::with(ErrorKind::WorkerStillRunning, found->second->role);
    }
  }
  const std::optional<std::string> session =
      team_call([&] { return teams::dismiss_member_locked(team_, member.id); });
  if (session && host_.session_running(*session)) host_.close_session_quietly(*session);
  host_.announce_team_changed();
}

bool OrchestrationService::dismiss_member_of_session(const std::string& session_id) {
  for (const TeamMember& member : load_members()) {
    if (member.session_id != session_id) continue;
    try {
      teams::dismiss_member_locked(team_, member.id);
    } catch (const teams::TeamError& error) {
      if (error.kind() == teams::TeamError::Kind::UnknownMember) return false;
      throw OrchestrationError::from_team_error(error);
    }
    return true;
  }
  return false;
}

}  // namespace vesk::desktop::orchestration
