// The bot's own tool definitions against their golden text, their schema shapes, the connector
// subset and the reading of a call's reason.
#include "desktop/bots/tools/catalogue.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json/json.hpp"
#include "desktop/bots/registry/tool_list.hpp"
#include "testing/golden_file.hpp"

namespace vesk::desktop::bots {
namespace {

using json::Array;
using json::Object;
using json::Value;

const Value& named(const Array& tools, std::string_view name) {
  for (const Value& tool : tools) {
    if (tool.get("name")->as_string() == name) return tool;
  }
  throw std::runtime_error("no tool " + std::string(name));
}

std::string names_of(const Array& tools) {
  std::string out;
  for (const Value& tool : tools) {
    if (!out.empty()) out += ',';
    out += tool.get("name")->as_string();
  }
  return out;
}

TEST(BotToolCatalogue, MatchesItsGoldenTextOnEveryCall) {
  const std::string text = json::to_string_pretty(Value(bot_tool_schemas())) + "\n";
  vesk::testing::expect_golden_file(
      std::filesystem::path(VESK_BOTS_TESTDATA) / "bot_tool_catalogue.json", text);
  EXPECT_EQ(json::to_string_pretty(Value(bot_tool_schemas())) + "\n", text);
  EXPECT_EQ(names_of(bot_tool_schemas()),
            "bot_read_self,bot_adjust_self,bot_attach_image,bot_ui_catalog,bot_list_workspaces,"
            "bot_memory_update,bot_memory_topic,bot_start_command,bot_commands_status,"
            "bot_stop_command,bot_request");
}

TEST(BotToolCatalogue, SchemaShapes) {
  const Array tools = bot_tool_schemas();
  EXPECT_EQ(json::to_string(*named(tools, "bot_read_self").get("inputSchema")),
            R"({"type":"object","properties":{},"additionalProperties":false})");
  EXPECT_EQ(json::to_string(*named(tools, "bot_commands_status").get("inputSchema")),
            R"({"type":"object","properties":{}})");
  for (const Value& variant :
       named(tools, "bot_adjust_self").get("inputSchema")->get("oneOf")->as_array()) {
    const Object& properties = variant.get("properties")->as_object();
    EXPECT_EQ((properties.end() - 1)->first, "operation");
    EXPECT_EQ(variant.get("required")->as_array().front().as_string(), "operation");
  }
  EXPECT_EQ(json::to_string(*named(tools, "bot_adjust_self")
                                 .get("inputSchema")
                                 ->get("oneOf")
                                 ->as_array()[1]
                                 .get("required")),
            R"(["operation"])");
  const Value& request = named(tools, "bot_request");
  EXPECT_NE(request.get("description")->as_string().find("vesk_*"), std::string::npos);
  EXPECT_EQ(
      json::to_string(*request.get("inputSchema")->get("properties")->get("kind")->get("enum")),
      R"(["project","commands"])");
}

TEST(BotToolCatalogue, OperationVariantTakesOnlyAnObjectOfProperties) {
  EXPECT_EQ(json::to_string(operation_variant_schema("x", Value("not an object"), {})),
            R"({"type":"object","properties":{"operation":{"const":"x"}},)"
            R"("required":["operation"],"additionalProperties":false})");
  EXPECT_EQ(json::to_string(operation_variant_schema(
                "y", Object{{"b", Object{{"type", "string"}}}, {"a", Object{{"type", "string"}}}},
                {"b", "a"})),
            R"({"type":"object","properties":{"b":{"type":"string"},"a":{"type":"string"},)"
            R"("operation":{"const":"y"}},"required":["operation","b","a"],)"
            R"("additionalProperties":false})");
}

TEST(BotToolCatalogue, TheProgramsBotListOpensWithTheElevenOwnTools) {
  const Array tools = build_bot_tools(program_tool_catalogue());
  ASSERT_GT(tools.size(), 12u);
  EXPECT_EQ(names_of(Array(tools.begin(), tools.begin() + 12)),
            names_of(bot_tool_schemas()) + ",bot_configure");
}

TEST(BotToolCatalogue, ConnectorSubset) {
  EXPECT_EQ(names_of(connector_tools_only(build_bot_tools(program_tool_catalogue()))),
            "bot_connector_list,bot_connector_read");
  EXPECT_TRUE(connector_tools_only(bot_tool_schemas()).empty());
  EXPECT_EQ(
      names_of(connector_tools_only(Array{Object{{"description", "no name"}}, Object{{"name", 7}},
                                          Object{{"name", "bot_connector_read"}}})),
      "bot_connector_read");
}

TEST(BotToolCatalogue, TextResultAlwaysCarriesTheFlag) {
  EXPECT_EQ(json::to_string(tool_text_result("ok", false)),
            R"({"content":[{"type":"text","text":"ok"}],"isError":false})");
}

TEST(BotToolCatalogue, RequiredReason) {
  std::string accented;
  for (int i = 0; i < 600; ++i) accented += "é";
  struct Case {
    const char* label;
    Value arguments;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"blank", Object{{"reason", "   "}}, std::nullopt},
      {"number", Object{{"reason", 5}}, std::nullopt},
      {"missing", Object{}, std::nullopt},
      {"not an object", Value("reason"), std::nullopt},
      {"trimmed", Object{{"reason", "  preciso  \n"}}, "preciso"},
      {"500 characters", Object{{"reason", "  " + accented}}, accented.substr(0, 1000)},
  };
  for (const Case& c : cases) {
    const auto got = required_reason(c.arguments);
    if (c.reason) {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.label;
      EXPECT_EQ(std::get<std::string>(got), *c.reason) << c.label;
    } else {
      ASSERT_TRUE(std::holds_alternative<ReasonMissing>(got)) << c.label;
      EXPECT_EQ(std::get<ReasonMissing>(got).text, "Informe o motivo com o campo reason.");
    }
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
