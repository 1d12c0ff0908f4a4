#include "desktop/bots/engines/openai_errors.hpp"

#include <array>
#include <utility>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr size_t kMaxRequestId = 96;
constexpr size_t kMaxErrorBody = 8192;

bool id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<std::string> error_code_of(std::string_view body) {
  try {
    const core::json::Value value = core::json::parse(body.substr(0, kMaxErrorBody));
    if (!value.is_object()) return std::nullopt;
    const core::json::Value* error = value.as_object().find("error");
    if (error == nullptr || !error->is_object()) return std::nullopt;
    const core::json::Value* code = error->as_object().find("code");
    if (code == nullptr || !code->is_string()) return std::nullopt;
    return code->as_string();
  } catch (const core::json::Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> openai_request_id(const core::http::HttpResponse& response) {
  const std::optional<std::string> id = response.header("x-request-id");
  if (!id || !id->starts_with("req_") || id->size() > kMaxRequestId) return std::nullopt;
  for (char c : *id) {
    if (!id_character(c)) return std::nullopt;
  }
  return id;
}

std::string chatgpt_plan_error(std::optional<std::string_view> code, std::optional<long> status) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kByCode{{
      {"model_not_found",
       "This model is not available on the connected ChatGPT account. Refresh the bot's models."},
      {"subscription_sharing_usage_limit_exceeded",
       "ChatGPT plan usage for Vesk is limited. Check Usage in ChatGPT settings."},
      {"subscription_sharing_user_not_eligible",
       "This ChatGPT account or workspace cannot use its plan in Vesk."},
      {"subscription_sharing_usage_unavailable",
       "ChatGPT could not check plan usage. Try again later."},
      {"subscription_sharing_unsupported_capability",
       "This ChatGPT plan or model does not support something the bot requested."},
  }};
  if (code) {
    for (const auto& [known, text] : kByCode) {
      if (*code == known) return std::string(text);
    }
  }
  if (status == 401)
    return "The ChatGPT account no longer authorizes Vesk. Sign in again in Settings.";
  if (status == 403) return "ChatGPT did not allow this account or request.";
  if (status == 429) return "ChatGPT is limiting requests. Try again later.";
  if (status && *status >= 500 && *status <= 599) {
    return "ChatGPT is temporarily unavailable. Try again later.";
  }
  return "ChatGPT could not complete the request.";
}

std::optional<std::string> read_openai_error(const core::http::HttpResponse& response) {
  if (response.status >= 200 && response.status <= 299) return std::nullopt;
  const std::optional<std::string> id = openai_request_id(response);
  const std::optional<std::string> code = error_code_of(response.body);
  std::string text = chatgpt_plan_error(code, response.status);
  text += " (HTTP " + std::to_string(response.status);
  if (id) text += ", request " + *id;
  text += ")";
  return text;
}

}  // namespace vesk::desktop::bots
