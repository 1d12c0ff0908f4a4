// A plan through the real program: an orchestrating agent adds members that wait for each other
// by key, starts one in a new worktree, hears its report, sees the held member start, reads it,
// gives the finished worker its next task and a stopped one a pending task.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json/json.hpp"
#include "desktop/orchestration/testing/tool_path_fixture.hpp"

namespace vesk::desktop::orchestration {
namespace {

json::Value parsed(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const std::exception&) {
    ADD_FAILURE() << "not JSON: " << text;
    return json::Value(nullptr);
  }
}

bool holds(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

TEST(ToolPathPlan, APlanRunsThroughItsWorkers) {
  TeamRun team({.project = true});
  team.open_orchestrator();
  const std::string lead = team.lead();
  const std::string report_with = "\"$FAKE_CLAUDE_IDE\" --cli vesk_report ";

  // Members that wait for each other are refused, and nothing of the batch is written.
  const json::Value cycle = json::parse(R"({"members":[
      {"key":"a","role":"first","task":"one","dependsOn":["b"]},
      {"key":"b","role":"second","task":"two","dependsOn":["a"]}]})");
  EXPECT_EQ(team.call("vesk_member_add", cycle),
            "a task cannot wait for itself, or for a task that waits for it");
  EXPECT_EQ(team.count("SELECT count(*) FROM team_members WHERE parent_id = ?1", {lead}), 0);

  // The builder commits in its own worktree and reports; the checker waits for it by key and
  // starts by itself once the builder is done.
  const std::string build =
      team.script("build.sh",
                  "echo built > built.txt && git add built.txt && git -c user.name=w -c "
                  "user.email=w@example.com commit -qm built && " +
                      report_with + "'{\"outcome\":\"done\",\"summary\":\"built it\"}'\n");
  const std::string check = team.script("check.sh", "echo checker-output-7\n");
  json::Object builder{
      {"key", "build"}, {"role", "builder"}, {"task", "fake-claude-run: sh " + build}};
  json::Object checker{{"key", "check"},
                       {"role", "checker"},
                       {"task", "fake-claude-run: sh " + check},
                       {"dependsOn", json::Array{json::Value("build")}},
                       {"start", true},
                       {"agent", "claude"}};
  const json::Value plan = parsed(team.call(
      "vesk_member_add", json::Object{{"members", json::Array{json::Value(std::move(builder)),
                                                              json::Value(std::move(checker))}}}));
  ASSERT_NE(plan.get("members"), nullptr) << json::to_string(plan);
  const std::string builder_id = plan.get("members")->as_array().at(0).get("memberId")->as_string();
  const std::string checker_id = plan.get("members")->as_array().at(1).get("memberId")->as_string();
  EXPECT_EQ(
      team.value("SELECT depends_on FROM team_dependencies WHERE member_id = ?1", {checker_id}),
      builder_id);
  EXPECT_EQ(team.value("SELECT task_state || '|' || start_when_released || '|' || "
                       "IFNULL(dispatch_state, '-') FROM team_members WHERE id = ?1",
                       {checker_id}),
            "pending|1|-");

  EXPECT_EQ(
      team.call("vesk_worker_start",
                json::Object{{"memberId", "builder"}, {"agent", "claude"}, {"worktree", "New"}}),
      "worktree must be new or current");
  // Its waits are not done, so the checker cannot be started by hand.
  EXPECT_EQ(team.call("vesk_worker_start",
                      json::Object{
                          {"memberId", "checker"}, {"agent", "claude"}, {"worktree", "current"}}),
            "the task waits for members that are not done yet: builder");

  const json::Value started = parsed(
      team.call("vesk_worker_start",
                json::Object{{"memberId", "builder"}, {"agent", "claude"}, {"worktree", "new"}}));
  ASSERT_NE(started.get("worktree"), nullptr) << json::to_string(started);
  const fs::path worktree = started.get("worktree")->as_string();
  EXPECT_EQ(worktree.filename().string(), "vesk-task-" + builder_id.substr(0, 8));
  EXPECT_NE(worktree, team.repo().root());

  // vesk_check hears the builder's report.
  std::string checks;
  ASSERT_TRUE(eventually(
      [&] {
        checks += team.call("vesk_check", json::Object{{"waitSeconds", 20}}) + "\n";
        return checks.find(R"({"kind":"done","memberId":")" + builder_id +
                           R"(","body":"built it"})") != std::string::npos;
      },
      std::chrono::seconds(120)))
      << checks;
  EXPECT_EQ(vesk::testing::git(worktree, {"log", "-1", "--format=%s"}), "built");
  EXPECT_FALSE(fs::exists(team.repo().root() / "built.txt"));
  EXPECT_EQ(
      team.value("SELECT task_state || '|' || execution_worktree FROM team_members WHERE id = ?1",
                 {builder_id}),
      "done|" + worktree.string());

  // The held checker started in the team's worktree, worked its turn and shows its output.
  ASSERT_TRUE(eventually([&] {
    return team.count(
               "SELECT count(*) FROM team_messages WHERE member_id = ?1 AND kind = 'noReport'",
               {checker_id}) == 1;
  }));
  EXPECT_EQ(team.value("SELECT dispatch_state || '|' || harness || '|' || execution_worktree FROM "
                       "team_members WHERE id = ?1",
                       {checker_id}),
            "running|claude|" + team.repo().root().string());
  const json::Value read =
      parsed(team.call("vesk_worker_read", json::Object{{"memberId", "checker"}}));
  ASSERT_NE(read.get("output"), nullptr) << json::to_string(read);
  EXPECT_NE(read.get("output")->as_string().find("checker-output-7"), std::string::npos)
      << json::to_string(read);
  EXPECT_EQ(*read.get("running"), json::Value(true));
  EXPECT_EQ(read.get("reports")->as_array().size(), 0u);
  // A worker that reported shows its own answer first.
  const json::Value reported =
      parsed(team.call("vesk_worker_read", json::Object{{"memberId", "builder"}}));
  ASSERT_NE(reported.get("reports"), nullptr) << json::to_string(reported);
  EXPECT_EQ(*reported.get("reports"), json::Value(json::Array{json::Value("built it")}));

  // The finished builder takes its next task in its own session.
  const std::string builder_session =
      team.value("SELECT session_id FROM team_members WHERE id = ?1", {builder_id});
  const std::string again = team.script(
      "again.sh", report_with + "'{\"outcome\":\"done\",\"summary\":\"built again\"}'\n");
  EXPECT_EQ(team.call("vesk_assign", json::Object{{"memberId", "builder"},
                                                  {"task", "fake-claude-run: sh " + again}}),
            R"({"memberId":"builder","sent":true})");
  ASSERT_TRUE(eventually([&] {
    return team.count(
               "SELECT count(*) FROM team_messages WHERE member_id = ?1 AND kind = 'done' AND "
               "body = 'built again'",
               {builder_id}) == 1;
  }));
  EXPECT_TRUE(
      holds(team.received(builder_session),
            "This is a new task for the same session, so what you learned stays with you."));
  EXPECT_EQ(team.value("SELECT task_state || '|' || session_id FROM team_members WHERE id = ?1",
                       {builder_id}),
            "done|" + builder_session);

  // A stopped worker's next task waits as pending and nothing reaches its terminal.
  const std::string checker_session =
      team.value("SELECT session_id FROM team_members WHERE id = ?1", {checker_id});
  EXPECT_EQ(team.call("vesk_worker_stop", json::Object{{"memberId", "checker"}}),
            R"({"memberId":"checker","stopped":true})");
  EXPECT_EQ(
      team.call("vesk_assign", json::Object{{"memberId", "checker"}, {"task", "look again"}}),
      R"({"memberId":"checker","sent":false,"next":"The member has no worker running: start one with vesk_worker_start."})");
  EXPECT_EQ(
      team.value("SELECT task || '|' || task_state || '|' || dispatch_state FROM team_members "
                 "WHERE id = ?1",
                 {checker_id}),
      "look again|pending|stopped");
  EXPECT_FALSE(holds(team.received(checker_session), "look again"));
}

}  // namespace
}  // namespace vesk::desktop::orchestration
