// Test doubles of the orchestration's two seams: a host whose terminals are records the test
// drives (running, agent status, readiness, screen, what was typed) while worktrees and landing
// use real git, and a clock that moves only when something sleeps, so waits end without delay.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/agents/land_worker.hpp"
#include "desktop/orchestration/orchestration_clock.hpp"
#include "desktop/orchestration/orchestration_error.hpp"
#include "desktop/orchestration/orchestration_host.hpp"
#include "testing/git_repo.hpp"

namespace vesk::desktop::orchestration::testing {

class SteppedClock : public OrchestrationClock {
 public:
  int64_t unix_seconds() override { return 1'700'000'000 + now_.load() / 1000; }
  Duration steady_now() override { return Duration(now_.load()); }
  void sleep_for(Duration duration) override {
    now_ += duration.count();
    if (on_sleep) on_sleep();
  }
  // Runs after every sleep: lets a test change the world while a tool waits.
  std::function<void()> on_sleep;

 private:
  std::atomic<int64_t> now_{0};
};

struct FakeSession {
  std::string member_id;
  std::string worktree;
  std::string launch_line;
  bool running = true;
  std::optional<AgentStatus> status = AgentStatus::Working;
  bool draft = false;
  // Whether the agent holds the terminal's foreground; false: it left to its shell.
  bool agent_in_foreground = true;
  std::string screen;
  std::vector<std::string> pasted;
  std::vector<std::string> typed;
  bool closed = false;
};

class FakeHost : public OrchestrationHost {
 public:
  OrchestrationFlags flags{true, false};
  std::set<HarnessId> hooks_off;
  std::map<std::string, FakeSession> sessions;
  std::vector<std::string> woken;
  std::vector<std::string> reported;
  int team_changes = 0;
  int next_session = 1;
  // Runs after each paste, with the session and the text: the "agent" reacting.
  std::function<void(const std::string&, const std::string&)> on_paste;
  bool fail_paste = false;

  FakeSession& session(const std::string& id) { return sessions.at(id); }
  // The session a member's worker runs in.
  std::string session_of(const std::string& member_id) const {
    for (const auto& [id, s] : sessions) {
      if (s.member_id == member_id && !s.closed) return id;
    }
    return {};
  }

  OrchestrationFlags orchestration_enabled() override { return flags; }
  std::string create_worker_worktree(const std::string& team_worktree,
                                     const std::string& name) override {
    const std::filesystem::path path = std::filesystem::path(team_worktree).parent_path() / name;
    vesk::testing::git(team_worktree, {"worktree", "add", "-b", name, path.string()});
    return path.string();
  }
  std::string agent_launch_command(const std::string&, HarnessId harness, bool skip,
                                    std::optional<AgentEffort>) override {
    return std::string(core::agents::harness_key(harness)) + (skip ? " --yolo" : "");
  }
  void check_project_access(const std::string&, const std::string&) override {}
  std::optional<std::string> resolve_work_target(const std::string&,
                                                 const std::optional<ProjectTarget>& target) override {
    if (target) throw OrchestrationError::host("Only bots can select a project target; use an existing Team parent.");
    return std::nullopt;
  }
  // The answer of every host-grant check, by whether it uses the grant up; none: not needed.
  std::function<HostGrant(bool consume)> grant;
  HostGrant check_host_grant(const std::string&, const std::optional<std::string>&,
                             const std::string&, bool consume) override {
    return grant ? grant(consume) : HostGrant::NotNeeded;
  }
  void check_session_host_access(const std::string&, const std::string&, const std::string&, bool,
                                 bool) override {}
  // Records each run that passed the service's checks as "caller worktree argv..." and answers it.
  TaskCommandResult run_task_command(const std::string& caller, const std::string& worktree,
                                     const std::vector<std::string>& argv) override {
    std::string run = caller + " " + worktree;
    for (const std::string& word : argv) run += " " + word;
    task_runs.push_back(run);
    return TaskCommandResult{3, "out", "err"};
  }
  std::vector<std::string> task_runs;
  void worker_reported(const std::string& session_id) override { reported.push_back(session_id); }
  bool agent_hooks_on(const std::string&, HarnessId harness) override {
    return !hooks_off.contains(harness);
  }
  PromptArgument write_worker_prompt(const std::string&, const std::string& prompt) override {
    last_prompt = prompt;
    return prompt_argument("/bin/bash", "/tmp/vesk-prompts/prompt.md", prompt, true);
  }
  void type_into_session(const std::string& id, const std::string& text) override {
    require_live(id).typed.push_back(text);
  }
  std::string land_worktree(const std::string& worker, const std::string& team) override {
    try {
      return core::agents::land_worker(worker, team);
    } catch (const core::agents::LandError& error) {
      throw OrchestrationError::host(error.message());
    }
  }
  std::string open_worker_terminal(const std::string& member_id, const std::string& worktree,
                                   const std::string& line) override {
    const std::string id = "session-" + std::to_string(next_session++);
    sessions[id] = FakeSession{member_id, worktree, line};
    return id;
  }
  std::string open_one_task_worker(const std::string&, const std::string& member_id,
                                   const std::string& worktree, const std::string& line) override {
    return open_worker_terminal(member_id, worktree, line);
  }
  bool session_running(const std::string& id) override {
    auto it = sessions.find(id);
    return it != sessions.end() && it->second.running && !it->second.closed;
  }
  std::optional<AgentStatus> session_agent_status(const std::string& id) override {
    auto it = sessions.find(id);
    if (it == sessions.end()) return std::nullopt;
    return it->second.status;
  }
  std::string read_worktree_state(const std::string& worktree) override { return "state:" + worktree; }
  std::string turn_changes_since(const std::string& worktree, const std::string&,
                                 const TurnWindow& window) override {
    return R"({"worktree":")" + worktree + R"(","shared":)" + (window.shared ? "true" : "false") + "}";
  }
  std::string read_screen(const std::string& id) override {
    auto it = sessions.find(id);
    if (it == sessions.end() || it->second.closed) {
      throw OrchestrationError::host("terminal not found: " + id);
    }
    return it->second.screen;
  }
  void close_session_quietly(const std::string& id) override {
    if (auto it = sessions.find(id); it != sessions.end()) it->second.closed = true;
  }
  void close_session(const std::string& id) override { close_session_quietly(id); }
  void wake_notify_target(const std::string& target) override { woken.push_back(target); }
  void announce_team_changed() override { ++team_changes; }
  void confirm_opencode_prompt(const std::string&, const std::string&, bool) override {}
  void start_prompt_submit_watcher(const std::string&, const std::string&, uint8_t) override {}
  bool session_ready(const std::string& id) override {
    if (!session_running(id)) return false;
    const FakeSession& s = sessions.at(id);
    return !s.draft && (s.status == AgentStatus::Done || s.status == AgentStatus::Idle);
  }
  bool agent_in_foreground(const std::string& id) override {
    return session_running(id) && sessions.at(id).agent_in_foreground;
  }
  void paste_into_session(const std::string& id, const std::string& text) override {
    if (fail_paste) throw OrchestrationError::host("the agent is not running in that terminal, so nothing was typed");
    require_live(id).pasted.push_back(text);
    if (on_paste) on_paste(id, text);
  }

  std::string last_prompt;

 private:
  FakeSession& require_live(const std::string& id) {
    if (!session_running(id)) throw OrchestrationError::host("terminal not found: " + id);
    return sessions.at(id);
  }
};

}  // namespace vesk::desktop::orchestration::testing
