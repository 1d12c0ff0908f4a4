#include "desktop/bots/engines/chatgpt_turn.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/bots/conversations/activity_run.hpp"
#include "desktop/bots/engines/chatgpt_testing.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;
using Kind = ChatGptTurnOutcome::Kind;

const std::vector<json::Value> kBotTools = {
    json::parse(R"({"name":"bot_a","description":"A","inputSchema":{"type":"object"}})")};

struct Turn {
  std::vector<CannedResponse> answers;  // one per request, in order
  std::vector<json::Value> definitions = kBotTools;
  bool with_tools = true;
  std::function<ChatGptToolAnswer(const std::string&, const json::Object&)> executor =
      [](const std::string&, const json::Object&) {
        return ChatGptToolAnswer{true, "ok"};
      };
  std::string message = "hi";
  std::optional<std::string> image;
  std::chrono::milliseconds turn_time{std::chrono::seconds(60)};
  bool stop_on_delta = false;
  bool stop_before = false;
  std::optional<ActivityHandle> activity;  // the run the turn's tool steps go to
};

struct Ran {
  ChatGptTurnOutcome outcome;
  std::string reply;
  std::vector<std::string> deltas;
  std::vector<std::string> executed;  // "name args"
  std::vector<RecordedRequest> requests;
  size_t hung_up = 0;
};

Ran run(Turn turn) {
  std::atomic<size_t> next{0};
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
    const size_t at = next++;
    return at < turn.answers.size() ? turn.answers[at] : CannedResponse{500, {}, ""};
  });
  ChatGptService service = test::service_of(server);
  service.turn_time = turn.turn_time;
  auto stop = std::make_shared<std::atomic<bool>>(turn.stop_before);
  ChatGptTurnRequest request{"gpt-x", "sys", turn.message, stop, turn.image};
  Ran ran;
  ChatGptReply reply{"", [&](std::string_view piece) {
                       ran.deltas.emplace_back(piece);
                       if (turn.stop_on_delta) *stop = true;
                     }};
  ChatGptTurnTools tools{
      turn.definitions, [&](const std::string& name, const json::Object& arguments) {
        ran.executed.push_back(name + " " + json::to_string(json::Value(arguments)));
        return turn.executor(name, arguments);
      }};
  ran.outcome = with_activity_context(turn.activity, [&] {
    return run_chatgpt_turn(service, request, reply, turn.with_tools ? &tools : nullptr, "tok");
  });
  ran.reply = reply.text;
  if (turn.stop_on_delta || turn.turn_time < std::chrono::seconds(1)) {
    // The round's reader must hang up on the stalled answer by itself.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.hung_up_streams() == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
  }
  ran.hung_up = server.hung_up_streams();
  ran.requests = server.requests();
  return ran;
}

CannedResponse calls(size_t count, size_t first_id = 0) {
  std::vector<std::string> items;
  for (size_t i = 0; i < count; ++i)
    items.push_back(test::call_item("bot_a", "c" + std::to_string(first_id + i)));
  return test::event_stream(test::completed(items));
}

CannedResponse says(const std::string& text) {
  return test::event_stream(test::completed({test::message_item(text)}));
}

TEST(ChatGptTurn, AStopBeforeTheTurnSendsNothing) {
  Turn turn;
  turn.answers = {says("never")};
  turn.stop_before = true;
  const Ran ran = run(turn);
  EXPECT_EQ(ran.outcome.kind, Kind::Stopped);
  EXPECT_TRUE(ran.requests.empty());
}

TEST(ChatGptTurn, StreamedTextIsCompletedByTheFinalText) {
  Turn turn;
  turn.with_tools = false;
  turn.answers = {
      test::event_stream(test::delta("Hel") + test::completed({test::message_item("Hello")}))};
  const Ran ran = run(turn);
  EXPECT_EQ(ran.outcome.kind, Kind::Completed);
  EXPECT_EQ(ran.reply, "Hello");
  EXPECT_EQ(ran.deltas, (std::vector<std::string>{"Hel", "lo"}));
  ASSERT_EQ(ran.requests.size(), 1u);
  EXPECT_EQ(ran.requests[0].body,
            R"({"model":"gpt-x","instructions":"sys","input":[{"role":"user","content":"hi"}],)"
            R"("store":false,"stream":true})");
}

TEST(ChatGptTurn, AToolRoundSendsResultsBackAndTheNextRoundFollowsTheStreamedText) {
  Turn turn;
  const std::string call_a =
      R"({"type":"function_call","namespace":"vesk","name":"bot_a","call_id":"c1","arguments":"{\"x\":1}","created_by":"z"})";
  turn.answers = {
      test::event_stream(test::delta("Looking. ") +
                         test::completed({R"({"type":"reasoning","summary":[]})", call_a,
                                          test::call_item("bot_a", "c2")})),
      test::event_stream(test::delta("Dx") + test::completed({test::message_item("Done")}))};
  int n = 0;
  turn.executor = [&](const std::string&, const json::Object&) {
    return ++n == 1 ? ChatGptToolAnswer{true, R"({"isError":true})"}
                    : ChatGptToolAnswer{false, "No such file."};
  };
  const Ran ran = run(turn);
  EXPECT_EQ(ran.outcome.kind, Kind::Completed);
  EXPECT_EQ(ran.reply, "Looking. Done");
  EXPECT_EQ(ran.deltas, (std::vector<std::string>{"Looking. ", "Dx"}));
  EXPECT_EQ(ran.executed, (std::vector<std::string>{R"(bot_a {"x":1})", "bot_a {}"}));
  ASSERT_EQ(ran.requests.size(), 2u);
  const json::Value body = json::parse(ran.requests[1].body);
  EXPECT_EQ(
      json::to_string(*body.as_object().find("input")),
      R"([{"role":"user","content":"hi"},)"
      R"({"type":"function_call","namespace":"vesk","name":"bot_a","call_id":"c1","arguments":"{\"x\":1}"},)" +
          test::call_item("bot_a", "c2") +
          R"(,{"type":"function_call_output","call_id":"c1","output":"{\"isError\":true}"},)"
          R"({"type":"function_call_output","call_id":"c2","output":"{\"ok\":false,\"error\":\"No such file.\"}"}])");
  EXPECT_EQ(json::to_string(*body.as_object().find("tools")),
            R"([{"type":"namespace","name":"vesk","description":"Vesk bot tools. The app enforces )"
            R"(the bot's existing permissions.","tools":[{"type":"function","name":"bot_a",)"
            R"("description":"A","parameters":{"type":"object"},"strict":false}]}])");
  EXPECT_EQ(json::to_string(*body.as_object().find("parallel_tool_calls")), "false");
}

TEST(ChatGptTurn, LimitsAndRefusalsEndTheTurn) {
  const std::string limit = "The ChatGPT turn reached its local tool-call limit.";
  const std::string no_tool = "ChatGPT requested a tool this bot does not have.";
  std::vector<CannedResponse> nine_rounds;
  for (size_t r = 0; r < 8; ++r) nine_rounds.push_back(calls(1, r));
  struct Case {
    std::string name;
    Turn turn;
    std::string failure;  // empty: completes
    size_t executed;
  };
  std::vector<Case> cases;
  {
    Turn t;
    t.answers = {test::event_stream(test::delta(" \n ") + test::completed({}))};
    cases.push_back({"blank reply", t, "ChatGPT did not return a reply.", 0});
  }
  {
    Turn t;
    // No-break, ideographic and line separator spaces are white space too.
    t.answers = {says("\u00a0\u3000\u2028")};
    cases.push_back({"unicode blank reply", t, "ChatGPT did not return a reply.", 0});
  }
  {
    Turn t;
    t.with_tools = false;
    t.answers = {calls(1)};
    cases.push_back({"no tools", t, no_tool, 0});
  }
  {
    Turn t;
    t.definitions = {json::parse(R"({"name":"Bot_a","inputSchema":{}})")};
    t.answers = {calls(1)};
    cases.push_back({"nothing exported", t, no_tool, 0});
  }
  {
    Turn t;
    t.answers = nine_rounds;
    t.answers.push_back(calls(1, 100));
    cases.push_back({"ninth round calls", t, limit, 8});
  }
  {
    Turn t;
    t.answers = nine_rounds;
    t.answers.push_back(says("fine"));
    cases.push_back({"ninth round answers", t, "", 8});
  }
  {
    Turn t;
    t.answers = {calls(10), calls(7, 10)};
    cases.push_back({"seventeen calls", t, limit, 10});
  }
  {
    Turn t;
    t.answers = {test::event_stream(
        test::completed({test::call_item("bot_a", "same"), test::call_item("bot_a", "same")}))};
    cases.push_back({"repeated id", t, "ChatGPT repeated a function call ID.", 0});
  }
  {
    Turn t;
    t.answers = {test::event_stream(test::delta(std::string(262145, 'x')))};
    cases.push_back({"reply too long", t, "The ChatGPT reply exceeded the local size limit.", 0});
  }
  {
    Turn t;
    t.message = std::string(1048577, 'm');
    cases.push_back(
        {"request too large", t, "The ChatGPT turn exceeded the local context limit.", 0});
  }
  {
    Turn t;
    t.answers = {test::event_stream(test::sse(R"({"type":"error","code":"model_not_found"})"))};
    cases.push_back(
        {"stream failure", t,
         "This model is not available on the connected ChatGPT account. Refresh the bot's models.",
         0});
  }
  for (const Case& c : cases) {
    const Ran ran = run(c.turn);
    EXPECT_EQ(ran.outcome.kind, c.failure.empty() ? Kind::Completed : Kind::Failed) << c.name;
    EXPECT_EQ(ran.outcome.failure, c.failure) << c.name;
    EXPECT_EQ(ran.executed.size(), c.executed) << c.name;
  }
}

TEST(ChatGptTurn, ToolStepsFailWhenTheToolOrItsAnswerSaysSo) {
  vesk::testing::TempDir dir;
  Turn turn;
  turn.activity = start_activity_run(dir.path(), "bot:a:t1", "a", "r1", false);
  ASSERT_TRUE(turn.activity);
  const std::vector<ChatGptToolAnswer> answers = {{false, "refused"},
                                                  {true, R"({"isError":true})"},
                                                  {true, R"({"ok":false})"},
                                                  {true, R"({"ok":true,"isError":true})"},
                                                  {true, "plain text"},
                                                  {true, R"({"ok":"false"})"},
                                                  {true, R"([{"isError":true}])"}};
  turn.answers = {calls(answers.size()), says("ok")};
  size_t at = 0;
  turn.executor = [&](const std::string&, const json::Object&) { return answers.at(at++); };
  EXPECT_EQ(run(turn).outcome.kind, Kind::Completed);
  const ActivitySnapshot snapshot = read_activity_snapshot(dir.path(), std::nullopt, {"r1"});
  ASSERT_EQ(snapshot.runs.size(), 1u);
  std::vector<ActivityOutcome> states;
  for (const ActivityStep& step : snapshot.runs[0].steps) states.push_back(step.state);
  using O = ActivityOutcome;
  EXPECT_EQ(states, (std::vector<O>{O::Failed, O::Failed, O::Failed, O::Failed, O::Finished,
                                    O::Finished, O::Finished}));
}

TEST(ChatGptTurn, LongToolResultsAreCutAtACharacterBoundary) {
  Turn turn;
  turn.answers = {calls(1), says("ok")};
  // "é" takes bytes 32767 and 32768, so the cut falls before it.
  const std::string result = std::string(32767, 'a') + "é" + std::string(7231, 'b');
  turn.executor = [&](const std::string&, const json::Object&) {
    return ChatGptToolAnswer{true, result};
  };
  const Ran ran = run(turn);
  ASSERT_EQ(ran.requests.size(), 2u);
  const json::Value body = json::parse(ran.requests[1].body);
  const json::Value& output = body.as_object().find("input")->as_array().back();
  EXPECT_EQ(output.as_object().find("output")->as_string(),
            std::string(32767, 'a') + "\n[Vesk truncated this tool result.]");
}

TEST(ChatGptTurn, AnImageTravelsAsADataUrlOutsideTheSizeCheck) {
  Turn turn;
  turn.with_tools = false;
  turn.image = std::string(2 << 20, 'A');
  turn.message = std::string(1000000, 'm');
  turn.answers = {says("a cat")};
  const Ran ran = run(turn);
  EXPECT_EQ(ran.outcome.kind, Kind::Completed);
  ASSERT_EQ(ran.requests.size(), 1u);
  const json::Value body = json::parse(ran.requests[0].body);
  const json::Value& content =
      body.as_object().find("input")->as_array()[0].as_object().find("content")->as_array()[1];
  EXPECT_EQ(content.as_object().find("image_url")->as_string(),
            "data:image/png;base64," + *turn.image);
  EXPECT_EQ(content.as_object().find("detail")->as_string(), "auto");
}

TEST(ChatGptTurn, AStalledStreamEndsWithTheTurn) {
  CannedResponse stalled = test::event_stream(test::delta("Hel"));
  stalled.pieces = {{std::chrono::seconds(60), test::completed({})}};
  Turn stopped_turn;
  stopped_turn.answers = {stalled};
  stopped_turn.stop_on_delta = true;
  const Ran stopped = run(stopped_turn);
  EXPECT_EQ(stopped.outcome.kind, Kind::Stopped);
  EXPECT_EQ(stopped.reply, "Hel");
  EXPECT_EQ(stopped.hung_up, 1u);

  Turn late;
  late.answers = {stalled};
  late.turn_time = std::chrono::milliseconds(300);
  const Ran timed_out = run(late);
  EXPECT_EQ(timed_out.outcome.failure, "ChatGPT did not answer in time.");
  EXPECT_EQ(timed_out.hung_up, 1u);
}

}  // namespace
}  // namespace vesk::desktop::bots
