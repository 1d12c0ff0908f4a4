#include "desktop/bots/engines/chatgpt_tools.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

std::vector<json::Value> exported(const std::string& definitions) {
  std::set<std::string> offered;
  std::vector<json::Value> tools;
  const json::Value parsed = json::parse(definitions);
  for (const json::Value& definition : parsed.as_array()) {
    json::Value tool = chatgpt_tool_schemas(definition, offered);
    if (!tool.is_null()) tools.push_back(std::move(tool));
  }
  return tools;
}

std::string names(const std::vector<json::Value>& tools) {
  std::string out;
  for (const json::Value& tool : tools) out += tool.as_object().find("name")->as_string() + " ";
  return out;
}

TEST(ChatGptTools, OnlyBotAndVeskNamesWithObjectSchemasAreOffered) {
  const auto tools = exported(R"([
    {"name":"bot_read_self","description":"Reads","inputSchema":{"type":"object"}},
    {"name":"vesk_worker_start","inputSchema":{}},
    {"name":"Bot_x","inputSchema":{}},
    {"name":"bot-x","inputSchema":{}},
    {"name":"mcp__srv__tool","inputSchema":{}},
    {"name":"bot_a","inputSchema":[]},
    {"name":"bot_a","inputSchema":{}},
    {"name":"bot_read_self","inputSchema":{"other":1}}
  ])");
  EXPECT_EQ(names(tools), "bot_read_self vesk_worker_start ");
  EXPECT_EQ(json::to_string(tools[0]),
            R"({"type":"function","name":"bot_read_self","description":"Reads",)"
            R"("parameters":{"type":"object"},"strict":false})");
  EXPECT_EQ(json::to_string(tools[1]),
            R"({"type":"function","name":"vesk_worker_start","description":"",)"
            R"("parameters":{},"strict":false})");
}

TEST(ChatGptTools, FunctionCallsAreCheckedInOrder) {
  const auto tools = exported(R"([{"name":"bot_a","inputSchema":{}}])");
  const std::string id128(128, 'i');
  struct Case {
    std::string item;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {R"({"namespace":"vesk","call_id":"c","arguments":"{}"})",
       "ChatGPT sent an unnamed function call."},
      {R"({"name":"bot_a","call_id":"c","arguments":"{}"})",
       "ChatGPT requested a tool this bot does not have."},
      {R"({"name":"bot_b","namespace":"vesk","call_id":"c","arguments":"{}"})",
       "ChatGPT requested a tool this bot does not have."},
      {R"({"name":"bot_a","namespace":"vesk","caller":{"type":"code"},"call_id":"c","arguments":"{}"})",
       "ChatGPT requested a tool this bot does not have."},
      {R"({"name":"bot_a","namespace":"vesk","status":"in_progress","call_id":"c","arguments":"{}"})",
       "ChatGPT returned an unfinished function call."},
      {R"({"name":"bot_a","namespace":"vesk","call_id":")" + id128 + R"(x","arguments":"{}"})",
       "ChatGPT returned a function call without a valid ID."},
      {R"({"name":"bot_a","namespace":"vesk","call_id":"","arguments":"{}"})",
       "ChatGPT returned a function call without a valid ID."},
      {R"({"name":"bot_a","namespace":"vesk","call_id":"c1","arguments":"[]"})",
       "ChatGPT sent invalid function arguments."},
      {R"({"name":"bot_a","namespace":"vesk","call_id":"c2","arguments":"1"})",
       "ChatGPT sent invalid function arguments."},
      {R"({"name":"bot_a","namespace":"vesk","call_id":"c3","arguments":{}})",
       "ChatGPT sent invalid function arguments."},
      {R"({"name":"bot_a","namespace":"vesk","status":null,"caller":null,"call_id":")" + id128 +
           R"(","arguments":"{\"k\":1}"})",
       ""},
      {R"({"name":"bot_a","namespace":"vesk","caller":{"type":"direct"},"call_id":")" + id128 +
           R"(","arguments":"{}"})",
       "ChatGPT repeated a function call ID."},
  };
  std::set<std::string> accepted;
  for (const Case& c : cases) {
    auto parsed = parse_chatgpt_function_call(json::parse(c.item), tools, accepted);
    if (c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<ChatGptCall>(parsed)) << c.item;
      const auto& call = std::get<ChatGptCall>(parsed);
      EXPECT_EQ(call.name, "bot_a");
      EXPECT_EQ(call.call_id, id128);
      EXPECT_EQ(json::to_string(json::Value(call.arguments)), R"({"k":1})");
    } else {
      EXPECT_EQ(std::get<std::string>(parsed), c.refusal) << c.item;
    }
  }
}

TEST(ChatGptTools, ReplayKeepsMessagesCallsAndSealedReasoning) {
  struct Case {
    std::string item;
    std::string kept;  // "null" when dropped
  } cases[] = {
      {R"({"type":"message","created_by":"x","id":"m"})", R"({"type":"message","id":"m"})"},
      {R"({"id":"f","type":"function_call"})", R"({"id":"f","type":"function_call"})"},
      {R"({"type":"reasoning","encrypted_content":"e"})",
       R"({"type":"reasoning","encrypted_content":"e"})"},
      {R"({"type":"reasoning","summary":[]})", "null"},
      {R"({"type":"web_search_call"})", "null"},
      {R"({"type":1})", "null"},
      {R"("message")", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_string(keep_replayable_output_item(json::parse(c.item))), c.kept) << c.item;
  }
}

TEST(ChatGptTools, AnswerTextJoinsOutputTextAndRefusals) {
  const json::Value output = json::parse(R"([
    {"type":"reasoning","content":[{"type":"output_text","text":"no"}]},
    {"type":"message","content":[{"type":"output_text","text":"Hel"},{"type":"refusal","refusal":"lo"},
      {"type":"output_text","text":1},{"type":"other","text":"no"}]},
    {"type":"message","content":"no"},
    {"type":"message","content":[{"type":"output_text","text":"!"}]}
  ])");
  EXPECT_EQ(message_output_text(output.as_array()), "Hello!");
}

}  // namespace
}  // namespace vesk::desktop::bots
