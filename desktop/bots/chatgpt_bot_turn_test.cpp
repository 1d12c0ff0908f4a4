#include "desktop/bots/chatgpt_bot_turn.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "desktop/bots/bot_prompts.hpp"
#include "desktop/bots/chatgpt_testing.hpp"
#include "desktop/bots/claude_cli.hpp"
#include "desktop/bots/skill_tools.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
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

class Collecting final : public TurnObserver {
 public:
  void text_delta(std::string_view piece) override { text += piece; }
  std::string text;
};

struct BotTurnFixture : ::testing::Test {
  BotTurnFixture() {
    vesk::testing::write_file(dir / "bot/.claude/skills/deploy/SKILL.md",
                              "---\ndescription: Deploys\n---\n");
    settings.provider = "chatgpt";
    settings.model = "gpt-x";
  }
  EngineReply run(const ChatGptBots* bots, std::string message = "hi") {
    const HeldFolder bot = open_held_root(dir / "bot");
    return run_chatgpt_bot_turn(
        bots, {bot, settings, instructions, std::nullopt, "\n\nMemory.", message, std::nullopt,
               "bot:b:t1", std::make_shared<std::atomic<bool>>(false), observer});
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
  const ChatGptBots bots{{test::service_of(server), std::make_shared<SignedIn>()}, {}};
  EXPECT_EQ(run(&bots), (EngineReply{"Oi!", true, false}));
  EXPECT_EQ(observer.text, "Oi!");
  const json::Value body = json::parse(server.requests().at(0).body);
  EXPECT_EQ(body.as_object().find("model")->as_string(), "gpt-x");
  EXPECT_EQ(body.as_object().find("instructions")->as_string(),
            bot_system_prompt(instructions, false) + "\n\nMemory.");
  EXPECT_FALSE(body.as_object().contains("tools"));

  const ChatGptBots off{{test::service_of(server), std::make_shared<PlanUsageOff>()}, {}};
  EXPECT_EQ(run(&off), (EngineReply{std::string(kChatGptDisabledDetail), false, false}));
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(BotTurnFixture, TheStandInRunsSkillToolsAndRefusesTheOthers) {
  std::atomic<int> round{0};
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
    if (round++ == 0) {
      return test::event_stream(test::completed(
          {test::call_item("bot_skill_list", "c1"), test::call_item("bot_read_self", "c2")}));
    }
    return test::event_stream(test::completed({test::message_item("done")}));
  });
  ChatGptBots bots{{test::service_of(server), std::make_shared<SignedIn>()}, {}};
  bots.turn_tools = [](const HeldFolder& bot, bool automation) {
    EXPECT_FALSE(automation);
    std::vector<json::Value> tools = {
        json::parse(R"({"name":"bot_read_self","inputSchema":{"type":"object"}})")};
    for (json::Value& tool : skill_tool_schemas(bot)) tools.push_back(std::move(tool));
    return tools;
  };
  EXPECT_EQ(run(&bots), (EngineReply{"done", true, false}));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  const json::Value first = json::parse(seen[0].body);
  EXPECT_EQ(first.as_object().find("instructions")->as_string(),
            bot_system_prompt(instructions, true) + "\n\nMemory.");
  const json::Value second = json::parse(seen[1].body);
  const json::Array& input = second.as_object().find("input")->as_array();
  ASSERT_EQ(input.size(), 5u);
  EXPECT_EQ(input[3].as_object().find("output")->as_string(),
            R"({"skills":[{"name":"deploy","description":"Deploys"}]})");
  EXPECT_EQ(input[4].as_object().find("output")->as_string(),
            R"({"ok":false,"error":"Vesk tools are not available."})");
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
      ChatGptBots{{test::service_of(server), std::make_shared<SignedIn>()}, {}}));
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
