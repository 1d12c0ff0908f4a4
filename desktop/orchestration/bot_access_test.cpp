// The bots as the orchestration reaches them, over real bot folders, the real policy file and a
// real app database: which bots exist, their modes, the one-task host grants of their workers,
// and the project grants that let a bot's worker into a worktree.
#include "desktop/orchestration/bot_access.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/tasks/blocking_pool.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/record.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/orchestration/app_orchestration_host.hpp"
#include "desktop/orchestration/orchestration_error.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/testing/fake_orchestration_host.hpp"
#include "desktop/orchestration/tool_dispatch.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::orchestration {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOrigin = "bot:b1:t1";

std::string refusal_of(const std::function<void()>& call) {
  try {
    call();
    return "";
  } catch (const OrchestrationError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::Host);
    return error.what();
  }
}

class Registry : public ::testing::Test {
 protected:
  Registry() {
    fs::create_directories(root());
    plant("b1", {{"p1", "One"}});
  }
  fs::path root() const { return home.path() / "bots"; }
  void plant(const std::string& id, std::vector<bots::Grant> grants,
             std::optional<std::string> default_project = std::nullopt) {
    fs::create_directories(root() / id);
    bots::BotSettings settings;
    settings.projects = std::move(grants);
    settings.default_project_id = std::move(default_project);
    vesk::testing::write_file(root() / id / "bot.json", bots::bot_json_text(settings));
    vesk::testing::write_file(root() / id / "INSTRUCTIONS.md", "");
  }
  // A worker of b1's thread t1 with a pending task in /w, its work item "item-1".
  void pending_worker() {
    db.add({.id = "b1-w", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
    db.add({.id = "w1", .parent_id = "b1-w", .task_state = "pending"});
    db.exec(
        "UPDATE team_members SET task = 'build', notify_session = 'bot:b1:t1', "
        "work_item_id = 'item-1' WHERE id = 'w1'");
  }
  void grant_task() {
    bots::change_host_grant(root(), "b1", "local", bots::HostGrantChange::AllowTask,
                            bots::HostTask{"item-1", bots::Once{"local", kOrigin, "w1", "/w"}});
  }

  vesk::testing::TempDir home;
  teams::testing::TeamDatabase db{{"b1"}};
  std::shared_ptr<teams::TeamService> team{std::shared_ptr<teams::TeamService>(), &db.service()};
  BotRegistry registry{root(), team};
};

TEST_F(Registry, KnowsBotsByTheirFoldersAndReadsTheirModesAndGrants) {
  plant("b2", {});
  fs::create_directories(home.path() / "outside");
  vesk::testing::write_file(home.path() / "outside" / "bot.json", "{}");
  fs::create_directory_symlink(home.path() / "outside", root() / "linked");
  fs::create_directories(root() / "empty");
  EXPECT_TRUE(registry.bot_exists("b1"));
  EXPECT_TRUE(registry.bot_exists("b2"));
  for (const char* none : {"linked", "empty", "gone", "B1", "../bots/b1", ""}) {
    SCOPED_TRACE(none);
    EXPECT_FALSE(registry.bot_exists(none));
    EXPECT_TRUE(registry.granted_projects(none).empty());
  }
  EXPECT_EQ(registry.granted_projects("b1"), std::vector<std::string>{"p1"});

  // No policy file: every bot is confined to its worktrees.
  EXPECT_EQ(registry.execution_mode("b1"), ExecutionMode::Worktree);
  bots::write_execution_mode(root(), "b2", ExecutionMode::Legacy);
  EXPECT_EQ(registry.execution_mode("b2"), ExecutionMode::Legacy);
  EXPECT_EQ(registry.execution_mode("b1"), ExecutionMode::Worktree);
  vesk::testing::write_file(home.path() / bots::kExecutionPolicyName, R"({"b1":{"mode":"open"}})");
  ::chmod((home.path() / bots::kExecutionPolicyName).c_str(), 0600);
  EXPECT_NE(refusal_of([&] { registry.execution_mode("b1"); }), "");
}

TEST_F(Registry, HostAccessFollowsThePolicyAndAOneTaskGrantIsUsedOnce) {
  pending_worker();
  const std::string not_isolated =
      "This agent terminal is not isolated to the worktree. Use the task command tool for "
      "isolated local commands, or have the owner grant access to this exact host.";
  // No grant: refused; agents' own callers need nothing.
  EXPECT_EQ(refusal_of([&] { registry.check_host_access(kOrigin, "w1", "/w", false); }),
            not_isolated);
  EXPECT_EQ(registry.check_host_access("a-terminal-session", "w1", "/w", false),
            HostGrant::NotNeeded);

  grant_task();
  EXPECT_EQ(registry.check_host_access(kOrigin, "w1", "/w", false), HostGrant::OneTask);
  // The grant is for that member, worktree and conversation only.
  EXPECT_EQ(refusal_of([&] { registry.check_host_access(kOrigin, "w2", "/w", false); }),
            not_isolated);
  EXPECT_EQ(refusal_of([&] { registry.check_host_access(kOrigin, "w1", "/v", false); }),
            not_isolated);
  EXPECT_EQ(refusal_of([&] { registry.check_host_access("bot:b1:t2", "w1", "/w", false); }),
            not_isolated);
  EXPECT_EQ(refusal_of([&] { registry.check_host_access("bot:b1:ch-c1", "w1", "/w", false); }),
            "Host access is only available from the owner's direct bot chat.");

  // The worker's start is recorded before its grant is used up, once.
  db.exec(
      "UPDATE team_members SET task_state = 'running', dispatch_state = 'running', "
      "session_id = 's1', execution_worktree = '/w' WHERE id = 'w1'");
  EXPECT_EQ(registry.check_host_access(kOrigin, "w1", "/w", true), HostGrant::OneTask);
  EXPECT_EQ(refusal_of([&] { registry.check_host_access(kOrigin, "w1", "/w", true); }),
            not_isolated);
  EXPECT_TRUE(bots::read_bot_execution_policy(root(), "b1").task_ids.empty());

  // An always-allowed host, and a bot left unrestricted, need no one-task worker.
  bots::change_host_grant(root(), "b1", "local", bots::HostGrantChange::Allow, std::nullopt);
  EXPECT_EQ(registry.check_host_access(kOrigin, "w1", "/w", true), HostGrant::NotNeeded);
  bots::write_execution_mode(root(), "b1", ExecutionMode::Legacy);
  EXPECT_EQ(registry.check_host_access("bot:b1:ch-c1", "w9", "/x", true), HostGrant::NotNeeded);
}

// The host of an SSH worktree is the saved checkout's host: a grant for that host holds there.
TEST_F(Registry, AnSshWorktreesHostIsItsCheckoutsHost) {
  pending_worker();
  auto state = std::make_shared<remote::RemoteState>(
      home.path(), persistence::open_app_database(home.path() / "app.db"));
  const remote::RemoteHost box =
      state->registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
  const std::string checkout = "00000000-0000-4000-8000-000000000001";
  state->registry.replace_remote_checkouts(
      {{checkout, box.id, rpc::RemoteCheckout{"/srv/app", "/srv/app/.git", "1:2", "main", "c0"},
        std::nullopt, std::nullopt, std::nullopt}});
  const std::string worktree = "vesk-ssh://" + checkout;
  bots::change_host_grant(root(), "b1", box.id, bots::HostGrantChange::Allow, std::nullopt);

  BotRegistry with_hosts{root(), team, state};
  EXPECT_EQ(with_hosts.check_host_access(kOrigin, "w1", worktree, false), HostGrant::NotNeeded);
  EXPECT_EQ(refusal_of([&] { registry.check_host_access(kOrigin, "w1", worktree, false); }),
            "The worktree's registered SSH host is missing.");
}

TEST_F(Registry, OfTwoStartsOnOneGrantAtOnceOnlyOnePasses) {
  pending_worker();
  db.exec(
      "UPDATE team_members SET task_state = 'running', dispatch_state = 'running', "
      "session_id = 's1', execution_worktree = '/w' WHERE id = 'w1'");
  for (int round = 0; round < 20; ++round) {
    grant_task();
    std::atomic<int> passed{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> starts;
    for (int i = 0; i < 2; ++i) {
      starts.emplace_back([&] {
        try {
          if (registry.check_host_access(kOrigin, "w1", "/w", true) == HostGrant::OneTask) ++passed;
        } catch (const OrchestrationError&) {
          ++refused;
        }
      });
    }
    for (std::thread& start : starts) start.join();
    ASSERT_EQ(passed.load(), 1) << "round " << round;
    ASSERT_EQ(refused.load(), 1);
  }
}

constexpr const char* kCheckout = "00000000-0000-4000-8000-000000000001";

// Projects p1 and p2 on this computer, p3 a repository on the host "box".
class Repos : public worktrees::RegisteredRepos {
 public:
  std::vector<worktrees::ProjectEntry> list_projects() override {
    return {{"p1", "One"}, {"p2", "Two"}, {"p3", "Three"}};
  }
  std::vector<worktrees::WorktreePathEntry> local_worktree_paths(const std::string& id) override {
    if (id == "p1") return {{"/repo/one", true}, {"/repo/one-task", true}};
    if (id == "p2") return {{"/repo/two", true}};
    return {};
  }
  worktrees::ListOrFailure<worktrees::WorktreeInfo> project_worktrees(
      const std::string& id) override {
    auto info = [](std::string path, bool main) {
      worktrees::WorktreeInfo entry;
      entry.path = std::move(path);
      entry.is_main = main;
      return entry;
    };
    if (failure) return *failure;
    if (id == "p1") return std::vector{info("/repo/one", true), info("/repo/one-task", false)};
    if (id == "p2") return std::vector{info("/repo/two", true)};
    if (id == "p3") {
      worktrees::WorktreeInfo remote = info(std::string("vesk-ssh://") + kCheckout, true);
      remote.destination = worktrees::WorktreeDestination{"box", "Box", "/srv/app"};
      return std::vector{remote};
    }
    return std::vector<worktrees::WorktreeInfo>{};
  }
  worktrees::ListOrFailure<worktrees::WorktreePathEntry> project_worktree_paths(
      const std::string& id) override {
    std::vector<worktrees::WorktreePathEntry> paths;
    const auto listed = project_worktrees(id);
    if (const auto* text = std::get_if<std::string>(&listed)) return *text;
    for (const auto& entry : std::get<std::vector<worktrees::WorktreeInfo>>(listed)) {
      paths.push_back({entry.path, entry.is_main});
    }
    return paths;
  }
  // Set: the projects cannot be loaded, with this text.
  std::optional<std::string> failure;
};

const std::string kNoAccess =
    "Você ainda não tem acesso a este projeto. Peça à pessoa com bot_request, kind \"project\" "
    "e o projeto em items; explique que precisa ler o contexto e coordenar workers nele.";

class ProjectAccess : public Registry {
 protected:
  ProjectAccess() {
    app.states().manage(std::shared_ptr<worktrees::RegisteredRepos>(repos));
    app.states().manage(team);
  }
  std::shared_ptr<Repos> repos = std::make_shared<Repos>();
  core::tasks::BlockingPool pool;
  ipc::AppHandle app{pool};
  AppOrchestrationHost host{app, home.path(), std::make_shared<BotRegistry>(root(), team), [] {},
                            [](std::function<void()> work) { work(); }};
};

TEST_F(ProjectAccess, ABotsWorkersReachOnlyTheProjectsItWasGranted) {
  plant("b2", {});
  EXPECT_EQ(refusal_of([&] { host.check_project_access(kOrigin, "/repo/one"); }), "");
  EXPECT_EQ(refusal_of([&] { host.check_project_access(kOrigin, "/repo/one-task/"); }), "");
  EXPECT_EQ(refusal_of([&] { host.check_project_access("a-terminal", "/repo/two"); }), "");
  EXPECT_EQ(refusal_of([&] { host.check_project_access(kOrigin, "/repo/two"); }), kNoAccess);
  EXPECT_EQ(refusal_of([&] { host.check_project_access(kOrigin, "/elsewhere"); }), kNoAccess);
  EXPECT_EQ(refusal_of([&] { host.check_project_access("bot:b2:t1", "/repo/one"); }), kNoAccess);
  EXPECT_EQ(refusal_of([&] { host.check_project_access("bot:gone:t1", "/repo/one"); }), kNoAccess);
}

// A checkout on a host belongs to the project that lists it; the caller is asked about only once
// the checkout is known to be saved.
TEST_F(ProjectAccess, AnSshWorktreeIsCheckedAgainstItsProject) {
  const std::string worktree = std::string("vesk-ssh://") + kCheckout;
  // Without saved checkouts no caller gets through, agents included.
  const std::string unavailable = "SSH worktrees are unavailable.";
  EXPECT_EQ(refusal_of([&] { host.check_project_access("a-terminal", worktree); }), unavailable);

  auto sessions = persistence::open_app_database(home.path() / "app.db");
  auto state = std::make_shared<remote::RemoteState>(home.path(), sessions);
  const remote::RemoteHost box =
      state->registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
  state->registry.replace_remote_checkouts(
      {{kCheckout, box.id, rpc::RemoteCheckout{"/srv/app", "/srv/app/.git", "1:2", "main", "c0"},
        std::nullopt, std::nullopt, std::nullopt}});
  auto workspace = std::make_shared<workspace::WorkspaceService>(sessions, nullptr);
  workspace->remote_checkouts = state;
  app.states().manage(workspace);

  EXPECT_EQ(refusal_of([&] { host.check_project_access("a-terminal", worktree); }), "");
  EXPECT_EQ(refusal_of([&] { host.check_project_access(kOrigin, worktree); }), kNoAccess);
  plant("b1", {{"p1", "One"}, {"p3", "Three"}});
  EXPECT_EQ(refusal_of([&] { host.check_project_access(kOrigin, worktree); }), "");
  EXPECT_EQ(refusal_of([&] {
              host.check_project_access(kOrigin, "vesk-ssh://00000000-0000-4000-8000-000000000002");
            }),
            "That remote checkout is no longer registered");
  // Projects that cannot be loaded answer with the load's own text, not a refusal of access,
  // before any grant is looked at: also for a bot with no grants or none at all.
  repos->failure = "database is locked";
  plant("b2", {});
  for (const char* origin : {kOrigin, "bot:b2:t1", "bot:gone:t1"}) {
    EXPECT_EQ(refusal_of([&] { host.check_project_access(origin, worktree); }),
              "database is locked")
        << origin;
  }
}

// Where a bot's new member works: the worktree its target names in a granted project, or its
// default project's main worktree; the bot joins that worktree's team.
TEST_F(ProjectAccess, ABotsTargetResolvesToAGrantedProjectsCheckout) {
  plant("b1", {{"p1", "One"}, {"p9", "Gone"}}, "p1");
  plant("b2", {});
  using Target = std::optional<ProjectTarget>;
  auto target = [](std::string project, std::optional<std::string> worktree = std::nullopt,
                   std::optional<std::string> host_id = std::nullopt) {
    return Target(ProjectTarget{std::move(project), std::move(worktree), std::move(host_id)});
  };
  struct Case {
    std::string caller;
    Target target;
    std::string answer;  // the worktree, "-" for none, else the refusal
  };
  const std::string unresolved = std::string(worktrees::kCheckoutNotResolved);
  const std::vector<Case> cases = {
      {kOrigin, std::nullopt, "/repo/one"},
      {kOrigin, target("p1"), "/repo/one"},
      {kOrigin, target("p1", "/repo/one-task"), "/repo/one-task"},
      {kOrigin, target("p1", "/repo/nowhere"), unresolved},
      {kOrigin, target("p1", std::nullopt, "box"), unresolved},
      {kOrigin, target("p2"),
       "Project context is not access. Ask for access to this project before delegating."},
      {kOrigin, target("p9"),
       "The selected/default project is no longer registered. Choose a project explicitly; work "
       "was not routed elsewhere."},
      {"bot:b2:t1", std::nullopt, "-"},
      {"bot:gone:t1", std::nullopt, "there is no bot with that id"},
      {"a-terminal", std::nullopt, "-"},
      {"a-terminal", target("p1"),
       "Only bots can select a project target; use an existing Team parent."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller + " " + (c.target ? c.target->project_id : "(none)"));
    std::string answer;
    const std::string refused = refusal_of([&] {
      const auto worktree = host.resolve_work_target(c.caller, c.target);
      answer = worktree.value_or("-");
    });
    EXPECT_EQ(refused.empty() ? answer : refused, c.answer);
  }
  // The bot is in each worktree's team once.
  EXPECT_EQ(db.rows("SELECT worktree FROM team_members WHERE bot_id = 'b1' ORDER BY rowid"),
            "/repo/one\n/repo/one-task\n");
}

// A bot that names no project delegates into its default project, and into another granted
// project by its target: each new member works under the bot's membership there.
TEST_F(ProjectAccess, ABotDelegatesIntoItsDefaultProjectAndItsTarget) {
  plant("b1", {{"p1", "One"}, {"p2", "Two"}}, "p2");
  vesk::testing::write_file(home.path() / "config.json", R"({"orchestration":{"enabled":true}})");
  app.states().manage(
      std::make_shared<config::ConfigStore>(home.path() / "config.json", home.path()));
  testing::SteppedClock clock;
  OrchestrationService service(db.service(), host, clock);
  auto add = [&](const std::string& arguments) {
    return dispatch_orchestration_tool(service, kOrigin, "vesk_member_add",
                                       core::json::parse(arguments));
  };
  add(R"({"role":"fixer","task":"fix the build"})");
  add(R"({"role":"writer","task":"write it down",)"
      R"("target":{"projectId":"p1","worktree":"/repo/one-task"}})");
  EXPECT_EQ(
      refusal_of([&] { add(R"({"role":"reader","task":"read","target":{"projectId":"p3"}})"); }),
      "Project context is not access. Ask for access to this project before delegating.");
  EXPECT_EQ(db.rows("SELECT m.role, m.worktree, p.worktree FROM team_members m JOIN team_members "
                    "p ON m.parent_id = p.id WHERE p.bot_id = 'b1' ORDER BY m.rowid"),
            "fixer|/repo/two|/repo/two\nwriter|/repo/one-task|/repo/one-task\n");
}

}  // namespace
}  // namespace vesk::desktop::orchestration
