#include "desktop/bots/mcp_turn_servers.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "desktop/bots/mcp_fingerprint.hpp"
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

TEST(McpTurnServers, TheTurnsTableFollowsTheModeAndTheRules) {
  vesk::testing::TempDir dir;
  ApprovalRulesStore rules(dir / "mcp-approvals.json");
  ASSERT_FALSE(rules.set_rule("ana", "web", {RuleMode::Tools, {"fetch"}}));
  const json::Object servers =
      json::parse(R"({"fs":{"command":"npx"},"web":{"url":"https://x.test/mcp"}})").as_object();

  const TurnServers autonomous = turn_servers_of(servers, "ana", &rules, false, false);
  ASSERT_EQ(autonomous.size(), 2u);
  EXPECT_EQ(autonomous.at("fs").mode, RuleMode::None);
  EXPECT_EQ(autonomous.at("web").mode, RuleMode::Tools);
  EXPECT_EQ(autonomous.at("web").tools, (std::set<std::string>{"fetch"}));
  EXPECT_EQ(autonomous.at("web").target, "https://x.test");
  EXPECT_EQ(autonomous.at("fs").fingerprint,
            mcp_server_fingerprint("fs", json::parse(R"({"command":"npx"})")));

  const TurnServers ask = turn_servers_of(servers, "ana", &rules, true, true);
  EXPECT_EQ(ask.at("fs").mode, RuleMode::All);
  EXPECT_EQ(ask.at("web").mode, RuleMode::All);
  EXPECT_EQ(ask.at("vesk-actions").mode, RuleMode::All);
  EXPECT_EQ(ask.at("vesk-actions").target, "Vesk team and bot actions");
  EXPECT_EQ(ask.at("vesk-actions").fingerprint,
            mcp_server_fingerprint("vesk-actions", json::parse(R"({"bot":"ana"})")));

  vesk::testing::write_file(dir / "mcp-approvals.json", "{damaged");
  EXPECT_EQ(turn_servers_of(servers, "ana", &rules, false, false).at("fs").mode, RuleMode::All);
  EXPECT_EQ(turn_servers_of(servers, "ana", nullptr, false, false).at("fs").mode, RuleMode::All);
}

TEST(McpTurnServers, ARegistrationHoldsTheTableWhileTheTurnRuns) {
  auto gate = std::make_shared<McpGate>();
  const json::Value bash = json::parse(R"({"tool_name":"Bash","tool_input":{"command":"ls"}})");
  {
    TurnRegistration turn(gate, "bot:ana:t1",
                          turn_servers_of(json::Object{}, "ana", nullptr, true, true));
    EXPECT_EQ(gate->decide("bot:ana:t1", bash).reason, kGateHeld);
  }
  EXPECT_EQ(gate->decide("bot:ana:t1", bash).reason, kGateNoTurn);
}

}  // namespace
}  // namespace vesk::desktop::bots
