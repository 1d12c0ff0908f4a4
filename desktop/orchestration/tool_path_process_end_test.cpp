// A worker whose terminal process ends, through the real program: the terminal's end reaches the
// turn-end handling, which writes one report that nothing more comes, fails the task and stops
// the worker; the report is typed into the orchestrator's terminal.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "desktop/orchestration/testing/tool_path_fixture.hpp"

namespace vesk::desktop::orchestration {
namespace {

constexpr std::string_view kProcessEnded =
    "The worker's process ended without a report, so nothing more comes from it. Read its output "
    "to see how far it got.";

TEST(ToolPathProcessEnd, AWorkerWhoseTerminalEndedGetsOneNoReportAndFails) {
  TeamRun team({});
  team.open_orchestrator();
  const json::Value added = json::parse(team.call(
      "vesk_member_add", json::Object{{"role", "builder"},
                                      {"task", "fake-claude-run: echo worked\nfake-claude-exit"},
                                      {"start", true},
                                      {"agent", "claude"}}));
  ASSERT_NE(added.get("started"), nullptr) << json::to_string(added);
  const std::string member = added.get("memberId")->as_string();
  const std::string session =
      team.value("SELECT session_id FROM team_members WHERE id = ?1", {member});
  auto ended_reports = [&] {
    return team.count(
        "SELECT count(*) FROM team_messages WHERE member_id = ?1 AND kind = 'noReport' "
        "AND body = ?2",
        {member, std::string(kProcessEnded)});
  };

  // The agent left to its shell: the worker's terminal still runs, and nothing says it ended.
  ASSERT_TRUE(eventually([&] { return team.agent_left(session); }));
  EXPECT_EQ(ended_reports(), 0);
  EXPECT_EQ(team.value("SELECT task_state FROM team_members WHERE id = ?1", {member}), "running");

  // The shell ends too, as when the person closes it; no tool call is needed for the report.
  team.type(session, "exit\r");
  ASSERT_TRUE(eventually([&] { return ended_reports() == 1; }));
  EXPECT_EQ(team.value("SELECT task_state || '|' || dispatch_state FROM team_members WHERE id = ?1",
                       {member}),
            "failed|stopped");

  // The report reaches the orchestrator, typed into its terminal; later checks add no second.
  auto heard = [&] {
    for (const std::string& prompt : team.received(team.orchestrator())) {
      if (prompt.find(kProcessEnded) != std::string::npos &&
          prompt.find("(papel builder, o turno terminou sem relatório)") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(eventually(heard));
  team.call("vesk_check", json::Object{});
  team.call("vesk_check", json::Object{});
  EXPECT_EQ(ended_reports(), 1);
  EXPECT_EQ(team.count("SELECT count(*) FROM team_messages WHERE member_id = ?1 AND kind = "
                       "'noReport' AND body != ?2",
                       {member, std::string(kProcessEnded)}),
            0);
}

}  // namespace
}  // namespace vesk::desktop::orchestration
