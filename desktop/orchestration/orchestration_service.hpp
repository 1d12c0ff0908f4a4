// The orchestration service: the team tools that agents and bots call, carried out over the team
// store and the OrchestrationHost. One per application; it keeps the in-memory state of turn ends
// (needs-you flags, the no-report set, turn starts, question reminders), the question lanes and
// the open waits, none of which survives a restart.
//
// Every operation throws OrchestrationError; team rules reach the caller with their own text.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/value.hpp"
#include "desktop/orchestration/orchestration_clock.hpp"
#include "desktop/orchestration/orchestration_error.hpp"
#include "desktop/orchestration/orchestration_host.hpp"
#include "desktop/teams/team_messages.hpp"
#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::orchestration {

namespace json = core::json;
using teams::TeamMember;

enum class WorktreeChoice { New, Current, Previous };

// One member of a `vesk_member_add` call.
struct MemberPlan {
  std::string role;
  std::string task;
  std::string acceptance;
  std::optional<std::string> key;
  std::vector<std::string> depends_on;
  bool start = false;
  std::optional<HarnessId> agent;
};

struct StartedWorker {
  std::string member_id;
  std::string session_id;
  std::string worktree;
  HarnessId agent = HarnessId::Claude;
};

// The outcome of an immediate start of a new member: none attempted, started, or its failure.
using StartOutcome = std::variant<std::monostate, StartedWorker, std::string>;

struct AddedMember {
  TeamMember member;
  StartOutcome outcome;
};

// Reports taken for one orchestrator, with the text that hands them over.
struct TakenReports {
  std::vector<teams::TeamMessage> rows;
  std::string text;
};

// The answer of a waiting question, or of vesk_member_ask.
struct WaitedAnswer {
  std::optional<std::string> report;
  std::string output;
  bool running = false;
  std::optional<AgentStatus> status;
};

// What vesk_ask without a wait did with one message: sent, or the failure's text.
struct SendOutcome {
  std::string member_id;
  std::optional<std::string> error;
};

enum class ProgressState { Waiting, Running, NeedsYou, TurnEnded, Done, Failed, Stopped };
VESK_JSON_UNIT_ENUM(ProgressState,
    .module("vesk_ide_lib::orchestration::worker_progress")
    .doc(" What a worker shows in the thread that started it.")
    .variants(VESK_UNIT(Waiting).doc(" Its task waits for the tasks it depends on."),
              VESK_UNIT(Running),
              VESK_UNIT(NeedsYou)
                  .doc(" The worker waits for an answer that only a person can give, in its "
                       "terminal."),
              VESK_UNIT(TurnEnded)
                  .doc(" The worker's turn ended and it sent no report. It may still have work, "
                       "so the task is not finished."),
              VESK_UNIT(Done), VESK_UNIT(Failed),
              VESK_UNIT(Stopped).doc(" Cancelled, or its process ended while the task still ran.")))
std::string_view progress_state_text(ProgressState state);

struct WorkerProgress {
  std::string member_id;
  std::string role;
  ProgressState state = ProgressState::Running;
};
VESK_JSON_RECORD(WorkerProgress,
    .module("vesk_ide_lib::orchestration::worker_progress")
    .doc(" One worker of the thread, with the state it shows. Its output and its reports are not "
         "part of it.")
    .fields(VESK_FIELD(member_id), VESK_FIELD(role), VESK_FIELD(state)))

class OrchestrationService {
 public:
  OrchestrationService(teams::TeamService& team, OrchestrationHost& host,
                       OrchestrationClock& clock);

  teams::TeamService& team() { return team_; }
  OrchestrationHost& host() { return host_; }
  OrchestrationClock& clock() { return clock_; }

  // --- Callers and the team view ---
  std::vector<TeamMember> load_members();
  std::vector<TeamMember> resolve_member_worktree(const std::string& caller);
  // Orchestration on, the caller in a team, no started worker, an orchestrator: its
  // orchestrator memberships.
  std::vector<TeamMember> require_orchestrator(const std::string& caller);
  std::string resolve_note_worktree(const std::string& caller,
                                    const std::optional<std::string>& worktree);
  void fill_worker_states(std::vector<TeamMember>& members);
  std::vector<TeamMember> team_read(const std::string& caller);
  bool worker_is_live(const TeamMember& member);

  // --- Members ---
  std::vector<AddedMember> member_add(const std::string& caller, const std::vector<MemberPlan>& plans,
                                      const std::optional<ProjectTarget>& target,
                                      const std::optional<std::string>& parent_id);
  void member_dismiss(const std::string& caller, const std::string& name);
  // Removes the member that holds the closing terminal; false when none does.
  bool dismiss_member_of_session(const std::string& session_id);

  // --- Workers ---
  StartedWorker worker_start(const std::string& caller, const std::string& name, HarnessId agent,
                             WorktreeChoice choice, const std::optional<std::string>& model,
                             std::optional<AgentEffort> effort);
  void worker_stop(const std::string& caller, const std::string& name);
  StartedWorker worker_replace(const std::string& caller, const std::string& name, HarnessId agent,
                               const std::optional<std::string>& model,
                               std::optional<AgentEffort> effort);
  json::Value worker_read(const std::string& caller, const std::string& name);
  std::string worker_land(const std::string& caller, const std::string& name);
  // True when typed into the running worker, false when stored as pending.
  bool assign(const std::string& caller, const std::string& name, const std::string& task,
              const std::optional<std::string>& acceptance);
  StartedWorker launch_worker(const std::string& caller, const TeamMember& member, HarnessId agent,
                              WorktreeChoice choice, const std::optional<std::string>& model,
                              std::optional<AgentEffort> effort, bool replaced);
  void start_released_members();

  // --- Reports, turn ends and checks ---
  // None for a task report; the mark of the question the summary answered instead.
  std::optional<std::string> report(const std::string& caller, bool failed,
                                    const std::string& summary);
  // Turn-end handling of one member; the caller holds the turn-end lock.
  void report_worker_turn_end(const TeamMember& member);
  // The terminal event path: after the pause for a done status, the first running worker of
  // the session gets its turn end handled.
  void handle_session_turn_event(const std::string& session_id);
  json::Value check(const std::string& caller, std::chrono::seconds wait);
  std::optional<TakenReports> take_reports(const std::string& session_key);
  void reports_handed_over(const std::vector<teams::TeamMessage>& rows);
  void put_reports_back(const std::vector<teams::TeamMessage>& rows);

  // --- Questions ---
  void ask_send(const std::string& caller, const std::string& name, const std::string& text);
  WaitedAnswer ask_wait(const std::string& caller, const std::string& name, const std::string& text,
                        std::chrono::seconds wait);
  WaitedAnswer member_ask(const std::string& caller, const std::string& name,
                          const std::string& text, std::chrono::seconds wait);

  // --- Notes and roles ---
  json::Value note_read(const std::string& caller, const std::string& worktree,
                        const std::optional<std::string>& name);
  void note_write(const std::string& worktree, const std::string& name, const std::string& content);
  void note_edit(const std::string& worktree, const std::string& name, const std::string& old_text,
                 const std::string& new_text);
  void note_delete(const std::string& caller, const std::string& worktree, const std::string& name);
  void note_link(const std::string& caller, const std::string& worktree, const std::string& name,
                 const std::string& member, bool linked);
  std::vector<std::pair<std::string, std::string>> role_list(const std::string& caller);
  void role_save(const std::string& caller, const std::string& name, const std::string& prompt);
  bool role_delete(const std::string& caller, const std::string& name);

  // --- Bots' views and the task command ---
  std::vector<WorkerProgress> thread_worker_progress(const std::string& origin);
  TaskCommandResult task_command(const std::string& caller, const std::string& member_id,
                                 const std::string& worktree, const std::vector<std::string>& argv);

  // The member, by id or role, among `candidates` (NoSuchMember, AmbiguousMember).
  static const TeamMember& find_member_under_caller(const std::vector<TeamMember>& candidates,
                                                    const std::string& name);
  // The members directly under any of `orchestrators`.
  static std::vector<TeamMember> members_under(const std::vector<TeamMember>& all,
                                               const std::vector<TeamMember>& orchestrators);

  // The pause of a done status before its turn end is handled, and the wait for a ready worker.
  std::chrono::milliseconds turn_end_pause{3000};
  std::chrono::milliseconds ready_wait{30000};

 private:
  // The member under the caller whom a question goes to, with its session; checks a bot
  // caller's access to its worktree and host.
  TeamMember asked_member(const std::string& caller, const std::string& name);
  struct TurnStart {
    std::string worktree;
    std::optional<std::string> state;
    int64_t started_at = 0;
    bool shared = false;
  };
  enum class Reminder { Reminded, WorkingAgain, Closed };
  enum class WaitFor { Report, QueryAnswer };

  void require_enabled();
  void check_task_can_start(const TeamMember& member, const std::vector<TeamMember>& all);
  void check_worker_launch(const std::string& caller, const std::string& worktree, HarnessId agent,
                           const std::optional<std::string>& model);
  std::vector<std::pair<std::string, std::string>> load_linked_notes(const TeamMember& member);
  std::vector<WaitResult> collect_wait_results(const std::vector<std::string>& depends_on);
  std::optional<std::string> role_prompt(const std::string& role);
  TurnStart read_turn_baseline(const TeamMember& member, const std::string& worktree);
  void record_turn_start(const TeamMember& member, const std::string& worktree);
  std::optional<std::string> read_turn_changes_for_report(const std::string& member_id);
  void keep_turn_changes(const std::string& message_id, const std::optional<std::string>& changes);
  void clear_turn_end_state(const std::string& member_id);
  std::string post_worker_report(const TeamMember& member, teams::MessageKind kind,
                                 const std::string& text);
  void notify_orchestrator(const std::string& member_id);
  std::string failed_task_advice(const TeamMember& member);
  void end_questions_without_answer(const std::vector<teams::TeamQuery>& questions,
                                    const std::string& reason);
  void answer_question_by_report(const std::string& reporter_id, const teams::TeamQuery& query,
                                 const std::string& summary);
  void end_unsent_question(const std::string& question_id);
  void deliver_pending_reports(const std::vector<teams::TeamMessage>& rows);
  bool report_is_current(const std::string& message_id);
  void wait_until_worker_ready(const std::string& session_id);
  void add_open_wait(const std::string& asker, const std::string& target);
  void remove_open_wait(const std::string& asker, const std::string& target);
  std::shared_ptr<std::mutex> question_lane(const std::string& target);
  // Takes the lane, waits for a ready target, writes, types and waits for the answer.
  std::optional<std::string> deliver_question(const TeamMember& target,
                                              std::chrono::milliseconds deadline,
                                              const std::function<void()>& write,
                                              const std::string& typed, WaitFor wait_for,
                                              const std::string& query_id);
  WaitedAnswer finish_waited(const TeamMember& target, std::optional<std::string> report);

  teams::TeamService& team_;
  OrchestrationHost& host_;
  OrchestrationClock& clock_;

  std::mutex turn_end_mutex_;
  std::mutex needs_you_mutex_;
  std::map<std::string, bool> needs_you_;
  std::mutex no_report_mutex_;
  std::set<std::string> no_report_;
  std::mutex turn_start_mutex_;
  std::map<std::string, TurnStart> turn_starts_;
  std::mutex reminder_mutex_;
  std::map<std::string, Reminder> reminders_;
  std::mutex lanes_mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> lanes_;
  std::mutex open_waits_mutex_;
  std::vector<std::pair<std::string, std::string>> open_waits_;
};

// The member answer form of the team tools.
json::Value member_answer_json(const TeamMember& member);
json::Value added_member_json(const AddedMember& added);
json::Value started_worker_json(const StartedWorker& started);
std::string_view effort_text(AgentEffort effort);

}  // namespace vesk::desktop::orchestration
