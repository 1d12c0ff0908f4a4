#include "desktop/bots/engines/bridge.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/mcp/fingerprint.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using core::agent_forms::RuleMode;

constexpr const char* kKey = "bot:ana:t1";
constexpr const char* kAutoKey = "bot:ana:auto-0123456789abcdef0123456789abcdef";

// A bot folder, the hub with a recording tool handler, the gate and the rules.
struct BridgeFixture : ::testing::Test {
  BridgeFixture() {
    write_bot(R"({"name":"Ana","provider":"chatgpt","approvalMode":"autonomous"})");
    auto hub = std::make_shared<core::agents::Hub>();
    hub->listening = true;
    hub->shared = std::make_shared<core::agents::HubState>("token");
    hub->shared->set_tool_handler([this](const std::string& session, const std::string& agent,
                                         const std::string& tool, const json::Value& arguments) {
      std::lock_guard lock(mutex);
      calls.push_back(session + "|" + agent + "|" + tool + "|" + json::to_string(arguments));
      return result;
    });
    hub->shared->register_session(
        kKey, [](core::agents::HarnessId, const json::Value&) { return false; });
    bridge.hub = hub;
    bridge.gate = gate;
    bridge.rules = rules;
  }
  void write_bot(const std::string& text) {
    vesk::testing::write_file(dir / "bots/ana/bot.json", text);
  }
  ChatGptToolAnswer call(const std::string& name, const json::Value& arguments,
                         bool triggered = false, const BotBridge* with = nullptr,
                         bool asked_at_start = false) {
    const HeldFolder bot = open_held_root(dir / "bots/ana");
    const std::string key = triggered ? kAutoKey : kKey;
    const TurnToolContext context{stop,
                                  [this] { return plan_on; },
                                  bot,
                                  with != nullptr ? with : &bridge,
                                  triggered,
                                  mcp,
                                  rules_at_start,
                                  bot_id,
                                  key,
                                  asked_at_start};
    return handle_turn_tool_call(context, name, arguments);
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return calls;
  }

  vesk::testing::TempDir dir;
  std::atomic<bool> stop{false};
  bool plan_on = true;
  std::shared_ptr<McpGate> gate = std::make_shared<McpGate>();
  std::shared_ptr<ApprovalRulesStore> rules =
      std::make_shared<ApprovalRulesStore>(dir / "mcp-approvals.json");
  BotBridge bridge;
  BotMcpTools mcp;
  TurnRules rules_at_start = BotApprovalRules{};
  std::string bot_id = "ana";
  std::mutex mutex;
  std::vector<std::string> calls;
  json::Value result = json::parse(
      R"({"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}],"isError":false})");
};

TEST_F(BridgeFixture, ACallIsCheckedAgainstTheTurnBeforeAnythingRuns) {
  const json::Value empty = json::Object{};
  struct Case {
    const char* what;
    std::function<void(BridgeFixture&)> setup;
    std::string name;
    json::Value arguments;
    bool triggered;
    std::string_view text;
  };
  const Case cases[] = {
      {"stopped", [](BridgeFixture& f) { f.stop = true; }, "bot_read_self", empty, false,
       kTurnNoLongerActive},
      {"plan usage off", [](BridgeFixture& f) { f.plan_on = false; }, "bot_read_self", empty, false,
       kTurnNoLongerActive},
      {"settings unreadable", [](BridgeFixture& f) { f.write_bot("{broken"); }, "bot_read_self",
       empty, false, kBotSettingsUnreadable},
      {"provider switched",
       [](BridgeFixture& f) { f.write_bot(R"({"name":"Ana","provider":"claude"})"); },
       "bot_read_self", empty, false, kProviderChangedDuringTurn},
      {"triggered turn reading itself", [](BridgeFixture&) {}, "bot_read_self", empty, true,
       kFunctionNotAvailable},
      {"triggered turn listing skills", [](BridgeFixture&) {}, "bot_skill_list", empty, true,
       kFunctionNotAvailable},
      {"arguments not an object", [](BridgeFixture&) {}, "bot_read_self", json::Array{}, false,
       kFunctionNotAvailable},
      {"a tool not in the list", [](BridgeFixture&) {}, "bot_nothing", empty, false,
       kFunctionNotAvailable},
      {"no hub session", [](BridgeFixture& f) { f.bridge.hub->shared->forget_session(kKey); },
       "bot_read_self", empty, false, kToolSessionUnavailable},
  };
  for (const Case& c : cases) {
    stop = false;
    plan_on = true;
    write_bot(R"({"name":"Ana","provider":"chatgpt","approvalMode":"autonomous"})");
    bridge.hub->shared->register_session(kKey, [](auto, const json::Value&) { return false; });
    c.setup(*this);
    EXPECT_EQ(call(c.name, c.arguments, c.triggered),
              (ChatGptToolAnswer{false, std::string(c.text)}))
        << c.what;
  }
  EXPECT_TRUE(recorded().empty());

  const HeldFolder bot = open_held_root(dir / "bots/ana");
  const std::string key = kKey;
  const TurnToolContext without{stop, [] { return true; }, bot,    nullptr, false,
                                mcp,  rules_at_start,      bot_id, key,     false};
  EXPECT_EQ(handle_turn_tool_call(without, "bot_read_self", empty),
            (ChatGptToolAnswer{false, std::string(kVeskToolsUnavailable)}));
}

TEST_F(BridgeFixture, AnAutonomousCallGoesStraightToTheHubAndItsTextItemsAreJoined) {
  EXPECT_EQ(call("bot_read_self", json::parse(R"({"x":1})")), (ChatGptToolAnswer{true, "a\nb"}));
  EXPECT_EQ(recorded(), std::vector<std::string>{R"(bot:ana:t1||bot_read_self|{"x":1})"});

  result = json::parse(R"({"isError":true})");
  EXPECT_EQ(call("vesk_team_read", json::Object{}), (ChatGptToolAnswer{false, ""}));

  // A triggered turn's own tools go the same way, under its session.
  bridge.hub->shared->register_session(kAutoKey, [](auto, const json::Value&) { return false; });
  EXPECT_EQ(call("bot_trigger_event", json::Object{}, true), (ChatGptToolAnswer{false, ""}));
  EXPECT_EQ(recorded().back(), std::string(kAutoKey) + "||bot_trigger_event|{}");
}

TEST_F(BridgeFixture, InAskModeEveryOwnToolPassesTheGateAsTheProgramsServer) {
  write_bot(R"({"name":"Ana","provider":"chatgpt","approvalMode":"ask"})");
  TurnServers table;
  add_actions_server(table, "ana");
  TurnRegistration registration(gate, kKey, std::move(table));
  const json::Value arguments = json::parse(R"({"reason":"r"})");

  EXPECT_EQ(call("bot_read_self", arguments), (ChatGptToolAnswer{false, std::string(kGateHeld)}));
  const auto held = gate->held_calls_of(kKey);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].server, "vesk-actions");
  EXPECT_EQ(held[0].tool, "bot_read_self");
  EXPECT_EQ(json::to_string(held[0].input), R"({"reason":"r"})");
  EXPECT_TRUE(recorded().empty());

  ASSERT_TRUE(gate->resolve(kKey, held[0].id, HeldDecision::Approve));
  EXPECT_EQ(call("bot_read_self", arguments), (ChatGptToolAnswer{true, "a\nb"}));
  EXPECT_EQ(call("bot_read_self", arguments), (ChatGptToolAnswer{false, std::string(kGateHeld)}));
  EXPECT_EQ(recorded().size(), 1u);

  // A turn that started in Ask mode stays gated after a switch to autonomous.
  write_bot(R"({"name":"Ana","provider":"chatgpt","approvalMode":"autonomous"})");
  EXPECT_EQ(call("bot_read_self", arguments, false, nullptr, true),
            (ChatGptToolAnswer{false, std::string(kGateHeld)}));
  EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(BridgeFixture, AnMcpCallIsRefusedWhenItsServerOrPolicyChangedDuringTheTurn) {
  const json::Value entry = json::parse(R"({"command":"npx","args":["server-filesystem"]})");
  mcp.routes["bot_mcp_write"] =
      McpToolRoute{"fs", mcp_server_fingerprint("fs", entry), "write_file", {}};
  const std::string configured =
      R"({"mcpServers":{"fs":{"command":"npx","args":["server-filesystem"]}}})";
  struct Case {
    const char* what;
    const char* bot;
    std::string mcp_json;
    TurnRules at_start;
    std::string_view text;
  };
  const char* autonomous = R"({"name":"Ana","provider":"chatgpt","approvalMode":"autonomous"})";
  const char* ask = R"({"name":"Ana","provider":"chatgpt","approvalMode":"ask"})";
  const Case cases[] = {
      {"mcp.json unreadable", autonomous, "{broken", BotApprovalRules{}, kMcpSettingsUnreadable},
      {"server removed", autonomous, R"({"mcpServers":{}})", BotApprovalRules{},
       kMcpConnectionChanged},
      {"server edited", autonomous, R"({"mcpServers":{"fs":{"command":"npx","args":["other"]}}})",
       BotApprovalRules{}, kMcpConnectionChanged},
      {"autonomous to ask", ask, configured, BotApprovalRules{}, kApprovalPolicyChanged},
      // A looser policy keeps the stricter handling: the call still asks the gate.
      {"ask to autonomous", autonomous, configured, std::nullopt, kGateNoTurn},
  };
  for (const Case& c : cases) {
    write_bot(c.bot);
    vesk::testing::write_file(dir / "bots/ana/mcp.json", c.mcp_json);
    rules_at_start = c.at_start;
    EXPECT_EQ(call("bot_mcp_write", json::Object{}),
              (ChatGptToolAnswer{false, std::string(c.text)}))
        << c.what;
  }
  EXPECT_TRUE(recorded().empty());
}

TEST(BotBridgeRules, CurrentRulesFollowTheModeAndTheStore) {
  vesk::testing::TempDir dir;
  BotBridge bridge;
  EXPECT_EQ(current_mcp_rules(bridge, "ana", false), std::nullopt);
  bridge.rules = std::make_shared<ApprovalRulesStore>(dir / "mcp-approvals.json");
  EXPECT_EQ(current_mcp_rules(bridge, "ana", false), BotApprovalRules{});
  EXPECT_EQ(current_mcp_rules(bridge, "ana", true), std::nullopt);

  const json::Value entry = json::parse(R"({"command":"npx","args":["a"]})");
  const std::string recorded = mcp_server_fingerprint("fs", entry);
  EXPECT_TRUE(
      mcp_server_unchanged("fs", json::parse(R"({"args":["a"],"command":"npx"})"), recorded));
  EXPECT_FALSE(
      mcp_server_unchanged("fs", json::parse(R"({"command":"npx","args":["b"]})"), recorded));
  EXPECT_FALSE(mcp_server_unchanged("web", entry, recorded));
  EXPECT_TRUE(is_skill_tool_name("bot_skill_list"));
  EXPECT_TRUE(is_skill_tool_name("bot_skill_read"));
  EXPECT_FALSE(is_skill_tool_name("bot_skill_write"));
}

}  // namespace
}  // namespace vesk::desktop::bots
