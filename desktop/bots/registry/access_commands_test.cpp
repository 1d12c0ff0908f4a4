// The bot work, workers, grants and revocation commands through the dispatcher, over real bot
// folders, a real team store and the orchestration over the test host's terminals.
#include "desktop/bots/registry/access_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "desktop/bots/registry/record.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/testing/fake_orchestration_host.hpp"
#include "desktop/teams/team_commands.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;

ipc::CommandTable access_table() {
  ipc::CommandTable table;
  register_access_commands(table);
  return table;
}

class Repos : public worktrees::RegisteredRepos {
 public:
  std::vector<worktrees::ProjectEntry> list_projects() override { return {}; }
  std::vector<worktrees::WorktreePathEntry> local_worktree_paths(const std::string&) override {
    return {};
  }
  worktrees::ListOrFailure<worktrees::WorktreeInfo> project_worktrees(const std::string&) override {
    return std::string("not used");
  }
  worktrees::ListOrFailure<worktrees::WorktreePathEntry> project_worktree_paths(
      const std::string& id) override {
    using List = std::vector<worktrees::WorktreePathEntry>;
    if (id == "p1") return List{{"/repo/one", true}, {"/repo/one-b", false}};
    if (id == "p2") return List{{"/repo/two", true}};
    if (id == "broken") return std::string("the project's worktrees cannot be listed");
    return List{};
  }
};

class AccessCommands : public ::testing::Test {
 protected:
  AccessCommands() {
    BotSettings ana;
    ana.projects = {{"p1", "One"}, {"p2", "Two"}, {"p3", "Three"}};
    vesk::testing::write_file(home.path() / "bots" / "ana" / "bot.json", bot_json_text(ana));
    auto events = std::make_shared<ipc::EventRegistry>();
    teams::declare_team_events(*events);
    harness.manage(events);
    harness.app().set_broadcast([this](std::string_view event, const core::json::Value&,
                                       const std::optional<std::string>&) {
      if (event == "team-changed") ++team_changes;
      return std::optional<std::string>();
    });
    harness.manage(std::make_shared<BotsRoot>(bots_root_of(home.path())));
    harness.manage(std::shared_ptr<orchestration::OrchestrationService>(
        std::shared_ptr<orchestration::OrchestrationService>(), &service));
    harness.manage(std::shared_ptr<worktrees::RegisteredRepos>(std::make_shared<Repos>()));

    // Ana works in the teams of p1's main worktree (one worker, one below it) and of p2's.
    db.add({.id = "ana-one",
            .worktree = "/repo/one",
            .kind = "bot",
            .orchestrator = true,
            .bot_id = "ana"});
    db.add({.id = "w1",
            .worktree = "/repo/one",
            .parent_id = "ana-one",
            .orchestrator = true,
            .task_state = "running",
            .session_id = "s1",
            .dispatch_state = "running"});
    db.add({.id = "w1a", .worktree = "/repo/one", .parent_id = "w1", .task_state = "pending"});
    db.add({.id = "ana-two",
            .worktree = "/repo/two",
            .kind = "bot",
            .orchestrator = true,
            .bot_id = "ana"});
    db.add({.id = "w2",
            .worktree = "/repo/two",
            .parent_id = "ana-two",
            .task_state = "running",
            .session_id = "s2",
            .dispatch_state = "running"});
    db.exec(
        "UPDATE team_members SET task = 'task of ' || id, notify_session = 'bot:ana:t1' "
        "WHERE id IN ('w1', 'w2')");
    for (const char* id : {"s1", "s2"}) host.sessions[id] = orchestration::testing::FakeSession{};
  }
  std::string members() { return db.rows("SELECT id FROM team_members ORDER BY rowid"); }

  vesk::testing::TempDir home;
  teams::testing::TeamDatabase db{{"ana"}};
  orchestration::testing::FakeHost host;
  orchestration::testing::SteppedClock clock;
  orchestration::OrchestrationService service{db.service(), host, clock};
  CommandHarness harness{access_table()};
  std::atomic<int> team_changes{0};
};

constexpr const char* kNoBot = R"({"kind":"invalidBot","message":"there is no bot with that id"})";

TEST_F(AccessCommands, RevokingAProjectTakesTheBotOutOfItsTeamsOnly) {
  expect_command_cases(
      harness,
      {
          {"grants", "bots_grants", R"({"id":"ana"})", true,
           R"([{"id":"p1","name":"One"},{"id":"p2","name":"Two"},{"id":"p3","name":"Three"}])", ""},
          {"grants of no bot", "bots_grants", R"({"id":"bo"})", false, kNoBot, "invalidBot"},
          {"revoke of no bot", "bots_revoke_access", R"({"id":"bo","repoId":"p1"})", false, kNoBot,
           "invalidBot"},
          {"revoke", "bots_revoke_access", R"({"id":"ana","repoId":"p1"})", true,
           R"([{"id":"p2","name":"Two"},{"id":"p3","name":"Three"}])", ""},
      });
  EXPECT_EQ(members(), "ana-two\nw2\n");
  EXPECT_TRUE(host.sessions.at("s1").closed);
  EXPECT_FALSE(host.sessions.at("s2").closed);
  EXPECT_EQ(team_changes.load(), 1);

  // A project it does not hold: the grants as they were, and still an announcement.
  expect_command_cases(harness,
                       {{"not held", "bots_revoke_access", R"({"id":"ana","repoId":"p9"})", true,
                         R"([{"id":"p2","name":"Two"},{"id":"p3","name":"Three"}])", ""}});
  EXPECT_EQ(team_changes.load(), 2);
}

TEST_F(AccessCommands, AFailedTeamCleanupKeepsTheGrantWhereItWas) {
  db.exec(
      "CREATE TRIGGER keep_w2 BEFORE DELETE ON team_members WHEN old.id = 'w2' "
      "BEGIN SELECT RAISE(ABORT, 'w2 stays'); END;");
  const ipc::Reply refused = harness.call("bots_revoke_access", R"({"id":"ana","repoId":"p2"})");
  ASSERT_FALSE(refused.ok);
  const core::json::Value& error = refused.value;
  EXPECT_EQ(error.get("kind")->as_string(), "invalidBot");
  EXPECT_TRUE(
      error.get("message")->as_string().starts_with("could not update the bot's project team: "))
      << core::json::to_string(error);
  EXPECT_NE(error.get("message")->as_string().find("w2 stays"), std::string::npos);
  expect_command_cases(
      harness,
      {
          {"grants kept in order", "bots_grants", R"({"id":"ana"})", true,
           R"([{"id":"p1","name":"One"},{"id":"p2","name":"Two"},{"id":"p3","name":"Three"}])", ""},
          {"listing fails", "bots_revoke_access", R"({"id":"ana","repoId":"broken"})", false,
           R"({"kind":"invalidBot","message":"could not update the bot's project team: the )"
           R"(project's worktrees cannot be listed"})",
           "invalidBot"},
      });
  EXPECT_EQ(members(), "ana-one\nw1\nw1a\nana-two\nw2\n");
  EXPECT_EQ(team_changes.load(), 0);
}

TEST_F(AccessCommands, ListTheBotsWorkAndWorkers) {
  const std::string refused = R"({"kind":"changeRefused","message":"Unknown bot work origin"})";
  expect_command_cases(
      harness,
      {
          {"workers", "bots_workers", R"({"id":"ana"})", true,
           R"([{"memberId":"w2","role":"role","task":"task of w2","taskState":"running",)"
           R"("harness":null,"worktreePath":"/repo/two","sessionId":"s2",)"
           R"("dispatchState":"running","running":true,"agentStatus":"working"},)"
           R"({"memberId":"w1","role":"role","task":"task of w1","taskState":"running",)"
           R"("harness":null,"worktreePath":"/repo/one","sessionId":"s1",)"
           R"("dispatchState":"running","running":true,"agentStatus":"working"}])",
           ""},
          {"workers of no bot", "bots_workers", R"({"id":"bo"})", true, "[]", ""},
          {"work of no bot", "bots_work", R"({"bot":"bo","origin":null})", false, kNoBot,
           "invalidBot"},
          {"another bot's origin", "bots_work", R"({"bot":"ana","origin":"bot:bo:t1"})", false,
           refused, "changeRefused"},
          {"no conversation", "bots_work", R"({"bot":"ana","origin":"bot:ana"})", false, refused,
           "changeRefused"},
          {"an empty channel", "bots_work", R"({"bot":"ana","origin":"bot:ana:ch-"})", false,
           refused, "changeRefused"},
          {"another thread", "bots_work", R"({"bot":"ana","origin":"bot:ana:t2"})", true, "[]", ""},
      });
  const ipc::Reply all = harness.call("bots_work", R"({"bot":"ana"})");
  ASSERT_TRUE(all.ok) << core::json::to_string(all.value);
  const core::json::Value& items = all.value;
  ASSERT_EQ(items.as_array().size(), 2u);
  EXPECT_EQ(items.as_array()[0].get("memberId")->as_string(), "w2");
  EXPECT_EQ(items.as_array()[0].get("status")->as_string(), "working");
  EXPECT_EQ(items.as_array()[0].get("sessionId")->as_string(), "s2");
  EXPECT_EQ(harness.call("bots_work", R"({"bot":"ana","origin":"bot:ana:t1"})").value, all.value);
}

}  // namespace
}  // namespace vesk::desktop::bots
