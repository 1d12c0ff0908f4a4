#include "desktop/bots/engines/chatgpt_engine.hpp"

#include <gtest/gtest.h>

#include "desktop/bots/engines/chatgpt_testing.hpp"

namespace vesk::desktop::bots {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

// An account with a fixed token whose plan-usage answers follow `usage` in turn (the last repeats).
class FixedAccount final : public ChatGptAccount {
 public:
  explicit FixedAccount(std::vector<bool> usage = {true},
                        std::optional<ChatGptCredentialFailure> refusal = {})
      : usage_(std::move(usage)), refusal_(std::move(refusal)) {}
  std::variant<std::string, ChatGptCredentialFailure> ensure_credentials() override {
    if (refusal_) return *refusal_;
    return std::string("tok");
  }
  bool plan_usage_enabled() override {
    const bool on = usage_[std::min(asked_, usage_.size() - 1)];
    ++asked_;
    return on;
  }

 private:
  std::vector<bool> usage_;
  size_t asked_ = 0;
  std::optional<ChatGptCredentialFailure> refusal_;
};

const std::string kModels = R"({"models":[
  {"slug":"hidden","display_name":"Hidden","visibility":"hide"},
  {"slug":"  gpt-a ","display_name":" A ","visibility":"list","description":"   "},
  {"slug":"gpt-a","display_name":"Again","visibility":"list"},
  {"slug":" ","display_name":"Blank","visibility":"list"},
  {"slug":"gpt-b","display_name":"B","visibility":"list","description":" fast "},
  {"slug":"gpt-c","visibility":"list"}
]})";

// Answers the models list with `models` and every turn with "Hi".
FakeHttpsServer::Handler service_answering(CannedResponse models) {
  return [models = std::move(models)](const RecordedRequest& request) {
    if (request.target == "/v1/models") return models;
    return test::event_stream(test::completed({test::message_item("Hi")}));
  };
}

TEST(ChatGptModels, OnlyListedModelsWithNamesAreTakenOnceInOrder) {
  FakeHttpsServer server(test::certificates(), service_answering({200, {}, kModels}));
  const auto listed = list_chatgpt_models(test::service_of(server), "tok");
  ASSERT_TRUE(std::holds_alternative<std::vector<ChatGptModel>>(listed));
  EXPECT_EQ(std::get<std::vector<ChatGptModel>>(listed),
            (std::vector<ChatGptModel>{{"gpt-a", "A", std::nullopt}, {"gpt-b", "B", "fast"}}));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

TEST(ChatGptModels, BadCatalogsFailWithTheirRequestId) {
  struct Case {
    CannedResponse answer;
    std::string failure;
  } cases[] = {
      {{200, {{"x-request-id", "req_7"}}, std::string(4194305, ' ')},
       "The ChatGPT model catalog exceeded Vesk's 4 MiB limit. (request req_7)"},
      {{200, {}, "{"}, "ChatGPT returned an unreadable model catalog."},
      {{200, {{"x-request-id", "req_7"}}, R"({"models":{}})"},
       "ChatGPT did not return the account's model catalog. (request req_7)"},
      {{401, {}, ""},
       "The ChatGPT account no longer authorizes Vesk. Sign in again in Settings. (HTTP 401)"},
      {{200, {}, "", true}, "Could not connect to ChatGPT."},
      // The body ends before its announced length.
      {{200,
        {{"Content-Length", "100"}, {"x-request-id", "req_7"}},
        R"({"models")",
        false,
        {{std::chrono::milliseconds(0), ""}}},
       "The ChatGPT model catalog download was interrupted. Try Refresh models. (request req_7)"},
      // A refusal whose body ends early is told by its status.
      {{429,
        {{"Content-Length", "100"}, {"x-request-id", "req_7"}},
        R"({"error")",
        false,
        {{std::chrono::milliseconds(0), ""}}},
       "ChatGPT is limiting requests. Try again later. (HTTP 429, request req_7)"},
  };
  for (const Case& c : cases) {
    FakeHttpsServer server(test::certificates(), service_answering(c.answer));
    const auto listed = list_chatgpt_models(test::service_of(server), "tok");
    ASSERT_TRUE(std::holds_alternative<std::string>(listed)) << c.failure;
    EXPECT_EQ(std::get<std::string>(listed), c.failure);
  }
}

TEST(ChatGptModels, TheCatalogStatesWhyItIsEmpty) {
  FakeHttpsServer server(test::certificates(), service_answering({200, {}, kModels}));
  ChatGptEngineContext context{test::service_of(server), std::make_shared<FixedAccount>()};
  EXPECT_EQ(chatgpt_model_catalog(context),
            ready_model_catalog({{"gpt-a", "A", std::nullopt}, {"gpt-b", "B", "fast"}}));
  context.account = std::make_shared<FixedAccount>(
      std::vector<bool>{false},
      ChatGptCredentialFailure{ModelCatalogState::Disabled, std::string(kChatGptDisabledDetail)});
  EXPECT_EQ(chatgpt_model_catalog(context),
            empty_model_catalog(ModelCatalogState::Disabled, std::string(kChatGptDisabledDetail)));
  FakeHttpsServer refusing(test::certificates(), service_answering({503, {}, ""}));
  context = {test::service_of(refusing), std::make_shared<FixedAccount>()};
  EXPECT_EQ(chatgpt_model_catalog(context),
            empty_model_catalog(ModelCatalogState::Unavailable,
                                "ChatGPT is temporarily unavailable. Try again later. (HTTP 503)"));
}

TEST(ChatGptEngine, ABotWithoutAModelUsesTheFirstListedOne) {
  FakeHttpsServer server(test::certificates(), service_answering({200, {}, kModels}));
  ChatGptEngineContext context{test::service_of(server), std::make_shared<FixedAccount>()};
  ChatGptReply reply;
  const EngineReply answer = chatgpt_engine_request(
      context, std::nullopt, {"", "sys", "hi", nullptr, std::nullopt}, reply, nullptr);
  EXPECT_EQ(answer, (EngineReply{"Hi", true, false}));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].body.starts_with(R"({"model":"gpt-a",)")) << seen[1].body;
}

TEST(ChatGptEngine, RefusalsBeforeTheTurnAndFailuresDropTheReply) {
  struct Case {
    std::string name;
    CannedResponse models;
    std::vector<bool> usage;
    std::optional<std::string> model;
    bool stop;
    EngineReply answer;
    size_t requests;
  } cases[] = {
      {"stopped first", {200, {}, kModels}, {true}, std::nullopt, true, {"", true, true}, 0},
      {"usage turned off",
       {200, {}, kModels},
       {false},
       "gpt-b",
       false,
       {"ChatGPT plan usage was turned off.", false, false},
       0},
      {"no models",
       {200, {}, R"({"models":[]})"},
       {true},
       std::nullopt,
       false,
       {"ChatGPT did not return any models for this account.", false, false},
       1},
      {"model list refused",
       {429, {}, ""},
       {true},
       std::nullopt,
       false,
       {"ChatGPT is limiting requests. Try again later. (HTTP 429)", false, false},
       1},
  };
  for (const Case& c : cases) {
    FakeHttpsServer server(test::certificates(), service_answering(c.models));
    ChatGptEngineContext context{test::service_of(server), std::make_shared<FixedAccount>(c.usage)};
    auto stop = std::make_shared<std::atomic<bool>>(c.stop);
    ChatGptReply reply;
    EXPECT_EQ(chatgpt_engine_request(context, c.model, {"", "sys", "hi", stop, std::nullopt}, reply,
                                     nullptr),
              c.answer)
        << c.name;
    EXPECT_EQ(server.request_count(), c.requests) << c.name;
  }

  FakeHttpsServer failing(test::certificates(), [](const RecordedRequest&) {
    return test::event_stream(test::delta("partial") + test::sse(R"({"type":"error"})"));
  });
  ChatGptEngineContext context{test::service_of(failing), std::make_shared<FixedAccount>()};
  ChatGptReply reply;
  EXPECT_EQ(chatgpt_engine_request(context, "gpt-b", {"", "sys", "hi", nullptr, std::nullopt},
                                   reply, nullptr),
            (EngineReply{"ChatGPT could not complete the request.", false, false}));
  EXPECT_EQ(reply.text, "");
}

}  // namespace
}  // namespace vesk::desktop::bots
