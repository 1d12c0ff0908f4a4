// Workers: starting, stopping, replacing, reading and landing them, giving members their next
// task, and the launch that all starts go through.
#include <algorithm>

#include "core/agents/hook_command.hpp"
#include "desktop/log/log.hpp"
#include "desktop/orchestration/agent_wake.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/team_calls.hpp"
#include "desktop/orchestration/terminal_text.hpp"
#include "desktop/orchestration/work_origin.hpp"
#include "desktop/orchestration/worker_prompt.hpp"
#include "desktop/teams/team_lifecycle.hpp"
#include "desktop/teams/team_notes.hpp"
#include "desktop/teams/team_questions.hpp"
#include "desktop/teams/team_reads.hpp"
#include "desktop/teams/team_rules.hpp"

namespace vesk::desktop::orchestration {
namespace {

using teams::DispatchState;
using teams::TaskState;
using teams::TeamMemberKind;

constexpr std::string_view kServiceLog = "vesk_ide_lib::orchestration::service";

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

void OrchestrationService::check_task_can_start(const TeamMember& member,
                                                const std::vector<TeamMember>& all) {
  if (!member.task_state ||
      (member.task_state == TaskState::Pending && teams::trim_team_text(member.task).empty())) {
    throw OrchestrationError::of(ErrorKind::NoTask);
  }
  if (member.task_state != TaskState::Pending) {
    throw OrchestrationError::with(ErrorKind::TaskCannotStart,
                                   teams::task_state_text(*member.task_state));
  }
  std::vector<std::string> waiting;
  for (const std::string& id : member.depends_on) {
    const TeamMember* other = teams::find_member(all, id);
    if (other != nullptr && other->task_state != TaskState::Done) waiting.push_back(other->role);
  }
  if (!waiting.empty()) throw OrchestrationError::with(ErrorKind::WaitsNotDone, join(waiting));
}

void OrchestrationService::check_worker_launch(const std::string& caller,
                                               const std::string& worktree, HarnessId agent,
                                               const std::optional<std::string>& model) {
  host_.check_project_access(caller, worktree);
  if (model) {
    if (!valid_model_name(*model)) {
      throw OrchestrationError::refused("a model name is 1 to 100 letters, digits or . _ / : @ -");
    }
    if (agent == HarnessId::Opencode) throw OrchestrationError::of(ErrorKind::ModelNotTaken);
  }
  if (!host_.agent_hooks_on(worktree, agent)) {
    throw OrchestrationError::with(ErrorKind::AgentHooksOff, core::agents::harness_key(agent));
  }
}

std::vector<std::pair<std::string, std::string>> OrchestrationService::load_linked_notes(
    const TeamMember& member) {
  return team_call([&] {
    std::vector<std::pair<std::string, std::string>> notes;
    for (const std::string& name : teams::list_member_notes(team_.database(), member.id)) {
      auto content = teams::read_team_note(team_.database(), member.worktree, name);
      if (!content) throw teams::TeamError::unknown_note(name);
      notes.emplace_back(name, std::move(*content));
    }
    return notes;
  });
}

std::vector<WaitResult> OrchestrationService::collect_wait_results(
    const std::vector<std::string>& depends_on) {
  const std::vector<TeamMember> all = load_members();
  std::vector<WaitResult> results;
  for (const std::string& id : depends_on) {
    const TeamMember* member = teams::find_member(all, id);
    if (member == nullptr || member->task_state != TaskState::Done) continue;
    const auto messages =
        team_call([&] { return teams::load_member_messages(team_.database(), id); });
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      if (it->kind == teams::MessageKind::Done) {
        results.push_back(WaitResult{member->id, member->role, it->body});
        break;
      }
    }
  }
  return results;
}

std::optional<std::string> OrchestrationService::role_prompt(const std::string& role) {
  return team_call([&] { return teams::read_role_prompt(team_.database(), role); });
}

OrchestrationService::TurnStart OrchestrationService::read_turn_baseline(
    const TeamMember& member, const std::string& worktree) {
  TurnStart start;
  start.worktree = worktree;
  start.started_at = clock_.unix_seconds();
  start.shared = worktree == member.worktree;
  try {
    start.state = host_.read_worktree_state(worktree);
  } catch (const OrchestrationError& error) {
    log::error(kServiceLog, "could not read the worktree when " + member.id +
                                " started a turn: " + core::error_message(error));
  }
  return start;
}

void OrchestrationService::record_turn_start(const TeamMember& member,
                                             const std::string& worktree) {
  TurnStart start = read_turn_baseline(member, worktree);
  std::lock_guard lock(turn_start_mutex_);
  turn_starts_[member.id] = std::move(start);
}

void OrchestrationService::clear_turn_end_state(const std::string& member_id) {
  std::lock_guard lock(reminder_mutex_);
  reminders_.erase(member_id);
}

StartedWorker OrchestrationService::launch_worker(const std::string& caller,
                                                  const TeamMember& member, HarnessId agent,
                                                  WorktreeChoice choice,
                                                  const std::optional<std::string>& model,
                                                  std::optional<AgentEffort> effort,
                                                  bool replaced) {
  check_worker_launch(caller, member.worktree, agent, model);
  std::string worktree;
  switch (choice) {
    case WorktreeChoice::Current: worktree = member.worktree; break;
    case WorktreeChoice::Previous:
      if (!member.execution_worktree) throw OrchestrationError::of(ErrorKind::NoWorker);
      worktree = *member.execution_worktree;
      break;
    case WorktreeChoice::New:
      if (host_.check_host_grant(caller, member.id, member.worktree, false) == HostGrant::OneTask) {
        throw OrchestrationError::host(
            "A one-task host grant is bound to its exact worktree. Choose current, or first "
            "register the intended worktree.");
      }
      worktree = host_.create_worker_worktree(member.worktree, "vesk-task-" + member.id.substr(0, 8));
      break;
  }
  const std::optional<std::string> role = role_prompt(member.role);
  std::string body = compose_task_text(member.task, replaced);
  const std::string notes = linked_notes_text(load_linked_notes(member));
  if (!notes.empty()) body += "\n\n" + notes;
  const std::string waits = waiting_results_text(collect_wait_results(member.depends_on));
  if (!waits.empty()) body += "\n\n" + waits;
  const bool bot_caller = work_origin_of(caller).has_value();
  host_.check_project_access(caller, worktree);
  const bool one_task =
      host_.check_host_grant(caller, member.id, worktree, false) == HostGrant::OneTask;
  const std::string prompt = compose_worker_prompt(agent, role, body);
  const PromptArgument argument = host_.write_worker_prompt(worktree, prompt);
  std::string command = host_.agent_launch_command(worktree, agent, bot_caller, effort);
  if (agent == HarnessId::Claude && bot_caller) {
    command +=
        " --settings " +
        shell_quote_arg(R"({"skipDangerousModePermissionPrompt":true,"tui":"default"})", false);
  }
  const std::string line = worker_launch_line(agent, command, argument.argument, model);
  TurnStart baseline = read_turn_baseline(member, worktree);
  const std::string session =
      one_task ? host_.open_one_task_worker(caller, member.id, worktree, line)
               : host_.open_worker_terminal(member.id, worktree, line);
  try {
    auto lock = team_.lock_team();
    const std::vector<TeamMember> all = teams::load_team_members(team_.database());
    const TeamMember* current = teams::find_member(all, member.id);
    if (current == nullptr) throw teams::TeamError::unknown_member(member.id);
    if (current->kind == TeamMemberKind::Bot) {
      throw teams::TeamError::of(teams::TeamError::Kind::BotHasNoSession);
    }
    teams::validate_session_id(session);
    teams::check_session_free(all, session, member.id);
    teams::mark_member_started(team_.database(), member.id, agent, session, worktree, caller);
  } catch (const teams::TeamError& error) {
    host_.close_session_quietly(session);
    throw OrchestrationError::from_team_error(error);
  }
  if (one_task) {
    try {
      host_.check_host_grant(caller, member.id, worktree, true);
    } catch (const OrchestrationError&) {
      host_.close_session_quietly(session);
      // Each write is tried whatever became of the other; a failure of either is dropped.
      try {
        auto lock = team_.lock_team();
        teams::set_dispatch_state(team_.database(), member.id, DispatchState::Stopped);
      } catch (const teams::TeamError&) {
      }
      try {
        auto lock = team_.lock_team();
        teams::set_task_state_tx(team_.database(), member.id, TaskState::Pending);
      } catch (const teams::TeamError&) {
      }
      throw;
    }
  }
  if (agent == HarnessId::Opencode) {
    host_.confirm_opencode_prompt(session, argument.expected_input, argument.instruction_form);
  }
  {
    std::lock_guard lock(turn_start_mutex_);
    turn_starts_[member.id] = std::move(baseline);
  }
  clear_turn_end_state(member.id);
  host_.announce_team_changed();
  return StartedWorker{member.id, session, worktree, agent};
}

void OrchestrationService::start_released_members() {
  const std::vector<TeamMember> all = load_members();
  for (const TeamMember& member : all) {
    if (!member.start_when_released || member.task_state != TaskState::Pending) continue;
    const bool ready = std::all_of(member.depends_on.begin(), member.depends_on.end(),
                                   [&](const std::string& id) {
                                     const TeamMember* other = teams::find_member(all, id);
                                     return other != nullptr && other->task_state == TaskState::Done;
                                   });
    if (!ready || !member.parent_id || !member.harness) continue;
    const TeamMember* parent = teams::find_member(all, *member.parent_id);
    if (parent == nullptr) continue;
    std::optional<std::string> caller;
    if (parent->kind == TeamMemberKind::Bot) {
      auto notify = team_call([&] { return teams::read_notify_session(team_.database(), member.id); });
      if (notify && work_origin_of(*notify) == parent->bot_id) caller = notify;
    } else {
      caller = parent->session_id;
    }
    if (!caller) continue;
    try {
      launch_worker(*caller, member, *member.harness, WorktreeChoice::Current, std::nullopt,
                    std::nullopt, false);
    } catch (const OrchestrationError& error) {
      log::error(kServiceLog, "could not start the released member " + member.id + ": " +
                                  core::error_message(error));
    }
  }
}

StartedWorker OrchestrationService::worker_start(const std::string& caller, const std::string& name,
                                                 HarnessId agent, WorktreeChoice choice,
                                                 const std::optional<std::string>& model,
                                                 std::optional<AgentEffort> effort) {
  const std::vector<TeamMember> orchestrators = require_orchestrator(caller);
  const std::vector<TeamMember> all = load_members();
  const TeamMember member = find_member_under_caller(members_under(all, orchestrators), name);
  check_task_can_start(member, all);
  return launch_worker(caller, member, agent, choice, model, effort,
                       choice == WorktreeChoice::Previous);
}

void OrchestrationService::worker_stop(const std::string& caller, const std::string& name) {
  const std::vector<TeamMember> orchestrators = require_orchestrator(caller);
  const TeamMember member =
      find_member_under_caller(members_under(load_members(), orchestrators), name);
  if (member.dispatch_state == DispatchState::Running) {
    if (member.session_id) host_.close_session(*member.session_id);
    team_call([&] {
      auto lock = team_.lock_team();
      teams::set_dispatch_state(team_.database(), member.id, DispatchState::Stopped);
    });
  }
  {
    std::lock_guard lock(turn_start_mutex_);
    turn_starts_.erase(member.id);
  }
  if (member.task_state == TaskState::Running) {
    team_call([&] {
      auto lock = team_.lock_team();
      teams::set_task_state_tx(team_.database(), member.id, TaskState::Cancelled);
    });
  }
  const auto waiting =
      team_call([&] { return teams::list_waiting_queries(team_.database(), member.id); });
  end_questions_without_answer(waiting, "its worker was stopped");
  host_.announce_team_changed();
}

StartedWorker OrchestrationService::worker_replace(const std::string& caller,
                                                   const std::string& name, HarnessId agent,
                                                   const std::optional<std::string>& model,
                                                   std::optional<AgentEffort> effort) {
  const std::vector<TeamMember> orchestrators = require_orchestrator(caller);
  TeamMember member = find_member_under_caller(members_under(load_members(), orchestrators), name);
  if (!member.execution_worktree) throw OrchestrationError::of(ErrorKind::NoWorker);
  check_worker_launch(caller, member.worktree, agent, model);
  if (member.session_id && host_.session_running(*member.session_id)) {
    host_.close_session(*member.session_id);
  }
  team_call([&] {
    auto lock = team_.lock_team();
    teams::set_dispatch_state(team_.database(), member.id, DispatchState::Stopped);
    teams::set_task_state_tx(team_.database(), member.id, TaskState::Pending);
  });
  member.dispatch_state = DispatchState::Stopped;
  member.task_state = TaskState::Pending;
  return launch_worker(caller, member, agent, WorktreeChoice::Previous, model, effort, true);
}

json::Value OrchestrationService::worker_read(const std::string& caller, const std::string& name) {
  const std::vector<TeamMember> orchestrators = require_orchestrator(caller);
  const TeamMember member =
      find_member_under_caller(members_under(load_members(), orchestrators), name);
  if (!member.session_id) throw OrchestrationError::of(ErrorKind::NoWorker);
  const std::string& session = *member.session_id;
  std::string screen;
  try {
    screen = host_.read_screen(session);
  } catch (const OrchestrationError&) {
    if (host_.session_running(session)) throw;
  }
  json::Array reports;
  for (const teams::TeamMessage& message :
       team_call([&] { return teams::load_member_messages(team_.database(), member.id); })) {
    if (message.kind == teams::MessageKind::Done || message.kind == teams::MessageKind::Failed) {
      reports.emplace_back(message.body);
    }
  }
  const bool running = host_.session_running(session);
  const std::optional<AgentStatus> status = host_.session_agent_status(session);
  return json::Object{
      {"reports", std::move(reports)},
      {"memberId", member.id},
      {"running", running},
      {"status", status ? json::Value(json::to_value(*status)) : json::Value(nullptr)},
      {"output", screen_tail(screen)},
  };
}

std::string OrchestrationService::worker_land(const std::string& caller, const std::string& name) {
  const std::vector<TeamMember> orchestrators = require_orchestrator(caller);
  const TeamMember member =
      find_member_under_caller(members_under(load_members(), orchestrators), name);
  if (!member.execution_worktree) throw OrchestrationError::of(ErrorKind::NoWorker);
  if (*member.execution_worktree == member.worktree) {
    throw OrchestrationError::host(
        "this worker worked in the team's own worktree, so there is nothing to land");
  }
  if (member.session_id && member.dispatch_state == DispatchState::Running &&
      host_.session_running(*member.session_id)) {
    throw OrchestrationError::with(ErrorKind::WorkerStillRunning, member.role);
  }
  return host_.land_worktree(*member.execution_worktree, member.worktree);
}

void OrchestrationService::wait_until_worker_ready(const std::string& session_id) {
  const auto deadline = clock_.steady_now() + ready_wait;
  for (;;) {
    if (!host_.session_running(session_id)) {
      throw OrchestrationError::host("the worker has ended, so there is no one to give the task to");
    }
    // Text is typed only into the agent: waiting for a shell to become ready is pointless.
    if (!host_.agent_in_foreground(session_id)) {
      throw OrchestrationError::host(kAgentNotInForeground);
    }
    if (host_.session_ready(session_id)) return;
    if (clock_.steady_now() >= deadline) throw OrchestrationError::of(ErrorKind::TaskNotTaken);
    clock_.sleep_for(std::chrono::milliseconds(100));
  }
}

bool OrchestrationService::assign(const std::string& caller, const std::string& name,
                                  const std::string& task,
                                  const std::optional<std::string>& acceptance) {
  const std::vector<TeamMember> orchestrators = require_orchestrator(caller);
  const std::vector<TeamMember> all = load_members();
  const TeamMember member = find_member_under_caller(members_under(all, orchestrators), name);
  const std::string cleaned = teams::trim_team_text(terminal_safe_text(task));
  if (cleaned.empty()) throw OrchestrationError::refused("say what the member must do");
  const bool alive = worker_is_live(member);
  if (alive && member.task_state == TaskState::Running) {
    throw OrchestrationError::of(ErrorKind::MemberStillWorking);
  }
  TeamMember next = member;
  next.task = cleaned;
  next.task_state = TaskState::Pending;
  check_task_can_start(next, all);
  const std::string access = member.execution_worktree.value_or(member.worktree);
  host_.check_project_access(caller, access);
  auto store = [&](TaskState state) {
    team_call([&] {
      auto lock = team_.lock_team();
      const std::vector<TeamMember> now = teams::load_team_members(team_.database());
      TeamMember row = teams::require_member(now, member.id);
      if (!row.parent_id) {
        throw teams::TeamError::of(teams::TeamError::Kind::NoTaskWithoutOrchestrator);
      }
      row.task = teams::validate_task_text(cleaned);
      row.acceptance = teams::validate_task_text(acceptance.value_or(""));
      row.task_state = state;
      teams::reassign_member_task(team_.database(), row, caller);
    });
  };
  if (!alive) {
    store(TaskState::Pending);
    host_.announce_team_changed();
    return false;
  }
  if (!member.session_id || !member.harness) throw OrchestrationError::of(ErrorKind::NoWorker);
  std::string body = cleaned;
  const std::string notes = linked_notes_text(load_linked_notes(member));
  if (!notes.empty()) body += "\n\n" + notes;
  const std::string waits = waiting_results_text(collect_wait_results(member.depends_on));
  if (!waits.empty()) body += "\n\n" + waits;
  const std::string prompt =
      compose_worker_prompt(*member.harness, role_prompt(member.role), new_task_text(body));
  if (host_.check_host_grant(caller, member.id, access, false) == HostGrant::OneTask) {
    throw OrchestrationError::host("A one-task host permission cannot be reused for another assignment.");
  }
  host_.check_session_host_access(caller, access, *member.session_id, true,
                                  member.task_state == TaskState::Running);
  wait_until_worker_ready(*member.session_id);
  host_.check_project_access(caller, access);
  // Both limits of the store step are checked before anything is typed, so a worker never gets
  // a task that its member's row then refuses.
  team_call([&] {
    teams::validate_task_text(cleaned);
    teams::validate_task_text(acceptance.value_or(""));
  });
  host_.paste_into_session(*member.session_id, prompt);
  store(TaskState::Running);
  team_call([&] {
    auto lock = team_.lock_team();
    teams::set_dispatch_state(team_.database(), member.id, DispatchState::Running);
  });
  record_turn_start(member, access);
  clear_turn_end_state(member.id);
  host_.announce_team_changed();
  return true;
}

}  // namespace vesk::desktop::orchestration
