#include "desktop/bots/engines/openai_errors.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::bots {
namespace {

core::http::HttpResponse answer(long status, std::string body, std::string request_id = "") {
  core::http::HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  if (!request_id.empty()) response.headers.emplace_back("x-request-id", request_id);
  return response;
}

TEST(OpenAiErrors, RefusalsNameTheirStatusAndAUsableRequestId) {
  const std::string limited =
      "ChatGPT plan usage for Vesk is limited. Check Usage in ChatGPT settings.";
  struct Case {
    long status;
    std::string body;
    std::string id;
    std::string text;
  } cases[] = {
      {429, R"({"error":{"code":"subscription_sharing_usage_limit_exceeded"}})", "req_A1_b2",
       limited + " (HTTP 429, request req_A1_b2)"},
      {429, "not json", "", "ChatGPT is limiting requests. Try again later. (HTTP 429)"},
      {404, R"({"error":{"code":"model_not_found"}})", "",
       "This model is not available on the connected ChatGPT account. Refresh the bot's models. "
       "(HTTP 404)"},
      {404, R"({"error":{"code":"other"}})", "",
       "ChatGPT could not complete the request. (HTTP 404)"},
      {401, "{}", "req-1",
       "The ChatGPT account no longer authorizes Vesk. Sign in again in Settings. (HTTP 401)"},
      {403, "{}", "abc_1", "ChatGPT did not allow this account or request. (HTTP 403)"},
      {503, "", "req_" + std::string(93, 'x'),
       "ChatGPT is temporarily unavailable. Try again later. (HTTP 503)"},
      {500, "", "req_" + std::string(92, 'x'),
       "ChatGPT is temporarily unavailable. Try again later. (HTTP 500, request req_" +
           std::string(92, 'x') + ")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_openai_error(answer(c.status, c.body, c.id)), c.text) << c.status << c.body;
  }
  EXPECT_EQ(read_openai_error(answer(204, "")), std::nullopt);
}

TEST(OpenAiErrors, AKnownCodeWinsOverTheStatusAndStreamsHaveNone) {
  EXPECT_EQ(chatgpt_plan_error("subscription_sharing_user_not_eligible", 500),
            "This ChatGPT account or workspace cannot use its plan in Vesk.");
  EXPECT_EQ(chatgpt_plan_error("subscription_sharing_usage_unavailable", std::nullopt),
            "ChatGPT could not check plan usage. Try again later.");
  EXPECT_EQ(chatgpt_plan_error("subscription_sharing_unsupported_capability", std::nullopt),
            "This ChatGPT plan or model does not support something the bot requested.");
  EXPECT_EQ(chatgpt_plan_error(std::nullopt, std::nullopt),
            "ChatGPT could not complete the request.");
}

}  // namespace
}  // namespace vesk::desktop::bots
