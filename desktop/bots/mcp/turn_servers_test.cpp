#include "desktop/bots/mcp/turn_servers.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "desktop/bots/mcp/fingerprint.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using core::agent_forms::RuleMode;

TEST(McpTurnServers, TargetsNeverCarrySecrets) {
  struct Case {
    const char* entry;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {R"({"command":"npx","args":["-y","server"],"env":{"TOKEN":"s3cret"}})", "npx"},
      {R"({"url":"https://user:pw@mcp.example.com:8443/path/x?key=s3cret#frag"})",
       "https://mcp.example.com:8443"},
      {R"({"type":"sse","url":"http://mcp.example.com/sse","headers":{"Authorization":"x"}})",
       "http://mcp.example.com"},
      {R"({"url":"not a url"})", ""},
      {R"({"args":[]})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mcp_entry_target(json::parse(c.entry)), c.target) << c.entry;
}

TEST(McpTurnServers, TheSplitFollowsTheModeTheRulesAndTheGate) {
  vesk::testing::TempDir dir;
  ApprovalRulesStore rules(dir / "mcp-approvals.json");
  ASSERT_FALSE(rules.set_rule("ana", "web", {RuleMode::Tools, {"fetch"}}));
  ASSERT_FALSE(rules.set_rule("ana", "Big Server", {RuleMode::All, {}}));
  const json::Object servers = json::parse(R"({"web":{"url":"https://x.test/mcp"},
      "fs":{"command":"npx"},"Big Server":{"command":"big"}})")
                                   .as_object();
  auto names = [](const TurnMcpSplit& split) {
    std::string out;
    for (const auto& [name, config] : split.servers) out += name + ";";
    out += " open:";
    for (const auto& name : split.open) out += name + ";";
    out += " gated:";
    for (const auto& [name, server] : split.gated) out += name + ";";
    out += " off:";
    for (const auto& name : split.off) out += name + ";";
    return out;
  };
  struct Case {
    const char* what;
    TurnRules rules;
    bool gate;
    const char* split;
  };
  const Case cases[] = {
      {"autonomous", turn_rules_of(&rules, "ana", false), true,
       "fs;web; open:fs; gated:web; off:Big Server;"},
      {"autonomous without a gate", turn_rules_of(&rules, "ana", false), false,
       "fs; open:fs; gated: off:Big Server;web;"},
      {"ask", turn_rules_of(&rules, "ana", true), true,
       "fs;web; open: gated:fs;web; off:Big Server;"},
      {"no store", turn_rules_of(nullptr, "ana", false), true,
       "fs;web; open: gated:fs;web; off:Big Server;"},
      {"another bot", turn_rules_of(&rules, "max", false), true,
       "Big Server;fs;web; open:Big Server;fs;web; gated: off:"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names(split_turn_mcp_servers(servers, c.rules, c.gate)), c.split) << c.what;

  const TurnMcpSplit autonomous =
      split_turn_mcp_servers(servers, turn_rules_of(&rules, "ana", false), true);
  EXPECT_EQ(autonomous.gated.at("web").mode, RuleMode::Tools);
  EXPECT_EQ(autonomous.gated.at("web").tools, (std::set<std::string>{"fetch"}));
  EXPECT_EQ(autonomous.gated.at("web").target, "https://x.test");
  EXPECT_EQ(autonomous.gated.at("web").fingerprint,
            mcp_server_fingerprint("web", json::parse(R"({"url":"https://x.test/mcp"})")));

  TurnServers table;
  add_actions_server(table, "ana");
  EXPECT_EQ(table.at("vesk-actions").mode, RuleMode::All);
  EXPECT_EQ(table.at("vesk-actions").target, "Vesk team and bot actions");
  EXPECT_EQ(table.at("vesk-actions").fingerprint,
            mcp_server_fingerprint("vesk-actions", json::parse(R"({"bot":"ana"})")));

  // A damaged rules file makes every server need approval.
  vesk::testing::write_file(dir / "mcp-approvals.json", "{damaged");
  EXPECT_EQ(turn_rules_of(&rules, "ana", false), std::nullopt);
}

TEST(McpTurnServers, TheRuleOfAServerAndTheToolsItProtects) {
  const TurnRules saved =
      BotApprovalRules{{"web", {RuleMode::Tools, {"fetch"}}}, {"fs", {RuleMode::All, {}}}};
  struct Case {
    TurnRules rules;
    const char* server;
    const char* tool;
    bool protects;
  };
  const Case cases[] = {
      {saved, "web", "fetch", true},      {saved, "web", "fetch_all", false},
      {saved, "fs", "anything", true},    {saved, "other", "anything", false},
      {std::nullopt, "other", "x", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule_protects_tool(rule_for_server(c.rules, c.server), c.tool), c.protects)
        << c.server << "/" << c.tool;
  }
}

TEST(McpTurnServers, ARegistrationHoldsTheTableWhileTheTurnRuns) {
  auto gate = std::make_shared<McpGate>();
  const json::Value bash = json::parse(R"({"tool_name":"Bash","tool_input":{"command":"ls"}})");
  {
    TurnServers table;
    add_actions_server(table, "ana");
    TurnRegistration turn(gate, "bot:ana:t1", std::move(table));
    EXPECT_EQ(gate->decide("bot:ana:t1", bash).reason, kGateHeld);
  }
  EXPECT_EQ(gate->decide("bot:ana:t1", bash).reason, kGateNoTurn);
}

}  // namespace
}  // namespace vesk::desktop::bots
