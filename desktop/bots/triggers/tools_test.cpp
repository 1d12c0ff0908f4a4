// The triggered turn's tool list and how a call's name and arguments select a tool.
#include "desktop/bots/tools/trigger_tools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/registry/tool_list.hpp"
#include "desktop/bots/tools/catalogue.hpp"

namespace vesk::desktop::bots {
namespace {

using json::Value;

std::vector<std::string> names_of(const json::Array& tools) {
  std::vector<std::string> names;
  for (const Value& tool : tools) names.push_back(tool.get("name")->as_string());
  return names;
}

TEST(TriggerTools, TheListIsTheConnectorToolsThenTheFourTriggerTools) {
  const json::Array tools = trigger_tool_schemas();
  EXPECT_EQ(names_of(tools),
            (std::vector<std::string>{"bot_connector_list", "bot_connector_read",
                                      "bot_trigger_event", "bot_trigger_read_pull_request",
                                      "bot_trigger_run_check", "bot_trigger_publish_review"}));
  const json::Array connectors =
      connector_tools_only(build_bot_tools(BotToolCatalogue{bot_tool_schemas, {}}));
  EXPECT_EQ(tools.at(0), connectors.at(0));
  EXPECT_EQ(tools.at(1), connectors.at(1));
  EXPECT_EQ(json::to_string(tools.at(3)),
            R"({"name":"bot_trigger_read_pull_request","description":"Read this PR's metadata or )"
            R"(one bounded diff page (set page starting at 1). No other PR may be selected.",)"
            R"("parameters":{"type":"object","properties":{"page":{"type":"integer","minimum":1,)"
            R"("maximum":10}},"additionalProperties":false}})");
  EXPECT_EQ(
      json::to_string(*tools.at(5).get("parameters")),
      R"({"type":"object","properties":{"baseSha":{"type":"string"},"review":{"type":"object",)"
      R"("properties":{"body":{"type":"string"},"comments":{"type":"array","items":{"type":"object",)"
      R"("properties":{"path":{"type":"string"},"line":{"type":"integer"},"side":{"type":"string",)"
      R"("enum":["LEFT","RIGHT"]},"body":{"type":"string"}},"required":["path","line","side","body"],)"
      R"("additionalProperties":false}}},"required":["body"],"additionalProperties":false}},)"
      R"("required":["baseSha","review"],"additionalProperties":false})");
}

TEST(TriggerTools, SelectsByExactNameAndRefusesArgumentsItCannotTake) {
  // {"t":"…"} is 8 bytes of frame around the text.
  const auto sized = [](size_t bytes) {
    return json::parse(R"({"t":")" + std::string(bytes - 8, 'x') + R"("})");
  };
  struct Case {
    std::string name;
    Value arguments;
    std::optional<TriggerTool> tool;
    std::string_view refusal;
  };
  const Case cases[] = {
      {"bot_trigger_event", json::Object{}, TriggerTool::Event, ""},
      {"bot_trigger_event", json::parse(R"({"x":1})"), std::nullopt, kTriggerToolUnavailable},
      {"bot_trigger_run_check", json::parse(R"({"sha":"a"})"), std::nullopt,
       kTriggerToolUnavailable},
      {"bot_connector_list", json::Object{}, TriggerTool::ConnectorList, ""},
      {"bot_trigger_publish_review", sized(kTriggerArgumentLimit), TriggerTool::Publish, ""},
      {"bot_trigger_publish_review", sized(kTriggerArgumentLimit + 1), std::nullopt,
       kTriggerArgumentsRefused},
      {"bot_trigger_event", json::Array{}, std::nullopt, kTriggerArgumentsRefused},
      {"bot_read_self", json::Object{}, std::nullopt, kTriggerToolUnavailable},
      {"bot_configure", json::Object{}, std::nullopt, kTriggerToolUnavailable},
      {"bot_trigger_even", json::Object{}, std::nullopt, kTriggerToolUnavailable},
  };
  for (const Case& c : cases) {
    const TriggerCall call = select_trigger_tool(c.name, c.arguments);
    EXPECT_EQ(call.tool, c.tool) << c.name;
    EXPECT_EQ(call.refusal, c.refusal) << c.name;
  }
}

TEST(TriggerTools, AReadOfThePullRequestSelectsOnlyADiffPage) {
  struct Case {
    std::string arguments;
    std::optional<uint32_t> page;
    bool refused;
  };
  const Case cases[] = {
      {"{}", std::nullopt, false},
      {R"({"page":null})", std::nullopt, false},
      {R"({"page":3})", 3, false},
      {R"({"page":"3"})", std::nullopt, true},
      {R"({"page":-1})", std::nullopt, true},
      {R"({"page":1.5})", std::nullopt, true},
      {R"({"page":4294967296})", std::nullopt, true},
      {R"({"page":1,"pr":2})", std::nullopt, true},
      {R"({"pr":2})", std::nullopt, true},
  };
  for (const Case& c : cases) {
    const PullPageChoice choice = read_pull_page_argument(json::parse(c.arguments));
    EXPECT_EQ(choice.page, c.page) << c.arguments;
    EXPECT_EQ(choice.refused, c.refused) << c.arguments;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
