#include "desktop/bots/engines/chatgpt_bot_turn.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "desktop/bots/conversations/prompts.hpp"
#include "desktop/bots/engines/chatgpt_testing.hpp"
#include "desktop/bots/engines/claude_cli.hpp"
#include "desktop/bots/mcp/mcp_testing.hpp"
#include "desktop/bots/tools/trigger_tools.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
namespace fs = std::filesystem;
using vesk::testing::CannedResponse;
using vesk::testing::FakeHttpsServer;
using vesk::testing::RecordedRequest;

class SignedIn final : public ChatGptAccount {
 public:
  std::variant<std::string, ChatGptCredentialFailure> ensure_credentials() override {
    return std::string("tok");
  }
  bool plan_usage_enabled() override { return true; }
};

class PlanUsageOff final : public ChatGptAccount {
 public:
  std::variant<std::string, ChatGptCredentialFailure> ensure_credentials() override {
    return ChatGptCredentialFailure{ModelCatalogState::Disabled,
                                    std::string(kChatGptDisabledDetail)};
  }
  bool plan_usage_enabled() override { return false; }
};

class SignedOut final : public ChatGptAccount {
 public:
  std::variant<std::string, ChatGptCredentialFailure> ensure_credentials() override {
    return ChatGptCredentialFailure{ModelCatalogState::SignedOut, "Sign in to ChatGPT first."};
  }
  bool plan_usage_enabled() override { return true; }
};

class Collecting final : public TurnObserver {
 public:
  void text_delta(std::string_view piece) override { text += piece; }
  std::string text;
};

struct BotTurnFixture : ::testing::Test {
  BotTurnFixture() {
    vesk::testing::write_file(dir / "bot/.claude/skills/deploy/SKILL.md",
                              "---\ndescription: Deploys\n---\n");
    vesk::testing::write_file(dir / "bot/bot.json",
                              R"({"name":"Ana","provider":"chatgpt","approvalMode":"ask"})");
    settings.provider = "chatgpt";
    settings.model = "gpt-x";
  }
  EngineReply run(const ChatGptBots* bots, const BotBridge* bridge = nullptr,
                  std::string message = "hi") {
    const HeldFolder bot = open_held_root(dir / "bot");
    return run_chatgpt_bot_turn(
        bots, bridge,
        {bot, settings, instructions, std::nullopt, "\n\nMemory.", message, std::nullopt,
         "bot:ana:t1", std::make_shared<std::atomic<bool>>(false), observer});
  }
  vesk::testing::TempDir dir;
  BotSettings settings;
  const std::string instructions = "Be brief.";
  Collecting observer;
};

TEST_F(BotTurnFixture, WithoutTheToolBridgeATurnOffersNoToolsAndSaysSo) {
  EXPECT_EQ(run(nullptr), (EngineReply{std::string(kChatGptUnavailable), false, false}));
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return test::event_stream(test::delta("Oi") + test::completed({test::message_item("Oi!")}));
  });
  const ChatGptBots bots{{test::service_of(server), std::make_shared<SignedIn>()}};
  EXPECT_EQ(run(&bots), (EngineReply{"Oi!", true, false}));
  EXPECT_EQ(observer.text, "Oi!");
  const json::Value body = json::parse(server.requests().at(0).body);
  EXPECT_EQ(body.as_object().find("model")->as_string(), "gpt-x");
  EXPECT_EQ(body.as_object().find("instructions")->as_string(),
            bot_system_prompt(instructions, false) + "\n\nMemory.");
  EXPECT_FALSE(body.as_object().contains("tools"));

  const ChatGptBots off{{test::service_of(server), std::make_shared<PlanUsageOff>()}};
  EXPECT_EQ(run(&off), (EngineReply{std::string(kChatGptDisabledDetail), false, false}));
  EXPECT_EQ(server.request_count(), 1u);
}

// The names of the function tools a request offers, in order.
std::vector<std::string> offered_names(const json::Value& body) {
  std::vector<std::string> names;
  const json::Value* tools = body.as_object().find("tools");
  if (tools == nullptr) return names;
  for (const json::Value& tool : tools->as_array().at(0).as_object().find("tools")->as_array()) {
    names.push_back(tool.as_object().find("name")->as_string());
  }
  return names;
}

std::string call_output(const RecordedRequest& request) {
  const json::Value body = json::parse(request.body);
  return body.as_object().find("input")->as_array().back().as_object().find("output")->as_string();
}

TEST_F(BotTurnFixture, ATurnOffersTheBotsToolsAndMcpToolsAndTheGateHoldsAWriteUntilApproved) {
  const fs::path work = fs::canonical(dir.path()) / "work";
  fs::create_directories(work);
  json::Object filesystem{
      {"command", "node"},
      {"args",
       json::Array{test::mcp_servers_dir() +
                       "/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js",
                   work.string()}}};
  vesk::testing::write_file(
      dir / "bot/mcp.json",
      json::to_string(json::Value(json::Object{{"mcpServers", json::Object{{"fs", filesystem}}}})));
  const std::string write_file = mcp_exported_name("fs", "write_file");
  const std::string arguments = json::to_string(
      json::Value(json::Object{{"path", (work / "a.txt").string()}, {"content", "x"}}));

  std::atomic<int> round{0};
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
    if (round++ % 2 == 0) {
      return test::event_stream(test::completed({test::call_item(write_file, "c1", arguments)}));
    }
    return test::event_stream(test::completed({test::message_item("done")}));
  });
  auto hub = std::make_shared<core::agents::Hub>();
  hub->listening = true;
  hub->shared = std::make_shared<core::agents::HubState>("token");
  auto gate = std::make_shared<McpGate>();
  const BotBridge bridge{hub, "/opt/vesk/vesk_ide", nullptr, gate,
                         std::make_shared<ApprovalRulesStore>(dir / "mcp-approvals.json")};
  const ChatGptBots bots{{test::service_of(server), std::make_shared<SignedIn>()}};

  EXPECT_EQ(run(&bots, &bridge), (EngineReply{"done", true, false}));
  const auto first = server.requests();
  ASSERT_EQ(first.size(), 2u);
  const std::vector<std::string> names = offered_names(json::parse(first[0].body));
  ASSERT_GT(names.size(), 14u);
  EXPECT_EQ(names.front(), "bot_read_self");
  EXPECT_EQ(names.at(11), "bot_configure");
  EXPECT_NE(std::find(names.begin(), names.end(), "vesk_team_read"), names.end());
  const auto skill_list = std::find(names.begin(), names.end(), "bot_skill_list");
  const auto exported = std::find(names.begin(), names.end(), write_file);
  ASSERT_NE(skill_list, names.end());
  ASSERT_NE(exported, names.end());
  EXPECT_LT(skill_list, exported);
  EXPECT_EQ(json::parse(first[0].body).as_object().find("instructions")->as_string(),
            bot_system_prompt(instructions, true) + "\n\nMemory.");

  EXPECT_EQ(call_output(first[1]),
            json::to_string(json::Value(json::Object{{"ok", false}, {"error", kGateHeld}})));
  EXPECT_FALSE(fs::exists(work / "a.txt"));
  const auto held = gate->held_calls_of("bot:ana:t1");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].server, "fs");
  EXPECT_EQ(held[0].tool, "write_file");
  EXPECT_EQ(json::to_string(held[0].input), arguments);
  // The turn's servers leave the gate with the turn.
  EXPECT_EQ(gate->decide("bot:ana:t1", json::parse(R"({"tool_name":"mcp__fs__x","tool_input":{}})"))
                .reason,
            kGateNoTurn);

  ASSERT_TRUE(gate->resolve("bot:ana:t1", held[0].id, HeldDecision::Approve));
  EXPECT_EQ(run(&bots, &bridge), (EngineReply{"done", true, false}));
  EXPECT_EQ(vesk::testing::read_file(work / "a.txt"), "x");
  EXPECT_EQ(call_output(server.requests().at(3)).find("\"ok\":false"), std::string::npos);
  EXPECT_TRUE(gate->held_calls_of("bot:ana:t1").empty());
}

TEST_F(BotTurnFixture, AnAutonomousTurnSwitchedToAskMeetsTheGateOfItsOwnTurn) {
  vesk::testing::write_file(dir / "bot/bot.json",
                            R"({"name":"Ana","provider":"chatgpt","approvalMode":"autonomous"})");
  settings.approval_mode = ApprovalMode::Autonomous;
  std::atomic<int> round{0};
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
    if (round++ == 0) {
      // The person switches the bot to ask while the turn runs.
      vesk::testing::write_file(dir / "bot/bot.json",
                                R"({"name":"Ana","provider":"chatgpt","approvalMode":"ask"})");
      return test::event_stream(test::completed({test::call_item("bot_read_self", "c1", "{}")}));
    }
    return test::event_stream(test::completed({test::message_item("done")}));
  });
  auto hub = std::make_shared<core::agents::Hub>();
  hub->listening = true;
  hub->shared = std::make_shared<core::agents::HubState>("token");
  auto gate = std::make_shared<McpGate>();
  const BotBridge bridge{hub, "/opt/vesk/vesk_ide", nullptr, gate,
                         std::make_shared<ApprovalRulesStore>(dir / "mcp-approvals.json")};
  const ChatGptBots bots{{test::service_of(server), std::make_shared<SignedIn>()}};
  EXPECT_EQ(run(&bots, &bridge), (EngineReply{"done", true, false}));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(call_output(server.requests()[1]),
            json::to_string(json::Value(json::Object{{"ok", false}, {"error", kGateNoServer}})));
}

TEST_F(BotTurnFixture, ASignedOutAccountIsToldSoBeforeAnyServerStarts) {
  const fs::path started = dir / "started";
  const std::string server = json::to_string(json::Value(json::Object{
      {"command", "/bin/sh"}, {"args", json::Array{"-c", "touch '" + started.string() + "'"}}}));
  vesk::testing::write_file(dir / "bot/mcp.json", R"({"mcpServers":{"fs":)" + server + "}}");
  FakeHttpsServer service(test::certificates(), [](const RecordedRequest&) {
    return test::event_stream(test::completed({test::message_item("no")}));
  });
  auto hub = std::make_shared<core::agents::Hub>();
  hub->listening = true;
  hub->shared = std::make_shared<core::agents::HubState>("token");
  const BotBridge bridge{hub, "/opt/vesk/vesk_ide", nullptr, std::make_shared<McpGate>(), nullptr};
  const ChatGptBots bots{{test::service_of(service), std::make_shared<SignedOut>()}};
  EXPECT_EQ(run(&bots, &bridge), (EngineReply{"Sign in to ChatGPT first.", false, false}));
  EXPECT_FALSE(fs::exists(started));
  EXPECT_EQ(service.request_count(), 0u);

  // Signed in, the same bot starts its server.
  const ChatGptBots signed_in{{test::service_of(service), std::make_shared<SignedIn>()}};
  EXPECT_EQ(run(&signed_in, &bridge), (EngineReply{"no", true, false}));
  EXPECT_TRUE(fs::exists(started));
}

TEST_F(BotTurnFixture, AnAutomationTurnIsOfferedOnlyItsTriggerToolsAndNoMcpServer) {
  vesk::testing::write_file(dir / "bot/mcp.json",
                            R"({"mcpServers":{"fs":{"command":"/nonexistent/server"}}})");
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return test::event_stream(test::completed({test::message_item("Reported.")}));
  });
  auto hub = std::make_shared<core::agents::Hub>();
  hub->listening = true;
  hub->shared = std::make_shared<core::agents::HubState>("token");
  const BotBridge bridge{hub, "/opt/vesk/vesk_ide", nullptr, std::make_shared<McpGate>(), nullptr};
  const ChatGptBots bots{{test::service_of(server), std::make_shared<SignedIn>()}};
  const HeldFolder bot = open_held_root(dir / "bot");
  const std::string message = "go";
  EXPECT_EQ(
      run_chatgpt_bot_turn(&bots, &bridge,
                           {bot, settings, instructions, std::string("Automation prompt."), "",
                            message, std::nullopt, "bot:ana:auto-0123456789abcdef0123456789abcdef",
                            std::make_shared<std::atomic<bool>>(false), observer}),
      (EngineReply{"Reported.", true, false}));
  const json::Value body = json::parse(server.requests().at(0).body);
  EXPECT_EQ(body.as_object().find("instructions")->as_string(), "Automation prompt.");
  std::vector<std::string> expected;
  for (const json::Value& tool : trigger_tool_schemas()) {
    expected.push_back(tool.as_object().find("name")->as_string());
  }
  EXPECT_EQ(offered_names(body), expected);
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

struct WaitingObserver final : TurnObserver {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  void text_delta(std::string_view piece) override {
    std::lock_guard lock(mutex);
    text += piece;
    changed.notify_all();
  }
  bool wait_for_text() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [this] { return !text.empty(); });
  }
};

TEST(ChatGptBotEngine, AChatGptBotAnswersThroughTheEngineAndItsTurnCanBeStopped) {
  vesk::testing::TempDir dir;
  vesk::testing::write_file(dir / "bots/ana/bot.json",
                            R"({"name": "Ana", "provider": "chatgpt", "model": "gpt-x"})");
  vesk::testing::write_file(dir / "bots/ana/INSTRUCTIONS.md", "Be brief.\n");
  vesk::testing::write_file(dir / "bots/ana/MEMORY.md", "Ana likes short answers.\n");
  ClaudeCli cli(dir / "bots", dir / "home");
  const BotConversation thread = BotConversation::thread("ana", "t1");
  QuietObserver quiet;
  EXPECT_EQ(cli.reply(thread, "hi", quiet),
            (EngineReply{std::string(kChatGptUnavailable), false, false}));

  CannedResponse stalled = test::event_stream(test::delta("Hel"));
  stalled.pieces = {{std::chrono::seconds(60), test::completed({})}};
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) { return stalled; });
  cli.set_chatgpt(std::make_shared<ChatGptBots>(
      ChatGptBots{{test::service_of(server), std::make_shared<SignedIn>()}}));
  WaitingObserver observer;
  auto reply = std::async(std::launch::async, [&] { return cli.reply(thread, "hi", observer); });
  ASSERT_TRUE(observer.wait_for_text());
  EXPECT_FALSE(cli.stop(BotConversation::thread("ana", "t2")));
  EXPECT_TRUE(cli.stop(thread));
  EXPECT_EQ(reply.get(), (EngineReply{"Hel", true, true}));
  const json::Value body = json::parse(server.requests().at(0).body);
  EXPECT_EQ(body.as_object().find("model")->as_string(), "gpt-x");
  EXPECT_NE(body.as_object().find("instructions")->as_string().find("Ana likes short answers."),
            std::string::npos);
}

}  // namespace
}  // namespace vesk::desktop::bots
