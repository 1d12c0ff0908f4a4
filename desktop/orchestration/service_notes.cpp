// Team notes and roles, the workers a bot's thread sees, and the bot's isolated task command.
#include <algorithm>
#include <set>

#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/task_command.hpp"
#include "desktop/orchestration/team_calls.hpp"
#include "desktop/orchestration/work_origin.hpp"
#include "desktop/teams/team_notes.hpp"
#include "desktop/teams/team_reads.hpp"
#include "desktop/teams/team_rules.hpp"

namespace vesk::desktop::orchestration {
namespace {

using teams::DispatchState;
using teams::TaskState;

constexpr std::string_view kReplaceOnce = "the text to replace must appear exactly once in the note";

size_t count_occurrences(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

json::Array text_list(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& item : items) out.emplace_back(item);
  return out;
}

}  // namespace

json::Value OrchestrationService::note_read(const std::string& caller, const std::string& worktree,
                                            const std::optional<std::string>& name) {
  auto& database = team_.database();
  if (name) {
    const auto content = team_call([&] { return teams::read_team_note(database, worktree, *name); });
    if (!content) throw OrchestrationError::from_team_error(teams::TeamError::unknown_note(*name));
    const auto linked = team_call([&] { return teams::list_note_members(database, worktree, *name); });
    return json::Object{{"name", *name}, {"content", *content}, {"linkedTo", text_list(linked)}};
  }
  const auto names = team_call([&] { return teams::list_note_names(database, worktree); });
  std::set<std::string> linked;
  for (const TeamMember& member : resolve_member_worktree(caller)) {
    if (member.worktree != worktree) continue;
    for (std::string& note : team_call([&] { return teams::list_member_notes(database, member.id); })) {
      linked.insert(std::move(note));
    }
  }
  return json::Object{{"notes", text_list(names)},
                      {"linkedToYou", text_list({linked.begin(), linked.end()})}};
}

void OrchestrationService::note_write(const std::string& worktree, const std::string& name,
                                      const std::string& content) {
  team_call([&] {
    auto lock = team_.lock_team();
    const std::string trimmed = teams::validate_note(name, content);
    teams::upsert_team_note(team_.database(), worktree, trimmed, content);
  });
  host_.announce_team_changed();
}

void OrchestrationService::note_edit(const std::string& worktree, const std::string& name,
                                     const std::string& old_text, const std::string& new_text) {
  team_call([&] {
    auto lock = team_.lock_team();
    auto content = teams::read_team_note(team_.database(), worktree, name);
    if (!content) throw teams::TeamError::unknown_note(name);
    if (old_text.empty() || count_occurrences(*content, old_text) != 1) {
      throw OrchestrationError::refused(kReplaceOnce);
    }
    content->replace(content->find(old_text), old_text.size(), new_text);
    const std::string trimmed = teams::validate_note(name, *content);
    teams::upsert_team_note(team_.database(), worktree, trimmed, *content);
  });
  host_.announce_team_changed();
}

void OrchestrationService::note_delete(const std::string& caller, const std::string& worktree,
                                       const std::string& name) {
  require_orchestrator(caller);
  const bool deleted = team_call([&] {
    auto lock = team_.lock_team();
    return teams::delete_team_note(team_.database(), worktree, name);
  });
  if (!deleted) throw OrchestrationError::from_team_error(teams::TeamError::unknown_note(name));
  host_.announce_team_changed();
}

void OrchestrationService::note_link(const std::string& caller, const std::string& worktree,
                                     const std::string& name, const std::string& member_name,
                                     bool linked) {
  const std::vector<TeamMember> orchestrators = require_orchestrator(caller);
  if (std::none_of(orchestrators.begin(), orchestrators.end(),
                   [&](const TeamMember& member) { return member.worktree == worktree; })) {
    throw OrchestrationError::of(ErrorKind::NotOrchestrator);
  }
  std::vector<TeamMember> in_worktree;
  for (TeamMember& member : load_members()) {
    if (member.worktree == worktree) in_worktree.push_back(std::move(member));
  }
  const std::string member_id = find_member_under_caller(in_worktree, member_name).id;
  team_call([&] {
    auto lock = team_.lock_team();
    auto& database = team_.database();
    if (!linked) {
      teams::unlink_note_member(database, worktree, name, member_id);
      return;
    }
    const std::vector<TeamMember> all = teams::load_team_members(database);
    const TeamMember& member = teams::require_member(all, member_id);
    if (member.worktree != worktree) {
      throw teams::TeamError::of(teams::TeamError::Kind::DifferentWorktrees);
    }
    if (!teams::read_team_note(database, worktree, name)) throw teams::TeamError::unknown_note(name);
    teams::link_note_member(database, worktree, name, member_id);
  });
  host_.announce_team_changed();
}

std::vector<std::pair<std::string, std::string>> OrchestrationService::role_list(
    const std::string& caller) {
  require_orchestrator(caller);
  return team_call([&] { return teams::list_team_roles(team_.database()); });
}

void OrchestrationService::role_save(const std::string& caller, const std::string& name,
                                     const std::string& prompt) {
  require_orchestrator(caller);
  team_call([&] {
    const std::string role = teams::validate_role(name);
    const std::string text = teams::validate_role_prompt(prompt);
    teams::upsert_team_role(team_.database(), role, text);
  });
}

bool OrchestrationService::role_delete(const std::string& caller, const std::string& name) {
  require_orchestrator(caller);
  return team_call([&] { return teams::delete_team_role(team_.database(), name); });
}

std::vector<WorkerProgress> OrchestrationService::thread_worker_progress(const std::string& origin) {
  if (!parse_work_origin(origin)) {
    throw OrchestrationError::refused("only a bot's thread has workers to show");
  }
  const auto rows = team_call([&] { return teams::load_thread_workers(team_, origin); });
  std::vector<WorkerProgress> out;
  for (const auto& [newest, member] : rows) {
    ProgressState state = ProgressState::Running;
    if (member.task_state == TaskState::Done) {
      state = ProgressState::Done;
    } else if (member.task_state == TaskState::Failed) {
      state = ProgressState::Failed;
    } else if (member.task_state == TaskState::Cancelled) {
      state = ProgressState::Stopped;
    } else if (!member.session_id || !host_.session_running(*member.session_id)) {
      state = ProgressState::Stopped;
    } else {
      const auto status = host_.session_agent_status(*member.session_id);
      if (status == AgentStatus::NeedsYou) {
        state = ProgressState::NeedsYou;
      } else if (status == AgentStatus::Done && newest == teams::MessageKind::NoReport) {
        state = ProgressState::TurnEnded;
      }
    }
    out.push_back(WorkerProgress{member.id, member.role, state});
  }
  return out;
}

TaskCommandResult OrchestrationService::task_command(const std::string& caller,
                                                     const std::string& member_id,
                                                     const std::string& worktree,
                                                     const std::vector<std::string>& argv) {
  const std::optional<std::string> bot = work_origin_of(caller);
  if (!bot) throw OrchestrationError::of(ErrorKind::NotOrchestrator);
  const std::vector<TeamMember> orchestrators = require_orchestrator(caller);
  const std::vector<TeamMember> all = load_members();
  // The found member is copied: it points into the list of members under the caller, which
  // lives only for this line.
  const TeamMember member = find_member_under_caller(members_under(all, orchestrators), member_id);
  if (member.id != member_id) throw OrchestrationError::refused("Use the exact member id.");
  // The member's current assignment, as this conversation gave it.
  const auto notify = team_call([&] { return teams::read_notify_session(team_.database(), member.id); });
  const bool pending = member.task_state == TaskState::Pending;
  const std::string assigned_worktree =
      pending ? member.worktree : member.execution_worktree.value_or(member.worktree);
  const bool waits = std::any_of(member.depends_on.begin(), member.depends_on.end(),
                                 [&](const std::string& id) {
                                   const TeamMember* other = teams::find_member(all, id);
                                   return other == nullptr || other->task_state != TaskState::Done;
                                 });
  const bool current = notify == caller && !waits && assigned_worktree == worktree &&
                       (pending || member.task_state == TaskState::Running) &&
                       !teams::trim_team_text(member.task).empty();
  if (!current) {
    throw OrchestrationError::host(
        "Use a current assignment from this conversation and its exact registered worktree.");
  }
  host_.check_project_access(caller, worktree);
  return host_.run_task_command(caller, worktree, argv);
}

}  // namespace vesk::desktop::orchestration
