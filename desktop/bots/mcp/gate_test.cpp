#include "desktop/bots/mcp/gate.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using core::agent_forms::RuleMode;
using std::chrono::seconds;

constexpr const char* kTurn = "bot:b1:t1";

class McpGateTest : public ::testing::Test {
 protected:
  McpGateTest() : gate_([this] { return now_; }) {
    gate_.set_notifier([this](const std::string& key) { notified_.push_back(key); });
    gate_.register_turn(kTurn, servers());
  }

  static TurnServers servers() {
    TurnServers table;
    table["fs"] = TurnServer{RuleMode::All, {}, std::string(64, 'a'), "npx server-filesystem"};
    table["web"] = TurnServer{RuleMode::Tools, {"fetch"}, std::string(64, 'b'), "https://x.test"};
    table["open"] = TurnServer{RuleMode::None, {}, std::string(64, 'c'), "open"};
    return table;
  }

  core::agents::GateDecision call(const std::string& text, const char* turn = kTurn) {
    return gate_.decide(turn, json::parse(text));
  }

  GateInstant now_{seconds(1000)};
  McpGate gate_;
  std::vector<std::string> notified_;
};

TEST_F(McpGateTest, NamesAndRulesDecideBeforeAnyHold) {
  struct Case {
    const char* hook;
    bool allow;
    std::string_view reason;
  };
  const Case cases[] = {
      {R"({"tool_input":{}})", false, kGateNotMcp},
      {R"([1])", false, kGateNotMcp},
      {R"({"tool_name":7,"tool_input":{}})", false, kGateNotMcp},
      {R"({"tool_name":"Read","tool_input":{}})", false, kGateNotMcp},
      {R"({"tool_name":"mcp____read","tool_input":{}})", false, kGateNotMcp},
      {R"({"tool_name":"mcp__fs__","tool_input":{}})", false, kGateNotMcp},
      {R"({"tool_name":"mcp__fs","tool_input":{}})", false, kGateNotMcp},
      {R"({"tool_name":"Bash","tool_input":{"command":"ls"}})", false, kGateNoServer},
      {R"({"tool_name":"mcp__gone__read","tool_input":{}})", false, kGateNoServer},
      {R"({"tool_name":"mcp__open__write"})", true, kGateNotNamed},
      {R"({"tool_name":"mcp__web__Fetch"})", true, kGateNotNamed},
      {R"({"tool_name":"mcp__fs__read"})", false, kGateNoArguments},
  };
  for (const Case& c : cases) {
    auto answer = call(c.hook);
    EXPECT_EQ(answer.allow, c.allow) << c.hook;
    EXPECT_EQ(answer.reason, c.reason) << c.hook;
  }
  EXPECT_EQ(call(R"({"tool_name":"mcp__fs__read","tool_input":{}})", "bot:b1:other").reason,
            kGateNoTurn);
  EXPECT_TRUE(notified_.empty());
  EXPECT_TRUE(gate_.held_calls_of(kTurn).empty());
}

TEST_F(McpGateTest, HeldOnceApprovedOnceThenHeldAgain) {
  const char* first =
      R"({"tool_name":"mcp__fs__write__file","tool_input":{"path":"a","text":"x"}})";
  EXPECT_EQ(call(first).reason, kGateHeld);
  now_ += seconds(5);
  EXPECT_EQ(call(first).reason, kGateHeld);
  EXPECT_EQ(notified_, (std::vector<std::string>{kTurn, kTurn}));

  auto held = gate_.held_calls_of(kTurn);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].server, "fs");
  EXPECT_EQ(held[0].tool, "write__file");
  EXPECT_EQ(held[0].created, GateInstant(seconds(1000)));
  EXPECT_EQ(json::to_string(held[0].input), R"({"path":"a","text":"x"})");

  // Another conversation cannot answer it.
  EXPECT_FALSE(gate_.resolve("bot:b1:t2", held[0].id, HeldDecision::Approve));
  ASSERT_TRUE(gate_.resolve(kTurn, held[0].id, HeldDecision::Approve));
  EXPECT_FALSE(gate_.resolve(kTurn, held[0].id, HeldDecision::Approve));

  // One changed value is a new request; the same arguments in another order use the approval.
  EXPECT_EQ(
      call(R"({"tool_name":"mcp__fs__write__file","tool_input":{"text":"y","path":"a"}})").reason,
      kGateHeld);
  auto passed =
      call(R"({"tool_name":"mcp__fs__write__file","tool_input":{"text":"x","path":"a"}})");
  EXPECT_TRUE(passed.allow);
  EXPECT_EQ(passed.reason, kGateApproved);
  EXPECT_EQ(call(first).reason, kGateHeld);
}

TEST_F(McpGateTest, RejectRemovesWithoutApprovalAndNewIdentityIsNewCall) {
  const char* hook = R"({"tool_name":"mcp__web__fetch","tool_input":null})";
  call(hook);
  auto held = gate_.held_calls_of(kTurn);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(held[0].input.is_null());
  ASSERT_TRUE(gate_.resolve(kTurn, held[0].id, HeldDecision::Reject));
  EXPECT_EQ(call(hook).reason, kGateHeld);

  ASSERT_TRUE(gate_.resolve(kTurn, gate_.held_calls_of(kTurn)[0].id, HeldDecision::Approve));
  TurnServers edited = servers();
  edited["web"].fingerprint = std::string(64, 'd');
  gate_.register_turn(kTurn, edited);
  EXPECT_EQ(call(hook).reason, kGateHeld);
  gate_.release_turn(kTurn);
  EXPECT_EQ(call(hook).reason, kGateNoTurn);
}

TEST_F(McpGateTest, HeldCallsAndApprovalsLastADay) {
  call(R"({"tool_name":"mcp__fs__a","tool_input":{}})");
  now_ += seconds(10);
  call(R"({"tool_name":"mcp__fs__b","tool_input":{}})");
  auto held = gate_.held_calls_of(kTurn);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].tool, "a");
  EXPECT_EQ(held[1].tool, "b");

  now_ += kHeldLifetime - seconds(10);  // "a" is exactly a day old
  held = gate_.held_calls_of(kTurn);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].tool, "b");

  ASSERT_TRUE(gate_.resolve(kTurn, held[0].id, HeldDecision::Approve));
  now_ += kHeldLifetime;  // the approval expires at this instant
  EXPECT_EQ(call(R"({"tool_name":"mcp__fs__b","tool_input":{}})").reason, kGateHeld);
}

TEST_F(McpGateTest, SixtyFifthCallIsRefusedAndNotifiesNobody) {
  for (int i = 0; i < 64; ++i)
    call(R"({"tool_name":"mcp__fs__w","tool_input":{"n":)" + std::to_string(i) + "}}");
  notified_.clear();
  auto full = call(R"({"tool_name":"mcp__fs__w","tool_input":{"n":64}})");
  EXPECT_FALSE(full.allow);
  EXPECT_EQ(full.reason, kGateFull);
  EXPECT_TRUE(notified_.empty());
  // A call already held is still refused with the held text.
  EXPECT_EQ(call(R"({"tool_name":"mcp__fs__w","tool_input":{"n":3}})").reason, kGateHeld);
  EXPECT_EQ(gate_.held_calls_of(kTurn).size(), 64u);
}

TEST_F(McpGateTest, NotifierIsSetOnce) {
  std::vector<std::string> second;
  gate_.set_notifier([&](const std::string& key) { second.push_back(key); });
  call(R"({"tool_name":"mcp__fs__w","tool_input":{}})");
  EXPECT_EQ(notified_.size(), 1u);
  EXPECT_TRUE(second.empty());
}

}  // namespace
}  // namespace vesk::desktop::bots
