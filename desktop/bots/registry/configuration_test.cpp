// The configuration change's JSON form read from text and from a parsed value, the card items and
// the MCP entry of each operation, and the operation schemas.
#include "desktop/bots/registry/configuration.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::desktop::bots {
namespace {

using json::Value;

// The written form of what `text` reads as, or "!" and the failure without its place.
std::string read_from_text(const std::string& text) {
  try {
    return json::to_string(json::from_str<ConfigurationChange>(text));
  } catch (const json::Error& e) {
    std::string message = e.what();
    if (const auto at = message.find(" at line "); at != std::string::npos) message.resize(at);
    return "!" + message;
  }
}

std::string read_from_value(const std::string& text) {
  try {
    return json::to_string(json::from_value<ConfigurationChange>(json::parse(text)));
  } catch (const json::Error& e) {
    return std::string("!") + e.what();
  }
}

TEST(ConfigurationChange, ReadsTheSameFromTextAndValueAndWritesEveryField) {
  struct Case {
    const char* input;
    const char* read;
  };
  const Case cases[] = {
      {R"({"operation":"addSkill","path":"/s"})",
       R"({"operation":"addSkill","path":"/s","name":"","digest":""})"},
      {R"({"operation":"addMcpCommand","name":"n","command":"c"})",
       R"({"operation":"addMcpCommand","name":"n","command":"c","args":[]})"},
      {R"({"instructions":"x","operation":"updateInstructions"})",
       R"({"operation":"updateInstructions","instructions":"x"})"},
      {R"({"name":"a","operation":"createBot","instructions":"i"})",
       R"({"operation":"createBot","name":"a","instructions":"i"})"},
      {R"(["addMcpUrl","n","u"])", R"({"operation":"addMcpUrl","name":"n","url":"u"})"},
      {R"(["addSkill","/p","n"])",
       R"({"operation":"addSkill","path":"/p","name":"n","digest":""})"},
      {R"(["addMcpCommand","n","c"])",
       R"({"operation":"addMcpCommand","name":"n","command":"c","args":[]})"},
      // Keys of another operation are refused, not skipped.
      {R"({"operation":"updateInstructions","instructions":"x","name":"n"})",
       "!unknown field `name`, expected `instructions`"},
      {R"({"operation":"addSkill","path":"/s","url":"u"})",
       "!unknown field `url`, expected one of `path`, `name`, `digest`"},
      {R"({"operation":"addMcpUrl","name":"n","url":"u","args":[]})",
       "!unknown field `args`, expected `name` or `url`"},
      {R"({"operation":"addMcpCommand","name":"n","command":"c","url":"u"})",
       "!unknown field `url`, expected one of `name`, `command`, `args`"},
      {R"({"operation":"createBot","name":"n","instructions":"i","path":"/p"})",
       "!unknown field `path`, expected `name` or `instructions`"},
      {R"({"operation":"AddSkill","path":"/s"})",
       "!unknown variant `AddSkill`, expected one of `updateInstructions`, `addSkill`, "
       "`addMcpUrl`, `addMcpCommand`, `createBot`"},
      {R"({"operation":"updateInstructions","instructions":null})",
       "!invalid type: null, expected a string"},
      {R"({"operation":"addSkill","path":"/s","digest":null})",
       "!invalid type: null, expected a string"},
      {R"({"operation":"addMcpCommand","name":"n","command":"c","args":"x"})",
       "!invalid type: string \"x\", expected a sequence"},
      {R"({"operation":"addMcpCommand","name":"n","command":"c","args":[1]})",
       "!invalid type: integer `1`, expected a string"},
      {R"({"operation":"createBot"})", "!missing field `name`"},
      {R"({"operation":"createBot","name":"n"})", "!missing field `instructions`"},
      {R"({"operation":"addMcpUrl","name":"n"})", "!missing field `url`"},
      {R"({"name":"n"})", "!missing field `operation`"},
      {"[]", "!missing field `operation`"},
      {"3", "!invalid type: integer `3`, expected internally tagged enum ConfigurationChange"},
      {R"(["addSkill"])",
       "!invalid length 0, expected struct variant ConfigurationChange::AddSkill with 3 elements"},
      {R"(["addMcpCommand","n"])",
       "!invalid length 1, expected struct variant ConfigurationChange::AddMcpCommand with 3 "
       "elements"},
      {R"(["updateInstructions"])",
       "!invalid length 0, expected struct variant ConfigurationChange::UpdateInstructions with 1 "
       "element"},
      {R"(["createBot","a","b","c"])", "!invalid length 3, expected 2 elements in sequence"},
      {R"(["updateInstructions","a","b"])", "!invalid length 2, expected 1 element in sequence"},
      {R"(["addSkill","/p","n","d","e"])", "!invalid length 4, expected 3 elements in sequence"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_from_text(c.input), c.read) << c.input;
    EXPECT_EQ(read_from_value(c.input), c.read) << c.input;
  }
  EXPECT_EQ(read_from_text(R"({"operation":"createBot","name":"a","name":"b","instructions":"i"})"),
            "!duplicate field `name`");
  EXPECT_EQ(read_from_text(R"({"operation":"createBot","operation":"createBot"})"),
            "!duplicate field `operation`");
}

TEST(ConfigurationChange, CardItemsAndMcpEntryOfEachOperation) {
  namespace op = configuration_change;
  using Items = std::vector<std::string>;
  struct Case {
    ConfigurationChange change;
    Items items;
    const char* mcp;  // "name=config", or null for none
  };
  const Case cases[] = {
      {op::UpdateInstructions{"\n  Seja breve.\u00a0\n\n"}, Items{"Seja breve."}, nullptr},
      {op::AddSkill{" /s ", " nome ", "d"}, Items{" nome ", " /s "}, nullptr},
      {op::AddMcpUrl{" srv ", " http://x/mcp "}, Items{" srv ", " http://x/mcp "},
       R"( srv ={"type":"http","url":" http://x/mcp "})"},
      {op::AddMcpCommand{"srv", "npx", {}}, Items{"srv", R"(["npx"])"},
       R"(srv={"type":"stdio","command":"npx","args":[]})"},
      {op::AddMcpCommand{"srv", "C:\\run \"it\"", {"-a", "b\"c"}},
       Items{"srv", R"(["C:\\run \"it\"","-a","b\"c"])"},
       R"(srv={"type":"stdio","command":"C:\\run \"it\"","args":["-a","b\"c"]})"},
      {op::CreateBot{"  Ana \t", "\n Ajude. \n"}, Items{"Ana", "Ajude."}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string label = json::to_string(c.change);
    EXPECT_EQ(change_card_items(c.change), c.items) << label;
    const auto entry = change_mcp_server(c.change);
    if (c.mcp == nullptr) {
      EXPECT_FALSE(entry) << label;
    } else {
      ASSERT_TRUE(entry) << label;
      EXPECT_EQ(entry->first + "=" + json::to_string(entry->second), c.mcp);
    }
  }
}

TEST(ConfigurationChange, OperationSchemaPutsTheOperationLastAmongPropertiesAndFirstRequired) {
  const Value schema = change_operation_schema(
      "addMcpCommand", json::Object{{"name", json::Object{{"type", "string"}}}}, {"name"});
  EXPECT_EQ(json::to_string(schema),
            R"({"type":"object","properties":{"name":{"type":"string"},)"
            R"("operation":{"const":"addMcpCommand"}},"required":["operation","name"],)"
            R"("additionalProperties":false})");
}

}  // namespace
}  // namespace vesk::desktop::bots
