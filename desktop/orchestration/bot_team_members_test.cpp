// A bot's workers as its screens list them, and taking a bot out of the teams, on a real app
// database with the test host's terminals.
#include "desktop/orchestration/bot_team_members.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "desktop/orchestration/testing/fake_orchestration_host.hpp"
#include "desktop/teams/testing_team_database.hpp"

namespace vesk::desktop::orchestration {
namespace {

using testing::FakeSession;

class BotTeamMembers : public ::testing::Test {
 protected:
  void session(const std::string& id, bool running = true,
               std::optional<AgentStatus> status = AgentStatus::Working) {
    FakeSession s{id, "/w"};
    s.running = running;
    s.status = status;
    host.sessions[id] = s;
  }
  std::string closed() {
    std::string text;
    for (const auto& [id, s] : host.sessions) {
      if (s.closed) text += id + " ";
    }
    return text;
  }

  teams::testing::TeamDatabase db{{"b1", "b2"}};
  testing::FakeHost host;
  testing::SteppedClock clock;
  OrchestrationService service{db.service(), host, clock};
};

// Bot b1 leads w1 (which leads w2) in /w and w3 in /v; bot b2 leads w4; an agent leads w5.
TEST_F(BotTeamMembers, RemovingABotTakesEveryoneBelowItAndEndsTheirSessions) {
  const auto seed = [](teams::testing::TeamDatabase& d) {
    d.add({.id = "b1-w", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
    d.add({.id = "w1", .parent_id = "b1-w", .orchestrator = true, .session_id = "s1"});
    d.add({.id = "w2", .parent_id = "w1", .session_id = "s2"});
    d.add({.id = "b1-v", .worktree = "/v", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
    d.add({.id = "w3", .worktree = "/v", .parent_id = "b1-v", .session_id = "s3"});
    d.add({.id = "b2-w", .kind = "bot", .orchestrator = true, .bot_id = "b2"});
    d.add({.id = "w4", .parent_id = "b2-w", .session_id = "s4"});
    d.add({.id = "lead", .orchestrator = true});
    d.add({.id = "w5", .parent_id = "lead", .session_id = "s5"});
  };
  for (const char* id : {"s1", "s2", "s3", "s4", "s5"}) session(id);
  seed(db);

  EXPECT_EQ(remove_bot_team_members_in_worktree(service, "b1", "/w"), 3u);
  EXPECT_EQ(db.rows("SELECT id FROM team_members ORDER BY rowid"),
            "b1-v\nw3\nb2-w\nw4\nlead\nw5\n");
  EXPECT_EQ(closed(), "s1 s2 ");
  EXPECT_EQ(remove_bot_team_members_in_worktree(service, "b1", "/elsewhere"), 0u);

  EXPECT_EQ(remove_bot_team_members(service, "b1"), 2u);
  EXPECT_EQ(db.rows("SELECT id FROM team_members ORDER BY rowid"), "b2-w\nw4\nlead\nw5\n");
  EXPECT_EQ(closed(), "s1 s2 s3 ");
  EXPECT_EQ(remove_bot_team_members(service, "nobody"), 0u);

  // A store that refuses one deletion removes nothing and ends no session.
  teams::testing::TeamDatabase refusing{{"b1"}};
  testing::FakeHost other_host;
  OrchestrationService other{refusing.service(), other_host, clock};
  seed(refusing);
  other_host.sessions["s2"] = FakeSession{"w2", "/w"};
  refusing.exec(
      "CREATE TRIGGER keep_w2 BEFORE DELETE ON team_members WHEN old.id = 'w2' "
      "BEGIN SELECT RAISE(ABORT, 'w2 stays'); END;");
  try {
    remove_bot_team_members(other, "b1");
    ADD_FAILURE() << "the removal passed";
  } catch (const OrchestrationError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::Team);
    EXPECT_NE(std::string(error.what()).find("w2 stays"), std::string::npos) << error.what();
  }
  EXPECT_EQ(refusing.rows("SELECT count(*) FROM team_members"), "9\n");
  EXPECT_FALSE(other_host.sessions.at("s2").closed);
}

TEST_F(BotTeamMembers, ListsTheDispatchedWorkersUnderTheBotNewestFirst) {
  db.add({.id = "b1-w", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  db.add({.id = "b1-v", .worktree = "/v", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  db.add({.id = "never", .parent_id = "b1-w", .task_state = "pending"});
  db.add({.id = "working",
          .parent_id = "b1-w",
          .task_state = "running",
          .session_id = "s-a",
          .dispatch_state = "running"});
  db.add({.id = "again",
          .worktree = "/v",
          .parent_id = "b1-v",
          .task_state = "pending",
          .session_id = "s-b",
          .dispatch_state = "stopped"});
  db.add({.id = "bare", .parent_id = "b1-w", .session_id = "s-gone", .dispatch_state = "running"});
  db.add({.id = "deeper",
          .parent_id = "working",
          .task_state = "running",
          .session_id = "s-c",
          .dispatch_state = "running"});
  db.add({.id = "b2-w", .kind = "bot", .orchestrator = true, .bot_id = "b2"});
  db.add({.id = "other",
          .parent_id = "b2-w",
          .task_state = "running",
          .session_id = "s-o",
          .dispatch_state = "running"});
  db.exec(
      "UPDATE team_members SET harness = 'codex', task = 'build it', "
      "execution_worktree = '/w-working' WHERE id = 'working'");
  session("s-a", true, AgentStatus::NeedsYou);
  session("s-b", true, AgentStatus::Idle);

  EXPECT_EQ(core::json::to_string(list_bot_team_workers(service, "b1")),
            R"([{"memberId":"bare","role":"role","task":"","taskState":"pending","harness":null,)"
            R"("worktreePath":"/w","sessionId":"s-gone","dispatchState":"running","running":false,)"
            R"("agentStatus":null},)"
            R"({"memberId":"again","role":"role","task":"","taskState":"pending","harness":null,)"
            R"("worktreePath":"/v","sessionId":"s-b","dispatchState":"stopped","running":false,)"
            R"("agentStatus":"idle"},)"
            R"({"memberId":"working","role":"role","task":"build it","taskState":"running",)"
            R"("harness":"codex","worktreePath":"/w-working","sessionId":"s-a",)"
            R"("dispatchState":"running","running":true,"agentStatus":"needsYou"}])");
  EXPECT_TRUE(list_bot_team_workers(service, "nobody").empty());
}

TEST_F(BotTeamMembers, TheBotsWorkTakesItsStatusFromTheWorkersSession) {
  db.add({.id = "b1-w", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  db.add({.id = "live",
          .parent_id = "b1-w",
          .task_state = "running",
          .session_id = "s-live",
          .dispatch_state = "running"});
  db.add({.id = "ended",
          .parent_id = "b1-w",
          .task_state = "running",
          .session_id = "s-ended",
          .dispatch_state = "running"});
  db.add({.id = "queued", .parent_id = "b1-w", .task_state = "pending"});
  db.exec("UPDATE team_members SET task = 'do ' || id, notify_session = 'bot:b1:t1'");
  db.exec("UPDATE team_members SET notify_session = 'bot:b1:t2' WHERE id = 'queued'");
  session("s-live", true, AgentStatus::NeedsYou);
  session("s-ended", false);

  std::string shown;
  for (const teams::BotWorkItem& item : list_bot_work(service, "b1", std::nullopt)) {
    shown += item.member_id + "=" + core::json::to_string(item.status) + "/" +
             item.session_id.value_or("-") + " ";
  }
  EXPECT_EQ(shown, R"(queued="queued"/- ended="stopped"/- live="needsYou"/s-live )");
  EXPECT_EQ(list_bot_work(service, "b1", "bot:b1:t2").size(), 1u);
  EXPECT_TRUE(list_bot_work(service, "b2", std::nullopt).empty());
  EXPECT_EQ(list_bot_work(service, "b1", "bot:b1:ch-c1").size(), 0u);
  for (const char* origin : {"bot:b2:t1", "bot:b1:ch-", "bot:b1:t1:x", "t1"}) {
    try {
      list_bot_work(service, "b1", std::string(origin));
      ADD_FAILURE() << origin;
    } catch (const OrchestrationError& error) {
      EXPECT_STREQ(error.what(), "the work origin does not belong to the selected bot") << origin;
    }
  }
}

}  // namespace
}  // namespace vesk::desktop::orchestration
