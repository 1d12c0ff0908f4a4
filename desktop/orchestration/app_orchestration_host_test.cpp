// The program's orchestration host with real terminals (in-process, /bin/sh), real session
// records and a real team store: one-task host workers (the registry beside the bots root, the
// map of running ones, reaping after the report, the sweeps at start and at exit) and the
// prompt submit watcher.
#include "desktop/orchestration/app_orchestration_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/tasks/blocking_pool.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/orchestration_startup.hpp"
#include "desktop/orchestration/testing/fake_orchestration_host.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/remote_workspace_flows.hpp"
#include "desktop/remote/ssh_test_host.hpp"
#include "desktop/teams/service_membership.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "desktop/terminal/output_channels.hpp"
#include "desktop/terminal/terminal_commands.hpp"
#include "desktop/terminal/terminal_event_sink.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "desktop/workspace/projects.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "testing/eventually.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::orchestration {
namespace {

// A bot whose policy grants one-task host access for every worker; the calls are counted.
class GrantingBots : public BotAccess {
 public:
  bool bot_exists(const std::string&) override { return true; }
  std::vector<std::string> granted_projects(const std::string&) override { return {}; }
  ExecutionMode execution_mode(const std::string&) override { return mode; }
  HostGrant check_host_access(const std::string&, const std::optional<std::string>&,
                              const std::string&, bool consume) override {
    ++asked;
    if (consume) ++consumed;
    return HostGrant::OneTask;
  }
  void wake_conversation(const std::string&) override {}
  int asked = 0;
  int consumed = 0;
  ExecutionMode mode = ExecutionMode::Legacy;
};

constexpr const char* kOrigin = "bot:b1:t1";

// One local project, whose main checkout is `main`.
class OneLocalProject final : public worktrees::RegisteredRepos {
 public:
  OneLocalProject(std::string id, std::string main) : id_(std::move(id)), main_(std::move(main)) {}
  std::vector<worktrees::ProjectEntry> list_projects() override { return {{id_, "App"}}; }
  std::vector<worktrees::WorktreePathEntry> local_worktree_paths(const std::string&) override {
    return {{main_, true}};
  }
  worktrees::ListOrFailure<worktrees::WorktreeInfo> project_worktrees(const std::string&) override {
    return std::vector<worktrees::WorktreeInfo>{};
  }
  worktrees::ListOrFailure<worktrees::WorktreePathEntry> project_worktree_paths(
      const std::string&) override {
    return std::vector<worktrees::WorktreePathEntry>{{main_, true}};
  }

 private:
  std::string id_;
  std::string main_;
};

class ProgramHost : public ::testing::Test {
 protected:
  ProgramHost() {
    auto events = std::make_shared<ipc::EventRegistry>();
    terminal::declare_terminal_events(*events);
    app.states().manage(events);
    app.set_broadcast([this](std::string_view event, const core::json::Value& payload,
                             const std::optional<std::string>&) {
      if (event == "terminal-closed") {
        std::lock_guard lock(closed_mutex);
        closed_ids.push_back(payload.get("id")->as_string());
      }
      return std::optional<std::string>();
    });
    auto channels = std::make_shared<terminal::OutputChannelRegistry>();
    auto sink = std::make_shared<terminal::AppTerminalEventSink>(app, channels);
    auto daemon = std::make_shared<pty_daemon::DaemonHost>(home.path() / "daemon", std::nullopt,
                                                           [] { return false; });
    const terminal::ShellCommand shell{"/bin/sh", {}};
    sessions = persistence::open_app_database(home.path() / "app.db");
    manager = std::make_shared<terminal::TerminalManager>([shell] { return shell; }, sink, daemon,
                                                          sessions);
    manager->set_team_membership(std::make_shared<teams::ServiceMembership>(
        std::shared_ptr<teams::TeamService>(std::shared_ptr<teams::TeamService>(), &db.service()),
        [] {}));
    app.states().manage(manager);
    vesk::testing::write_file(home.path() / "config.json", R"({"orchestration":{"enabled":true}})");
    app.states().manage(
        std::make_shared<config::ConfigStore>(home.path() / "config.json", home.path()));
    // Work handed to the pool runs at once, so each step has finished when its call returns.
    host = std::make_shared<AppOrchestrationHost>(
        app, home.path(), bots, [] {}, [](std::function<void()> work) { work(); });
    service = std::make_shared<OrchestrationService>(db.service(), *host, clock);
    host->attach(service, nullptr);
    db.add({.id = "bot", .worktree = work.path().string(), .kind = "bot", .orchestrator = true,
            .bot_id = "b1"});
    db.add({.id = "w", .worktree = work.path().string(), .parent_id = "bot",
            .task_state = "running"});
  }
  ~ProgramHost() override {
    manager->prepare_quit(false);
    manager->close_sessions_at_quit();
  }

  // The member's one-task worker, dispatched as its launch leaves it.
  std::string start_worker() {
    const std::string id =
        host->open_one_task_worker(kOrigin, "w", work.path().string(), "sleep 60");
    db.exec("UPDATE team_members SET dispatch_state = 'running' WHERE id = 'w'");
    return id;
  }
  std::string registry() {
    const auto file = home.path() / "bot-one-task-terminals.json";
    return std::filesystem::exists(file) ? vesk::testing::read_file(file) : "";
  }
  void record(const std::string& ids) {
    vesk::testing::write_file(home.path() / "bot-one-task-terminals.json", ids);
  }
  // Whether the session's record has ended, waiting a while for the terminal's own end.
  bool record_ended(const std::string& id) {
    return vesk::testing::eventually(
        [&] { return persistence::read_session_record(*sessions, id)->ended_at.has_value(); },
        std::chrono::seconds(10));
  }
  // Whether the session's screen shows `text`, waiting a while for it.
  bool shows(const std::string& id, const std::string& text) {
    return vesk::testing::eventually(
        [&] { return host->read_screen(id).find(text) != std::string::npos; },
        std::chrono::seconds(10));
  }
  // The sessions announced as closed (`terminal-closed`), in order.
  std::vector<std::string> closed() {
    std::lock_guard lock(closed_mutex);
    return closed_ids;
  }
  bool known(const std::string& id) {
    try {
      manager->terminal_info_by_id(id);
      return true;
    } catch (const terminal::TerminalError&) {
      return false;
    }
  }
  // The git repository `repo` on the loopback host, imported through `state`, which the
  // workspace then knows: its SSH worktree.
  std::string import_on_host(const std::shared_ptr<remote::RemoteState>& state,
                             const std::filesystem::path& repo) {
    std::filesystem::create_directories(repo);
    vesk::testing::git(repo, {"init", "-q"});
    vesk::testing::git(repo, {"-c", "user.name=t", "-c", "user.email=t@e", "commit", "-q",
                              "--allow-empty", "-m", "one"});
    const remote::RemoteHost saved =
        state->registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
    state->hosts.entry_for(remote::HostServerConfig{
        .host_id = saved.id, .alias = "box", .resource_folder = VESK_RESOURCE_FOLDER});
    const remote::RemoteWorkspace imported =
        remote::import_remote_project(*state, saved.id, repo.native(), std::nullopt);
    auto workspace = std::make_shared<workspace::WorkspaceService>(sessions, nullptr);
    workspace->remote_checkouts = state;
    app.states().manage(workspace);
    return "vesk-ssh://" + imported.id;
  }

  // The text of the host's refusal, or "" when it let the call through.
  template <class Call>
  std::string refusal(Call call) {
    try {
      call();
      return "";
    } catch (const OrchestrationError& error) {
      return error.message();
    }
  }

  vesk::testing::TempDir home;
  vesk::testing::TempDir work;
  teams::testing::TeamDatabase db{{"b1"}};
  core::tasks::BlockingPool pool;
  ipc::AppHandle app{pool};
  std::shared_ptr<persistence::AppDatabase> sessions;
  std::shared_ptr<terminal::TerminalManager> manager;
  std::shared_ptr<GrantingBots> bots = std::make_shared<GrantingBots>();
  std::shared_ptr<AppOrchestrationHost> host;
  testing::SteppedClock clock;
  std::shared_ptr<OrchestrationService> service;
  std::mutex closed_mutex;
  std::vector<std::string> closed_ids;
};

// The terminals' reports as the orchestration hears them: every status change reaches the
// agent wake, only working, needs you and done may end a worker's turn, a process exit may too,
// and a reconnectable exit (the session lives on in the daemon) starts nothing.
TEST(SessionObserver, OnlyStatusesThatEndATurnAndRealExitsNoticeTheWorker) {
  core::tasks::BlockingPool pool;
  ipc::AppHandle app{pool};
  auto events = std::make_shared<ipc::EventRegistry>();
  terminal::declare_terminal_events(*events);
  app.states().manage(events);
  // What was sent and told, in its order.
  std::vector<std::string> sent, trace;
  app.set_broadcast(
      [&](std::string_view event, const core::json::Value&, const std::optional<std::string>&) {
        sent.emplace_back(event);
        trace.emplace_back(event);
        return std::optional<std::string>();
      });
  terminal::AppTerminalEventSink sink(app, std::make_shared<terminal::OutputChannelRegistry>());
  std::vector<std::string> handed, noticed, forgotten;
  sink.set_observer(session_observer(
      [&](const std::string& id) {
        handed.push_back(id);
        trace.push_back("hand " + id);
      },
      [&](const std::string& id) {
        noticed.push_back(id);
        trace.push_back("notice " + id);
      },
      [&](const std::string& id) {
        forgotten.push_back(id);
        trace.push_back("forget " + id);
      }));
  const std::pair<std::string, std::optional<AgentStatus>> statuses[] = {
      {"working", AgentStatus::Working}, {"asking", AgentStatus::NeedsYou},
      {"done", AgentStatus::Done},       {"idle", AgentStatus::Idle},
      {"unknown", AgentStatus::Unknown}, {"none", std::nullopt},
  };
  for (const auto& [id, status] : statuses) {
    sink.emit_agent_status_changed(id, core::agents::HarnessId::Claude, status);
  }
  sink.emit_terminal_exit("exited", 0);
  sink.emit_terminal_exit_reconnectable("kept", std::nullopt);
  sink.emit_terminal_closed("closed");
  EXPECT_EQ(handed,
            (std::vector<std::string>{"working", "asking", "done", "idle", "unknown", "none"}));
  EXPECT_EQ(noticed, (std::vector<std::string>{"working", "asking", "done", "exited"}));
  EXPECT_EQ(forgotten, std::vector<std::string>{"closed"});
  EXPECT_EQ(sent.size(), 9u);
  // A status change reaches the wake and the turn's end before it is announced; an exit is
  // announced before its turn's end is looked at; a close is forgotten, then announced.
  EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 3),
            (std::vector<std::string>{"hand working", "notice working", "agent-status-changed"}));
  EXPECT_EQ(std::vector<std::string>(trace.end() - 5, trace.end()),
            (std::vector<std::string>{"terminal-exit", "notice exited", "terminal-exit",
                                      "forget closed", "terminal-closed"}));
}

TEST_F(ProgramHost, GrantsComeFromTheBotAndOnlyForItsWorkOrigins) {
  EXPECT_EQ(host->check_host_grant("terminal-session", "w", work.path().string(), true),
            HostGrant::NotNeeded);
  EXPECT_EQ(bots->asked, 0);
  EXPECT_EQ(host->check_host_grant(kOrigin, "w", work.path().string(), true), HostGrant::OneTask);
  EXPECT_EQ(bots->consumed, 1);
}

TEST_F(ProgramHost, ATaskCommandOutsideTheWorkspacesWorktreesGetsTheWorkspacesRefusal) {
  bots->mode = ExecutionMode::Worktree;
  auto workspace = std::make_shared<workspace::WorkspaceService>(sessions, nullptr);
  app.states().manage(workspace);
  const std::string path = work.path().string();
  EXPECT_EQ(refusal([&] { host->run_task_command(kOrigin, path, {"true"}); }),
            "worktree not found: " + path);
  // A host's worktree is refused before the isolated run, which only this computer gives.
  EXPECT_EQ(refusal([&] {
              host->run_task_command(kOrigin, "vesk-ssh://0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b",
                                     {"true"});
            }),
            "Isolated commands require a local Linux worktree; no SSH command was started.");
  // A known worktree goes on to the isolated run, which may be unavailable here.
  workspace->known_worktrees.add("r1", path);
  const std::string ran = refusal([&] { host->run_task_command(kOrigin, path, {"true"}); });
  EXPECT_TRUE(ran.empty() ||
              ran ==
                  "Worktree command isolation requires Linux and Bubblewrap on the computer "
                  "running Vesk.")
      << ran;
}

TEST_F(ProgramHost, AnAgentOnAHostStartsWithoutThisMachinesLaunchArguments) {
  vesk::testing::write_file(home.path() / "config.json",
                            R"({"agents":{"launchArguments":{"claude":"--model here"}}})");
  app.states().get<config::ConfigStore>()->reload_config();
  EXPECT_NE(host->agent_launch_command(work.path().string(), HarnessId::Claude, false, std::nullopt)
                .find("--model here"),
            std::string::npos);
  EXPECT_EQ(host->agent_launch_command("vesk-ssh://0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21",
                                       HarnessId::Claude, false, std::nullopt)
                .find("--model here"),
            std::string::npos);
}

// A worker in an SSH worktree: its hooks, its prompt file and its turns are the host's.
TEST_F(ProgramHost, AnSshWorktreesPromptHooksAndTurnsAreTheHosts) {
  remote::Host box;
  if (!box.ready()) GTEST_SKIP() << box.why();
  const std::filesystem::path repo = box.home() / "repo";
  auto state = std::make_shared<remote::RemoteState>(home.path(), sessions);
  const std::string worktree = import_on_host(state, repo);

  // The agent is installed on the host.
  remote::write_program(box.bin() / "claude", "echo \"2.1.0 (Claude Code)\"\n");
  EXPECT_TRUE(host->agent_hooks_on(worktree, HarnessId::Claude));
  const PromptArgument prompt = host->write_worker_prompt(worktree, "do the thing");
  EXPECT_NE(prompt.argument.find(box.home().native()), std::string::npos) << prompt.argument;

  const std::string begun = host->read_worktree_state(worktree);
  vesk::testing::write_file(repo / "later.txt", "new\n");
  const std::string changes =
      host->turn_changes_since(worktree, begun, TurnWindow{0, INT64_MAX, false});
  EXPECT_NE(changes.find("later.txt"), std::string::npos) << changes;
  state->hosts.close_all();
}

// A worker's worktree on the host beside the team's checkout lands there, by the host's merge;
// a landing between the host and this computer is refused.
TEST_F(ProgramHost, AWorkerOnAHostLandsThereAndNeverAcrossHosts) {
  remote::Host box;
  if (!box.ready()) GTEST_SKIP() << box.why();
  const std::filesystem::path repo = box.home() / "repo";
  vesk::testing::write_file(box.home() / ".gitconfig", "[user]\n\tname = t\n\temail = t@e\n");
  auto state = std::make_shared<remote::RemoteState>(home.path(), sessions);
  app.states().manage(state);
  const std::string team = import_on_host(state, repo);
  const std::string worker = host->create_worker_worktree(team, "vesk-task-0000000a");
  ASSERT_TRUE(worker.starts_with("vesk-ssh://")) << worker;
  std::filesystem::path folder;
  std::istringstream listed(vesk::testing::git(repo, {"worktree", "list", "--porcelain"}));
  std::string last;
  for (std::string line; std::getline(listed, line);) {
    if (line.starts_with("worktree ")) last = line.substr(9);
    if (line == "branch refs/heads/vesk-task-0000000a") folder = last;
  }
  ASSERT_FALSE(folder.empty()) << vesk::testing::git(repo, {"worktree", "list"});
  vesk::testing::write_file(folder / "made.txt", "made\n");
  vesk::testing::git(folder, {"add", "made.txt"});
  vesk::testing::git(folder, {"-c", "user.name=t", "-c", "user.email=t@e", "commit", "-q", "-m",
                              "made"});

  const std::string across =
      "Land the worker on its own host and repository first. Vesk will not copy changes between "
      "hosts.";
  EXPECT_EQ(refusal([&] { host->land_worktree(worker, work.path().string()); }), across);
  EXPECT_EQ(refusal([&] { host->land_worktree(work.path().string(), team); }), across);
  EXPECT_EQ(host->land_worktree(worker, team), "merged vesk-task-0000000a");
  EXPECT_EQ(vesk::testing::read_file(repo / "made.txt"), "made\n");
  EXPECT_EQ(vesk::testing::git(repo, {"rev-list", "--count", "--merges", "HEAD"}), "1");
  state->hosts.close_all();
}

// A worker's worktree that the host cannot make is refused with the host's whole text, which
// may quote a NUL.
TEST_F(ProgramHost, AWorkerWorktreeTheHostCannotMakeIsRefusedWithItsWholeText) {
  auto state = std::make_shared<remote::RemoteState>(home.path(), sessions);
  app.states().manage(state);
  const remote::RemoteHost saved =
      state->registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
  const remote::RemoteWorkspace team{.id = "0f8fad5b-d9cb-469f-a165-70867728950e",
                                     .host_id = saved.id,
                                     .checkout = {"/srv/app", "/srv/app/.git", "1:2", "main", "a"}};
  state->registry.replace_remote_checkouts({team});
  const std::string why = std::string("SSH connection check failed: a") + '\0' + "b";
  remote::host_server_entry(*state, saved)->install = [why](const remote::HostServerConfig&) {
    return remote::InstallOutcome{remote::InstallKind::Failed, why};
  };
  auto workspace = std::make_shared<workspace::WorkspaceService>(sessions, nullptr);
  workspace->remote_checkouts = state;
  app.states().manage(workspace);
  try {
    host->create_worker_worktree("vesk-ssh://" + team.id, "vesk-task-0000000a");
    ADD_FAILURE() << "the worktree was made";
  } catch (const OrchestrationError& error) {
    EXPECT_EQ(error.message(), why);
  }
  state->hosts.close_all();
}

// A worker's worktree is made in the local project of the team's checkout; git's refusal, with
// what a hook printed past a NUL, reaches the agent whole.
TEST_F(ProgramHost, AWorkersLocalWorktreeIsMadeInItsProjectAndARefusalIsToldWhole) {
  const vesk::testing::GitRepo repo;
  auto workspace = std::make_shared<workspace::WorkspaceService>(sessions, nullptr);
  app.states().manage(workspace);
  const workspace::Repo project = workspace::add_repo(*workspace, repo.root(), std::nullopt);
  app.states().manage(std::shared_ptr<worktrees::RegisteredRepos>(
      std::make_shared<OneLocalProject>(project.id, repo.root().string())));
  const std::string made = host->create_worker_worktree(repo.root().string(), "vesk-task-0000000a");
  EXPECT_EQ(vesk::testing::git(made, {"rev-parse", "--abbrev-ref", "HEAD"}), "vesk-task-0000000a");

  const std::filesystem::path hooks = work.path() / "hooks";
  vesk::testing::write_file(hooks / "post-checkout",
                            "#!/bin/sh\nprintf 'refused\\0by hook' >&2\nexit 1\n");
  std::filesystem::permissions(hooks / "post-checkout", std::filesystem::perms::owner_all);
  repo.git({"config", "core.hooksPath", hooks.string()});
  const std::string refused =
      refusal([&] { host->create_worker_worktree(repo.root().string(), "vesk-task-0000000b"); });
  EXPECT_NE(refused.find(std::string("refused\0by hook", 15)), std::string::npos) << refused;
}

TEST_F(ProgramHost, AWorkersSessionStateComesFromItsTerminalInItsWorktree) {
  using Kind = teams::WorkerSessionState::Kind;
  const std::string id = start_worker();
  const std::string worktree = work.path().string();
  EXPECT_EQ(host->worker_session_state(id, worktree).kind, Kind::Running);
  EXPECT_EQ(host->worker_session_state(id, worktree + "-other").kind, Kind::Missing);
  EXPECT_EQ(host->worker_session_state("no-such-session", worktree).kind, Kind::Missing);
  host->close_session(id);
  EXPECT_EQ(host->worker_session_state(id, worktree).kind, Kind::Missing);
}

TEST_F(ProgramHost, AReportedWorkerIsClosedForgottenAndEnded) {
  const std::string id = start_worker();
  EXPECT_EQ(registry(), "[\"" + id + "\"]");
  EXPECT_TRUE(known(id));
  EXPECT_EQ(db.rows("SELECT session_id FROM team_members WHERE id = 'w'"), id + "\n");
  // Its host access serves its own running task for the bot that started it, nothing else.
  const std::string worktree = work.path().string();
  const std::string other = "The worker's host access applies only to its original task.";
  EXPECT_EQ(refusal([&] { host->check_session_host_access(kOrigin, worktree, id, false, true); }), "");
  EXPECT_EQ(refusal([&] { host->check_session_host_access(kOrigin, worktree, id, true, true); }), other);
  EXPECT_EQ(refusal([&] { host->check_session_host_access("bot:b1:t2", worktree, id, false, true); }),
            other);
  EXPECT_EQ(refusal([&] { host->check_session_host_access(kOrigin, worktree, id, false, false); }),
            other);

  host->worker_reported(id);
  EXPECT_FALSE(known(id));
  EXPECT_EQ(closed(), std::vector<std::string>{id});
  EXPECT_EQ(registry(), "[]");
  EXPECT_TRUE(record_ended(id));
  // The orchestration saw the worker's turn end.
  EXPECT_EQ(db.rows("SELECT kind FROM team_messages WHERE member_id = 'w'"), "noReport\n");
  // A second report of the same session reaps nothing more.
  host->worker_reported(id);
  EXPECT_EQ(registry(), "[]");
}

TEST_F(ProgramHost, TheStartSweepReapsWhatAnEarlierRunLeft) {
  // A worker of the last run: its record is still open, its terminal gone with that run.
  for (const char* id : {"left-1", "left-2"}) {
    persistence::SessionRecord left;
    left.id = id;
    left.worktree_path = work.path().string();
    left.started_at = 1;
    persistence::insert_session_record(*sessions, left);
  }
  db.exec("UPDATE team_members SET session_id = 'left-1', dispatch_state = 'running' WHERE id = 'w'");
  record(R"(["left-2","no-record","left-1"])");
  EXPECT_EQ(refusal([&] {
              host->check_session_host_access(kOrigin, work.path().string(), "left-1", false, true);
            }),
            "A one-task host approval cannot survive an app restart.");

  host->reap_one_task_workers_at_start();
  EXPECT_EQ(registry(), "[]");
  EXPECT_TRUE(record_ended("left-1"));
  EXPECT_TRUE(record_ended("left-2"));
  // The gone terminals' closes are announced too, in the registry's order; a session without a
  // record had nothing to close.
  EXPECT_EQ(closed(), (std::vector<std::string>{"left-2", "left-1"}));
  EXPECT_EQ(db.rows("SELECT kind FROM team_messages WHERE member_id = 'w'"), "noReport\n");
}

// A one-task worker that an earlier run left on a host is ended by that host, then its record
// ends; one whose checkout is no longer saved keeps its record for a later sweep.
TEST_F(ProgramHost, TheStartSweepEndsAHostsWorkerOnItsHost) {
  remote::Host box;
  if (!box.ready()) GTEST_SKIP() << box.why();
  auto state = std::make_shared<remote::RemoteState>(home.path(), sessions);
  const std::string worktree = import_on_host(state, box.home() / "repo");
  const std::vector<std::pair<std::string, std::string>> left = {
      {"host-left", worktree}, {"host-gone", "vesk-ssh://00000000-0000-4000-8000-000000000009"}};
  for (const auto& [id, path] : left) {
    persistence::SessionRecord record;
    record.id = id;
    record.worktree_path = path;
    record.shell = "ssh";
    record.started_at = 1;
    persistence::insert_session_record(*sessions, record);
  }
  record(R"(["host-left","host-gone"])");

  host->reap_one_task_workers_at_start();
  host->join_start_sweep();
  EXPECT_EQ(registry(), R"(["host-gone"])");
  EXPECT_TRUE(record_ended("host-left"));
  EXPECT_FALSE(persistence::read_session_record(*sessions, "host-gone")->ended_at);
  EXPECT_EQ(closed(), std::vector<std::string>{"host-left"});
  state->hosts.close_all();
}

TEST_F(ProgramHost, TheExitSweepClosesRunningWorkersAndKeepsTheRest) {
  const std::string id = start_worker();
  record("[\"" + id + "\",\"unknown\"]");
  host->reap_one_task_workers_at_exit();
  EXPECT_FALSE(known(id));
  EXPECT_EQ(registry(), R"(["unknown"])");
  // Without a status update the orchestration hears nothing of it.
  EXPECT_EQ(db.rows("SELECT kind FROM team_messages WHERE member_id = 'w'"), "");
  // An unreadable registry is passed over.
  record("{");
  host->reap_one_task_workers_at_exit();
  EXPECT_EQ(registry(), "{");
}

TEST_F(ProgramHost, ClosingAWorkerAnnouncesItsTerminalClosed) {
  const std::string id = start_worker();
  host->close_session(id);
  EXPECT_FALSE(known(id));
  EXPECT_EQ(closed(), std::vector<std::string>{id});
  EXPECT_EQ(registry(), "[]");
  // A terminal that is already gone is closed without a second notice.
  host->close_session(id);
  EXPECT_EQ(closed(), std::vector<std::string>{id});
  // A recorded worker whose terminal this run does not know keeps its record for the sweeps.
  record(R"(["left"])");
  host->close_session("left");
  EXPECT_EQ(registry(), R"(["left"])");
}

TEST_F(ProgramHost, AWorkerWhoseTerminalCannotOpenIsForgotten) {
  EXPECT_NE(refusal([&] {
              host->open_one_task_worker(kOrigin, "w", (work.path() / "gone").string(), "true");
            }),
            "");
  EXPECT_EQ(registry(), "[]");
}

TEST_F(ProgramHost, ThePromptSubmitWatcherPressesEnterOnceThePromptShows) {
  const std::string id =
      manager->open_terminal_with_new_id(work.path().string(), std::nullopt, 80, 24,
                                         terminal::owner::Standalone{})
          .id;
  // The quotes keep the typed line apart from what the command prints once it runs.
  manager->write_session_input(id, "echo sub''mitted");
  host->start_prompt_submit_watcher(id, "echo sub''mitted", 0);
  EXPECT_TRUE(shows(id, "\nsubmitted"));
}

}  // namespace
}  // namespace vesk::desktop::orchestration
