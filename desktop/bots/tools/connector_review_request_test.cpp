// The bot tool executor's review preparation with a catalog and a chat: the prepared review is
// put before the person as a pending request in the bot's direct chat, and nothing is published.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "desktop/bots/catalog/flows_testing.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/tools/executor.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

constexpr std::string_view kThread = "0123456789abcdef0123456789abcdef";

TEST(ConnectorReviewRequest, APreparedReviewWaitsForThePersonsApproval) {
  test::FakeBroker broker;
  test::BrokerGrantedBot bot(broker);
  bot.grant("octo/repo", "g1", true);
  github::GitHubPullRequestDetails pull;
  pull.repository = {7, 42, "octo/repo", false};
  pull.number = 5;
  pull.revision = {std::string(40, 'a'), std::string(40, 'b')};
  pull.state = "open";
  broker.answer_json("/v1/pull", json::to_string(pull));
  const std::filesystem::path root = bot.home.store->bots_root;
  create_thread_folder(open_bot_folder(root, "ana"), kThread, "");
  vesk::testing::write_file(bot.home.home / "replies.json", R"({"replies":[]})");
  auto chat =
      BotChat::create(root, std::make_shared<FakeBotEngine>(bot.home.home / "replies.json"));
  const BotToolServices services{root, nullptr, nullptr, chat, bot.home.store};
  const std::string origin = "bot:ana:" + std::string(kThread);
  const std::string arguments = R"({"number":5,"revision":{"headSha":")" + std::string(40, 'a') +
                                R"(","baseSha":")" + std::string(40, 'b') +
                                R"("},"draft":{"body":"Looks good."}})";

  const json::Value answer =
      dispatch_bot_tool(services, origin, "bot_github_prepare_review", json::parse(arguments));
  EXPECT_FALSE(answer.get("isError")->as_bool()) << json::to_string(answer);
  EXPECT_EQ(answer.get("content")->as_array().at(0).get("text")->as_string(),
            "Pedi à pessoa: GitHub review. Ela aprova no chat, e você retoma a tarefa depois da "
            "aprovação.");
  const auto messages = all_messages(existing_thread_folder(open_bot_folder(root, "ana"), kThread));
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_TRUE(messages[0].request);
  EXPECT_EQ(messages[0].text, "Publish this comment-only review to GitHub?");
  EXPECT_EQ(messages[0].request->kind, RequestKind::GithubReview);
  EXPECT_EQ(messages[0].request->state, AccessState::Pending);
  ASSERT_TRUE(messages[0].request->github_review);
  EXPECT_EQ(messages[0].request->github_review->repository, "octo/repo");
  EXPECT_EQ(messages[0].request->github_review->generation, "g1");
  EXPECT_TRUE(broker.requests_to("/v1/review").empty());

  // The same review again waits on the same card.
  const json::Value again =
      dispatch_bot_tool(services, origin, "bot_github_prepare_review", json::parse(arguments));
  EXPECT_EQ(again.get("content")->as_array().at(0).get("text")->as_string(),
            "O pedido (GitHub review) já está esperando a aprovação da pessoa.");
  chat->shut_down();
}

}  // namespace
}  // namespace vesk::desktop::bots
