// The desktop program's OrchestrationHost: settings from the config store, terminals from the
// terminal manager, worker worktrees from the workspace (announced with `worktree-created`),
// landing and turn changes through git, typing through the agent wake, bots through BotAccess,
// and the one-task workers' map and registry.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/git/child_process.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/orchestration/agent_wake.hpp"
#include "desktop/orchestration/bot_access.hpp"
#include "desktop/orchestration/orchestration_host.hpp"

namespace vesk::desktop::orchestration {

class OrchestrationService;

class AppOrchestrationHost : public OrchestrationHost {
 public:
  // `announce` sends `team-changed`; `run_later` runs work on the orchestration's pool.
  AppOrchestrationHost(ipc::AppHandle& app, const std::filesystem::path& home,
                       std::shared_ptr<BotAccess> bots, std::function<void()> announce,
                       std::function<void(std::function<void()>)> run_later);
  // Ends the start sweep's reapers (end_start_sweep).
  ~AppOrchestrationHost() override;

  // Set once at start-up, after the service and the wake exist.
  void attach(std::weak_ptr<OrchestrationService> service, std::shared_ptr<AgentWake> wake);

  OrchestrationFlags orchestration_enabled() override;
  std::string create_worker_worktree(const std::string& team_worktree,
                                     const std::string& name) override;
  std::string agent_launch_command(const std::string& worktree, HarnessId harness,
                                   bool skip_permission_prompts,
                                   std::optional<AgentEffort> effort) override;
  void check_project_access(const std::string& caller, const std::string& worktree) override;
  std::optional<std::string> resolve_work_target(const std::string& caller,
                                                 const std::optional<ProjectTarget>& target) override;
  HostGrant check_host_grant(const std::string& caller, const std::optional<std::string>& member_id,
                             const std::string& worktree, bool consume) override;
  void check_session_host_access(const std::string& caller, const std::string& worktree,
                                 const std::string& session_id, bool new_task,
                                 bool task_running) override;
  TaskCommandResult run_task_command(const std::string& caller, const std::string& worktree,
                                     const std::vector<std::string>& argv) override;
  void worker_reported(const std::string& session_id) override;
  bool agent_hooks_on(const std::string& worktree, HarnessId harness) override;
  PromptArgument write_worker_prompt(const std::string& worktree, const std::string& prompt) override;
  void type_into_session(const std::string& session_id, const std::string& text) override;
  std::string land_worktree(const std::string& worker_worktree,
                            const std::string& team_worktree) override;
  std::string open_worker_terminal(const std::string& member_id, const std::string& worktree,
                                   const std::string& launch_line) override;
  std::string open_one_task_worker(const std::string& caller, const std::string& member_id,
                                   const std::string& worktree,
                                   const std::string& launch_line) override;
  bool session_running(const std::string& session_id) override;
  std::optional<AgentStatus> session_agent_status(const std::string& session_id) override;
  teams::WorkerSessionState worker_session_state(const std::string& session_id,
                                                 const std::string& worktree) override;
  std::string read_worktree_state(const std::string& worktree) override;
  std::string turn_changes_since(const std::string& worktree, const std::string& state,
                                 const TurnWindow& window) override;
  std::string read_screen(const std::string& session_id) override;
  void close_session_quietly(const std::string& session_id) override;
  void close_session(const std::string& session_id) override;
  void wake_notify_target(const std::string& target) override;
  void announce_team_changed() override;
  void confirm_opencode_prompt(const std::string& session_id, const std::string& expected,
                               bool instruction_form) override;
  void start_prompt_submit_watcher(const std::string& session_id, const std::string& prompt,
                                   uint8_t count) override;
  bool session_ready(const std::string& session_id) override;
  bool agent_in_foreground(const std::string& session_id) override;
  void paste_into_session(const std::string& session_id, const std::string& text) override;

  // The one-task host reaper: closes the session, forgets its record and, with `update`, lets
  // the orchestration see the worker as ended. Never throws.
  void reap_one_task_worker(const std::string& session_id, bool update);
  // Closes the session the manager runs, or else ends what an earlier run left of it: its daemon
  // session and its record. Throws the failure's text.
  void close_session_everywhere(const std::string& session_id);
  // At start: every recorded one-task worker is reaped, and the orchestration sees it ended. A
  // worker in an SSH worktree is reaped on a thread of its own ("one-task-reaper"), the others
  // before this returns.
  void reap_one_task_workers_at_start();
  // Waits for the start sweep's reapers to end.
  void join_start_sweep();
  // For the quit, which must not wait on a host that does not answer: the host commands the
  // start sweep's reapers run are ended with their process groups (the reapers then fail, and
  // the records stay for the next start), and the reapers are joined. Before the exit sweep,
  // and when the host goes.
  void end_start_sweep();
  // At exit: the recorded one-task workers the terminals still know are closed.
  void reap_one_task_workers_at_exit();

 private:
  std::filesystem::path bots_root() const;
  // Whether the session's stored record is in an SSH worktree.
  bool recorded_in_ssh_worktree(const std::string& session_id);

  ipc::AppHandle& app_;
  std::filesystem::path home_;
  std::shared_ptr<BotAccess> bots_;
  std::function<void()> announce_;
  std::function<void(std::function<void()>)> run_later_;
  std::weak_ptr<OrchestrationService> service_;
  std::shared_ptr<AgentWake> wake_;
  std::mutex one_task_mutex_;
  std::map<std::string, std::string> one_task_;
  std::mutex sweep_mutex_;
  std::vector<std::thread> sweep_threads_;
  // The children the start sweep's reapers run.
  const std::shared_ptr<core::git::ChildSet> sweep_children_ =
      std::make_shared<core::git::ChildSet>();
};

}  // namespace vesk::desktop::orchestration
