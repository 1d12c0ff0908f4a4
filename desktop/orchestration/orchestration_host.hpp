// What the orchestration asks of the rest of the desktop program: settings, terminals,
// worktrees, landing, bot access and the team-changed event. The application implements it once;
// a refusal or failure is thrown as OrchestrationError kind Host with the operation's own text,
// which the orchestration answers unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/agent_forms/small_forms.hpp"
#include "core/agents/agent_status.hpp"
#include "core/agents/harness.hpp"
#include "desktop/orchestration/worker_prompt.hpp"
#include "desktop/teams/bot_work.hpp"
#include "desktop/teams/project_target.hpp"

namespace vesk::desktop::orchestration {

using core::agents::AgentStatus;

using core::agent_forms::AgentEffort;

struct OrchestrationFlags {
  bool enabled = false;
  bool release_finished_workers = false;
};

using teams::ProjectTarget;

// Whether a bot's worker must run as a one-task host worker.
enum class HostGrant { NotNeeded, OneTask };

// The window of one agent turn for its changes.
struct TurnWindow {
  int64_t start = 0;
  int64_t end = 0;
  bool shared = false;
};

// The outcome of an isolated task command.
struct TaskCommandResult {
  int32_t exit_code = 0;
  std::string stdout_text;
  std::string stderr_text;
};

class OrchestrationHost {
 public:
  virtual ~OrchestrationHost() = default;

  // The `orchestration` settings, read anew each time.
  virtual OrchestrationFlags orchestration_enabled() = 0;
  // A new worktree named `name` from the team worktree's repository; its path.
  virtual std::string create_worker_worktree(const std::string& team_worktree,
                                             const std::string& name) = 0;
  // The agent's program and flags for the worktree.
  virtual std::string agent_launch_command(const std::string& worktree, HarnessId harness,
                                           bool skip_permission_prompts,
                                           std::optional<AgentEffort> effort) = 0;
  virtual void check_project_access(const std::string& caller, const std::string& worktree) = 0;
  // None, or the worktree a bot's target (or default project) names.
  virtual std::optional<std::string> resolve_work_target(
      const std::string& caller, const std::optional<ProjectTarget>& target) = 0;
  virtual HostGrant check_host_grant(const std::string& caller,
                                     const std::optional<std::string>& member_id,
                                     const std::string& worktree, bool consume) = 0;
  virtual void check_session_host_access(const std::string& caller, const std::string& worktree,
                                         const std::string& session_id, bool new_task,
                                         bool task_running) = 0;
  virtual TaskCommandResult run_task_command(const std::string& caller, const std::string& worktree,
                                             const std::vector<std::string>& argv) = 0;
  // After a report of the session was stored.
  virtual void worker_reported(const std::string& session_id) = 0;
  virtual bool agent_hooks_on(const std::string& worktree, HarnessId harness) = 0;
  // Writes the prompt where the worker's terminal can read it; how the launch line carries it.
  virtual PromptArgument write_worker_prompt(const std::string& worktree,
                                             const std::string& prompt) = 0;
  // The text as is, then a carriage return.
  virtual void type_into_session(const std::string& session_id, const std::string& text) = 0;
  // "merged <branch>".
  virtual std::string land_worktree(const std::string& worker_worktree,
                                    const std::string& team_worktree) = 0;
  // A new session id for the member's terminal, running the launch line.
  virtual std::string open_worker_terminal(const std::string& member_id,
                                           const std::string& worktree,
                                           const std::string& launch_line) = 0;
  virtual std::string open_one_task_worker(const std::string& caller, const std::string& member_id,
                                           const std::string& worktree,
                                           const std::string& launch_line) = 0;
  virtual bool session_running(const std::string& session_id) = 0;
  virtual std::optional<AgentStatus> session_agent_status(const std::string& session_id) = 0;
  // Where the session of a worker in `worktree` stands: running with its agent status, a
  // restorable session of an SSH worktree that does not run, not running, or missing (no such
  // session, or one of another worktree). Without terminal records of its own, a host answers
  // from `session_running` and `session_agent_status`.
  virtual teams::WorkerSessionState worker_session_state(const std::string& session_id,
                                                         const std::string& worktree) {
    (void)worktree;
    if (!session_running(session_id)) return {teams::WorkerSessionState::Kind::NotRunning, {}};
    return {teams::WorkerSessionState::Kind::Running, session_agent_status(session_id)};
  }
  // The worktree's state at a turn's start, as an opaque text for turn_changes_since.
  virtual std::string read_worktree_state(const std::string& worktree) = 0;
  // The JSON text of the files the turn changed.
  virtual std::string turn_changes_since(const std::string& worktree, const std::string& state,
                                         const TurnWindow& window) = 0;
  // The screen without terminal controls.
  virtual std::string read_screen(const std::string& session_id) = 0;
  // Never fails: a failure is logged.
  virtual void close_session_quietly(const std::string& session_id) = 0;
  virtual void close_session(const std::string& session_id) = 0;
  // Wakes the orchestrator (a terminal session or a bot work origin) that reports wait for.
  virtual void wake_notify_target(const std::string& target) = 0;
  virtual void announce_team_changed() = 0;
  virtual void confirm_opencode_prompt(const std::string& session_id, const std::string& expected,
                                       bool instruction_form) = 0;
  // Starts the watcher that presses Enter once the session's screen shows the typed prompt more
  // than `count` times, and returns at once.
  virtual void start_prompt_submit_watcher(const std::string& session_id, const std::string& prompt,
                                           uint8_t count) = 0;
  // Runs, holds no draft of the person, and its agent is done or idle.
  virtual bool session_ready(const std::string& session_id) = 0;
  // Whether the leader of the session's foreground process group is the session's own agent
  // (not its shell, nor another program): only then is text typed into it. A terminal on an SSH
  // host counts as its agent's while it runs.
  virtual bool agent_in_foreground(const std::string& session_id) = 0;
  // The bracketed paste of the text, then a carriage return.
  virtual void paste_into_session(const std::string& session_id, const std::string& text) = 0;
};

}  // namespace vesk::desktop::orchestration
