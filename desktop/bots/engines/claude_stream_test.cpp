#include "desktop/bots/engines/claude_stream.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::desktop::bots {
namespace {

struct Deltas final : TurnObserver {
  std::vector<std::string> pieces;
  void text_delta(std::string_view piece) override { pieces.emplace_back(piece); }
};

std::string delta(std::string_view text) {
  return R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
         std::string(text) + R"("}}})";
}

TEST(ClaudeStream, ResultLinesGiveTheReply) {
  struct Case {
    std::string line;
    std::optional<ClaudeResult> result;
  };
  const std::vector<Case> cases = {
      {R"({"type":"result","subtype":"success","is_error":false,"result":"Done."})",
       ClaudeResult{"Done.", true}},
      {R"({"type":"result","subtype":"error_max_turns","is_error":false})",
       ClaudeResult{"Claude ended with error_max_turns.", false}},
      {R"({"type":"result","subtype":"success","is_error":true,"result":"Not logged in"})",
       ClaudeResult{"Not logged in", false}},
      {R"({"type":"result","subtype":"success","is_error":"no","result":"x"})", std::nullopt},
      {R"({"type":"result","is_error":false,"result":"x"})", ClaudeResult{"x", false}},
      {R"({"type":"result","is_error":false})", ClaudeResult{"Claude ended with .", false}},
      {R"({"type":"result","subtype":null,"is_error":false,"result":"x"})", std::nullopt},
      {R"({"type":"result","subtype":"success","result":"x"})", std::nullopt},
      {"", std::nullopt},
      {"not json at all", std::nullopt},
      {"[1,2]", std::nullopt},
  };
  for (const auto& c : cases) {
    Deltas observer;
    ClaudeStreamReader reader(observer);
    reader.read_line(c.line);
    EXPECT_EQ(reader.result(), c.result) << c.line;
  }
}

TEST(ClaudeStream, DeltasStreamInOrderWhileTheResultIsTheReply) {
  Deltas observer;
  ClaudeStreamReader reader(observer);
  reader.read_line(R"({"type":"system","subtype":"init"})");
  reader.read_line(delta("Hel"));
  reader.read_line("garbage");
  reader.read_line(delta("lo"));
  reader.read_line(
      R"({"type":"stream_event","event":{"delta":{"type":"input_json_delta","partial_json":"{"}}})");
  reader.read_line(R"({"type":"result","subtype":"success","is_error":false,"result":"Hi."})");
  reader.read_line(R"({"type":"result","subtype":"success","is_error":false,"result":"Later."})");
  EXPECT_EQ(observer.pieces, (std::vector<std::string>{"Hel", "lo"}));
  EXPECT_EQ(reader.streamed_text(), "Hello");
  EXPECT_EQ(reader.result(), (ClaudeResult{"Later.", true}));
}

TEST(ClaudeStream, ToolUsesAreTrackedUpToTheirLimit) {
  Deltas observer;
  ClaudeStreamReader reader(observer);
  auto start = [](int i) {
    return R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"tool_use","id":"t)" +
           std::to_string(i) + R"(","name":"Bash"}}})";
  };
  reader.read_line(start(0));
  // The whole assistant message repeats the streamed start; it is tracked once.
  reader.read_line(
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t0","name":"Bash"},{"type":"tool_use","id":"t1","name":"Read"},{"type":"tool_use","name":"NoId"}]}})");
  EXPECT_EQ(reader.tracked_tool_uses(), 2u);
  reader.read_line(
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"never"}]}})");
  EXPECT_EQ(reader.tracked_tool_uses(), 2u);
  reader.read_line(
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t0","is_error":true}]}})");
  EXPECT_EQ(reader.tracked_tool_uses(), 1u);
  for (int i = 2; i < 200; ++i) reader.read_line(start(i));
  EXPECT_EQ(reader.tracked_tool_uses(), kMaxTrackedToolUses);
  const std::string long_id(129, 'x');
  reader.read_line(
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1"}]}})");
  reader.read_line(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":")" +
                   long_id + R"(","name":"Bash"}]}})");
  EXPECT_EQ(reader.tracked_tool_uses(), kMaxTrackedToolUses - 1);
}

TEST(ClaudeStream, ImageInputLine) {
  EXPECT_EQ(
      claude_image_input_line("look \"here\"", "iVBOR"),
      R"({"type":"user","session_id":"","parent_tool_use_id":null,"message":{"role":"user","content":[{"type":"text","text":"look \"here\""},{"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBOR"}}]}})"
      "\n");
}

}  // namespace
}  // namespace vesk::desktop::bots
