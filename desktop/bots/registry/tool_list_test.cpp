// The bot tool list: its golden text, the order around the catalogue's own tools, and which list
// an origin selects.
#include "desktop/bots/registry/tool_list.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/agents/tool_definitions.hpp"
#include "core/json/json.hpp"
#include "testing/golden_file.hpp"

namespace vesk::desktop::bots {
namespace {

using json::Array;
using json::Object;
using json::Value;

std::string names_of(const Array& tools) {
  std::string out;
  for (const Value& tool : tools) out += (out.empty() ? "" : ",") + tool.get("name")->as_string();
  return out;
}

const Value& named(const Array& tools, std::string_view name) {
  for (const Value& tool : tools) {
    if (tool.get("name")->as_string() == name) return tool;
  }
  throw std::runtime_error("no tool " + std::string(name));
}

BotToolCatalogue stub_catalogue() {
  return BotToolCatalogue{
      [] {
        return Array{Object{{"name", "bot_read_self"}}, Object{{"name", "bot_request"}}};
      },
      [] {
        return Array{Object{{"name", "bot_trigger_only"}}};
      }};
}

TEST(BotToolList, MatchesItsGoldenText) {
  vesk::testing::expect_golden_file(
      std::filesystem::path(VESK_BOTS_TESTDATA) / "bot_tool_list.json",
      json::to_string_pretty(Value(build_bot_tools(BotToolCatalogue{}))) + "\n");
}

TEST(BotToolList, OwnToolsFirstThenProposalConnectorAndTeamTools) {
  const Array tools = build_bot_tools(stub_catalogue());
  const Array team =
      core::agents::adapt_tools_for_bot(core::agents::orchestration_tool_definitions());
  EXPECT_EQ(names_of(tools),
            "bot_read_self,bot_request,bot_configure,bot_connector_list,bot_connector_read,"
            "bot_github_read_pull_request,bot_github_prepare_review," +
                names_of(team));
  EXPECT_EQ(names_of(team).find("vesk_report,"), std::string::npos);
  EXPECT_NE(names_of(team).find("vesk_worker_start"), std::string::npos);
  EXPECT_EQ(json::to_string(*named(tools, "vesk_worker_start").get("inputSchema")->get("required")),
            R"(["memberId","agent","worktree"])");

  // The three reading tools carry the read-only hint; the proposal and review tools none.
  for (const char* name :
       {"bot_connector_list", "bot_connector_read", "bot_github_read_pull_request"}) {
    EXPECT_EQ(json::to_string(*named(tools, name).get("annotations")), R"({"readOnlyHint":true})")
        << name;
  }
  for (const char* name : {"bot_configure", "bot_github_prepare_review"}) {
    EXPECT_EQ(named(tools, name).get("annotations"), nullptr) << name;
  }
}

TEST(BotToolList, OriginChoosesTriggerBotOrAgentTools) {
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  const std::string bot_list = names_of(build_bot_tools(stub_catalogue()));
  const std::string agent_list = names_of(core::agents::all_tool_definitions());
  struct Case {
    std::optional<std::string> origin;
    std::string names;
  };
  const Case cases[] = {
      {"bot:ana:auto-" + hex32, "bot_trigger_only"},
      {"bot:ana:auto-0123456789Abcdef0123456789abcdef", bot_list},
      {"bot:ana:auto-" + hex32.substr(1), bot_list},
      {"bot:ana:auto-" + hex32 + "0", bot_list},
      {"bot:ana:t1", bot_list},
      {"bot:ana:ch-auto-" + hex32, bot_list},
      {"terminal-session-7", agent_list},
      {std::nullopt, agent_list},
  };
  for (const Case& c : cases) {
    const auto origin = c.origin ? std::optional<std::string_view>(*c.origin) : std::nullopt;
    EXPECT_EQ(names_of(tools_for_origin(origin, stub_catalogue())), c.names)
        << c.origin.value_or("none");
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
