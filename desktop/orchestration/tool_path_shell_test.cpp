// An agent that left to its shell through the real program: nothing the team sends is typed into
// that shell, neither a worker's follow-up and question nor an orchestrator's reports.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "desktop/orchestration/testing/tool_path_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::orchestration {
namespace {

constexpr std::string_view kNotTyped =
    "the agent is not running in that terminal, so nothing was typed";

TEST(ToolPathShell, AnAgentBackAtItsShellGetsNothingTyped) {
  TeamRun team({});
  team.open_orchestrator();
  const std::string go = (team.scratch() / "go").string();
  const std::string later = team.script(
      "later.sh",
      "while [ ! -f '" + go +
          "' ]; do sleep 0.1; done\n"
          "\"$FAKE_CLAUDE_IDE\" --cli vesk_report '{\"outcome\":\"done\",\"summary\":\"late\"}'\n");
  auto add = [&](const std::string& role, const std::string& task) {
    const json::Value added = json::parse(team.call(
        "vesk_member_add",
        json::Object{{"role", role}, {"task", task}, {"start", true}, {"agent", "claude"}}));
    EXPECT_NE(added.get("started"), nullptr) << json::to_string(added);
    return added.get("memberId")->as_string();
  };
  const std::string gone = add("gone", "fake-claude-run: echo worker-left\nfake-claude-exit");
  const std::string late = add("late", "fake-claude-run: sh " + later);
  const std::string report = team.script(
      "report.sh",
      "\"$FAKE_CLAUDE_IDE\" --cli vesk_report '{\"outcome\":\"done\",\"summary\":\"first\"}'\n");
  const std::string back = add("back", "fake-claude-run: sh " + report + "\nfake-claude-exit");
  const std::string gone_session =
      team.value("SELECT session_id FROM team_members WHERE id = ?1", {gone});
  const std::string back_session =
      team.value("SELECT session_id FROM team_members WHERE id = ?1", {back});
  ASSERT_TRUE(eventually([&] { return team.agent_left(gone_session); }));
  ASSERT_TRUE(eventually([&] { return team.agent_left(back_session); }));
  ASSERT_EQ(team.value("SELECT task_state FROM team_members WHERE id = ?1", {back}), "done");

  // The worker's shell runs, but what the orchestrator or a teammate sends is not typed into it.
  EXPECT_EQ(
      team.call("vesk_ask", json::Object{{"memberId", "gone"}, {"text", "echo typed-by-team"}}),
      kNotTyped);
  EXPECT_EQ(team.call("vesk_member_ask",
                      json::Object{{"memberId", "gone"}, {"text", "echo asked-by-team"}}),
            kNotTyped);
  EXPECT_EQ(team.value("SELECT state FROM team_queries WHERE target_id = ?1", {gone}),
            "endedWithoutAnswer");
  EXPECT_EQ(team.value("SELECT dispatch_state || '|' || task_state FROM team_members WHERE id = ?1",
                       {gone}),
            "running|running");
  const std::string gone_screen = team.screen(gone_session);
  EXPECT_NE(gone_screen.find("worker-left"), std::string::npos) << gone_screen;
  EXPECT_EQ(gone_screen.find("-by-team"), std::string::npos) << gone_screen;

  // A worker that reported and left to its shell is given no next task: the answer comes at once
  // instead of after the ready wait, and the member keeps its finished task.
  EXPECT_EQ(team.call("vesk_assign",
                      json::Object{{"memberId", "back"}, {"task", "echo assigned-by-team"}}),
            kNotTyped);
  EXPECT_EQ(team.value("SELECT task_state || '|' || dispatch_state FROM team_members WHERE id = ?1",
                       {back}),
            "done|running");
  EXPECT_EQ(team.rows("SELECT task FROM team_members WHERE id = ?1", {back}).at(0).find("assigned"),
            std::string::npos);
  EXPECT_EQ(team.received(back_session).size(), 1u);
  const std::string back_screen = team.screen(back_session);
  EXPECT_EQ(back_screen.find("assigned-by-team"), std::string::npos) << back_screen;

  // The orchestrator leaves too: a report that comes then stays unread and untyped, also when
  // the person types into its shell.
  const std::string lead_session = team.orchestrator();
  team.type(lead_session, "fake-claude-exit\r");
  ASSERT_TRUE(eventually([&] { return team.agent_left(lead_session); }));
  const size_t prompts = team.received(lead_session).size();
  vesk::testing::write_file(go, "");
  auto unread = [&] {
    return team.count(
               "SELECT count(*) FROM team_messages WHERE member_id = ?1 AND kind = 'done' AND "
               "unread = 1",
               {late}) == 1;
  };
  ASSERT_TRUE(eventually(unread));
  team.type(lead_session, "echo typed-by-person\r");
  ASSERT_TRUE(eventually(
      [&] { return team.screen(lead_session).find("\ntyped-by-person") != std::string::npos; }));
  EXPECT_TRUE(stays(unread, 1500ms));
  const std::string lead_screen = team.screen(lead_session);
  EXPECT_EQ(lead_screen.find("Relatório"), std::string::npos) << lead_screen;
  EXPECT_EQ(team.received(lead_session).size(), prompts);
}

// The agents' log as the tests read it while an agent may be appending to it.
TEST(ToolPathShell, TheAgentsLogIsReadInWholeLines) {
  vesk::testing::TempDir folder;
  const fs::path log = folder.path() / "prompts.jsonl";
  vesk::testing::write_file(log, R"({"session": "s", "prompt": "one"})"
                                 "\n"
                                 R"({"session": "t", "prompt": "other"})"
                                 "\n"
                                 R"({"session": "s", "prompt": "tw)");
  EXPECT_EQ(testing::logged_values(log, "s", "prompt"), std::vector<std::string>{"one"});
  vesk::testing::write_file(log, vesk::testing::read_file(log) + "o\"}\n");
  EXPECT_EQ(testing::logged_values(log, "s", "prompt"), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace vesk::desktop::orchestration
