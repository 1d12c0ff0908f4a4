// Turn ends and questions through the real program: a worker that waits for the person is
// reported once per wait, each end of its turn without a report once, and a teammate's question
// is answered by the worker's marked report while the asker waits; asking back is refused.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "desktop/orchestration/testing/tool_path_fixture.hpp"

namespace vesk::desktop::orchestration {
namespace {

TEST(ToolPathQuestions, TurnEndsAndQuestionsReachTheTeamOnce) {
  TeamRun team({});
  team.open_orchestrator();
  auto reports = [&](const std::string& member, const std::string& kind) {
    return team.count("SELECT count(*) FROM team_messages WHERE member_id = ?1 AND kind = ?2",
                      {member, kind});
  };
  auto check_a_few_times = [&] {
    for (int i = 0; i < 3; ++i) team.call("vesk_check", json::Object{});
  };

  // The answerer's first turn waits for the person.
  const json::Value added =
      json::parse(team.call("vesk_member_add", json::Object{{"role", "answerer"},
                                                            {"task", "fake-claude-wait"},
                                                            {"start", true},
                                                            {"agent", "claude"}}));
  ASSERT_NE(added.get("started"), nullptr) << json::to_string(added);
  const std::string answerer = added.get("memberId")->as_string();
  const std::string session =
      team.value("SELECT session_id FROM team_members WHERE id = ?1", {answerer});
  ASSERT_TRUE(eventually([&] { return reports(answerer, "needsYou") == 1; }));
  check_a_few_times();
  EXPECT_EQ(reports(answerer, "needsYou"), 1);

  // The person answers in its terminal; the turn ends without a report.
  team.type(session, "yes\r");
  ASSERT_TRUE(eventually([&] { return reports(answerer, "noReport") == 1; }));
  check_a_few_times();
  EXPECT_EQ(reports(answerer, "noReport"), 1);
  EXPECT_EQ(reports(answerer, "needsYou"), 1);
  EXPECT_EQ(team.received(session, "answer"), std::vector<std::string>{"yes"});

  // The orchestrator's follow-up is typed into the worker: a second wait, a second turn end.
  EXPECT_EQ(
      team.call("vesk_ask", json::Object{{"memberId", "answerer"}, {"text", "fake-claude-wait"}}),
      R"({"answers":[{"memberId":"answerer","sent":true}]})");
  ASSERT_TRUE(eventually([&] { return reports(answerer, "needsYou") == 2; }));
  team.type(session, "ok\r");
  ASSERT_TRUE(eventually([&] { return reports(answerer, "noReport") == 2; }));
  check_a_few_times();
  EXPECT_EQ(reports(answerer, "needsYou"), 2);
  EXPECT_EQ(reports(answerer, "noReport"), 2);

  // A teammate asks and waits. The question typed into the answerer makes it ask back, which is
  // refused, then answer with a report that carries the question's mark.
  const std::string out = team.scratch().string();
  const std::string ide = "\"$FAKE_CLAUDE_IDE\" --cli ";
  const std::string answer = team.script(
      "answer.sh",
      ide +
          "vesk_member_ask '{\"memberId\":\"asker\",\"text\":\"and you?\",\"waitSeconds\":30}' > " +
          out +
          "/cycle.out 2>&1\n"
          "mark=$(printf '%s' \"$FAKE_CLAUDE_PROMPT\" | grep -o 'q-[0-9a-f]\\{8\\}' | head -n 1)\n"
          "printf '{\"outcome\":\"done\",\"summary\":\"[%s] forty-two\"}' \"$mark\" | " +
          ide + "vesk_report - > " + out + "/answered.out 2>&1\n");
  vesk::testing::write_file(team.scratch() / "ask.json",
                            json::to_string(json::Value(json::Object{
                                {"memberId", "answerer"},
                                {"text", "What is six times seven?\nfake-claude-run: sh " + answer},
                                {"waitSeconds", 60}})));
  const std::string ask = team.script(
      "ask.sh", ide + "vesk_member_ask - < " + out + "/ask.json > " + out + "/ask.out 2>&1\n" +
                    ide + "vesk_report '{\"outcome\":\"done\",\"summary\":\"asked\"}'\n");
  const json::Value asker_added =
      json::parse(team.call("vesk_member_add", json::Object{{"role", "asker"},
                                                            {"task", "fake-claude-run: sh " + ask},
                                                            {"start", true},
                                                            {"agent", "claude"}}));
  const std::string asker = asker_added.get("memberId")->as_string();
  ASSERT_TRUE(eventually([&] { return reports(asker, "done") == 1; }, std::chrono::seconds(90)));

  const std::string question =
      team.value("SELECT id FROM team_queries WHERE asker_id = ?1", {asker});
  EXPECT_EQ(team.value("SELECT state || '|' || answer FROM team_queries WHERE id = ?1", {question}),
            "answered|forty-two");
  EXPECT_EQ(vesk::testing::read_file(team.scratch() / "answered.out"),
            "{\"reported\":true}\n");
  EXPECT_EQ(vesk::testing::read_file(team.scratch() / "cycle.out"),
            "that member already waits for an answer from you, directly or through others, so it "
            "cannot answer you: ask someone else, or wait until its answer to you is in\n");
  const json::Value waited = json::parse(vesk::testing::read_file(team.scratch() / "ask.out"));
  EXPECT_EQ(waited.get("memberId")->as_string(), "answerer");
  EXPECT_EQ(*waited.get("report"), json::Value("forty-two")) << json::to_string(waited);
  // Answering is no task report: the answerer's task still runs, and its turn end is one more.
  EXPECT_EQ(team.value("SELECT task_state FROM team_members WHERE id = ?1", {answerer}), "running");
  EXPECT_EQ(reports(answerer, "done"), 0);
  ASSERT_TRUE(eventually([&] { return reports(answerer, "noReport") == 3; }));
  check_a_few_times();
  EXPECT_EQ(reports(answerer, "noReport"), 3);
  EXPECT_EQ(reports(answerer, "needsYou"), 2);

  // A question left unanswered: the answerer is reminded once its turn ends, and when the turn
  // after the reminder ends without an answer too, the question ends and the asker hears so.
  const std::string ask_again =
      team.script("ask-again.sh",
                  ide + "vesk_member_ask '{\"memberId\":\"answerer\",\"text\":\"Any news?\"}' > " +
                      out + "/ask-again.out 2>&1\n");
  EXPECT_EQ(team.call("vesk_ask", json::Object{{"memberId", "asker"},
                                               {"text", "fake-claude-run: sh " + ask_again}}),
            R"({"answers":[{"memberId":"asker","sent":true}]})");
  ASSERT_TRUE(eventually(
      [&] {
        return team.count(
                   "SELECT count(*) FROM team_queries WHERE asker_id = ?1 AND state = "
                   "'endedWithoutAnswer'",
                   {asker}) == 1;
      },
      std::chrono::seconds(90)));
  const std::string unanswered = team.value(
      "SELECT id FROM team_queries WHERE asker_id = ?1 AND state = 'endedWithoutAnswer'", {asker});
  const std::string unanswered_mark = "q-" + unanswered.substr(0, 8);
  const std::vector<std::string> got = team.received(session);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.back(),
            "Your team is waiting for an answer to [" + unanswered_mark +
                "]. If you have it, send it now with vesk_report, starting the summary "
                "with the mark of that question. If you do not, say so in one line with "
                "vesk_report.");
  EXPECT_EQ(got[got.size() - 2], "Any news?\n\n[" + unanswered_mark +
                                     "] Answer with vesk_report, and "
                                     "start the summary with [" +
                                     unanswered_mark +
                                     "] so your team knows which question it answers.");
  EXPECT_EQ(team.value("SELECT body FROM team_messages WHERE member_id = ?1 AND kind = 'noReport'",
                       {asker}),
            "The question to answerer (" + unanswered_mark +
                ") got no answer: its turn ended again without an answer after the reminder.");
  ASSERT_TRUE(eventually([&] { return reports(answerer, "noReport") == 5; }));
}

}  // namespace
}  // namespace vesk::desktop::orchestration
