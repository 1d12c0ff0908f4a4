#include "desktop/bots/engines/chatgpt_oauth.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <variant>

#include "core/http/service_address.hpp"
#include "core/text/rfc3339.hpp"
#include "desktop/bots/engines/chatgpt_login_error.hpp"
#include "desktop/log/log.hpp"
#include "github/user_tokens.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::chrono::seconds kRequestTimeLimit{30};
constexpr size_t kMostAnswerBytes = 262'144;
constexpr const char* kNotCompleted = "the OAuth request did not complete";

// 1 to 100 ASCII letters, digits, "-" and "_".
bool plain_code(std::string_view text) {
  if (text.empty() || text.size() > 100) return false;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::string> error_code_of(std::string_view body) {
  try {
    const core::json::Value value = core::json::parse(body);
    if (!value.is_object()) return std::nullopt;
    const core::json::Value* error = value.get("error");
    if (error && error->is_string() && plain_code(error->as_string())) return error->as_string();
  } catch (const core::json::Error&) {
  }
  return std::nullopt;
}

// The 2xx body of the outcome; any other answer logged and thrown as Answered.
std::string answer_body(const core::http::HttpOutcome& outcome, const std::string& url) {
  const auto* response = std::get_if<core::http::HttpResponse>(&outcome);
  if (!response || response->over_cap) {
    throw ChatGptLoginError(ChatGptLoginError::Kind::Unreachable, kNotCompleted);
  }
  if (response->status >= 200 && response->status <= 299) return response->body;
  const std::optional<std::string> code = error_code_of(response->body);
  const std::optional<std::string> request_id = response->header("x-request-id");
  const std::string shown_id =
      request_id && plain_code(*request_id) ? *request_id : std::string("unavailable");
  // The address without its query: the sign-in service's addresses carry none of their own.
  const std::string endpoint = url.substr(0, url.find('?'));
  log::warn(kChatGptLogTarget, "OpenAI OAuth " + endpoint + " returned " +
                                   std::to_string(response->status) + " (code " +
                                   code.value_or("unavailable") + ", request ID " + shown_id + ")");
  throw ChatGptLoginError::answered(response->status, code);
}

core::http::HttpRequest request_to(const std::string& url) {
  core::http::HttpRequest request;
  request.url = url;
  request.time_limit = kRequestTimeLimit;
  request.body_cap = kMostAnswerBytes;
  return request;
}

std::string replaced_address(const char* variable, const std::string& fallback, bool origin_only) {
  core::http::ServiceAddressChoice choice =
      core::http::service_address_from_environment(variable, fallback, origin_only);
  if (choice.refused) {
    log::error(kChatGptLogTarget, std::string(variable) +
                                      " is not an https address or an http address on this "
                                      "computer; using " +
                                      fallback);
  }
  return std::move(choice.address);
}

}  // namespace

bool printable_token(std::string_view token) {
  if (token.empty()) return false;
  for (const char c : token) {
    if (c < 33 || c > 126) return false;
  }
  return true;
}

int64_t add_seconds_capped(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) {
    return std::numeric_limits<int64_t>::max();
  }
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) {
    return std::numeric_limits<int64_t>::min();
  }
  return a + b;
}

ChatGptServices chatgpt_services_from_environment() {
  ChatGptServices services;
  services.auth_origin = replaced_address("VESK_OPENAI_AUTH_URL", services.auth_origin, true);
  services.api_base = replaced_address("VESK_OPENAI_API_URL", services.api_base, false);
  return services;
}

core::http::HttpClient chatgpt_oauth_client(const ChatGptServices& services) {
  core::http::HttpSettings settings;
  settings.loopback_http = true;  // the addresses were checked: https, or http to this computer
  settings.extra_ca_file = services.extra_ca_file;
  return core::http::HttpClient(std::move(settings));
}

std::string oauth_post(const core::http::HttpClient& client, const std::string& url,
                       const FormFields& fields) {
  core::http::HttpRequest request = request_to(url);
  request.method = "POST";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json"}};
  request.body = github::form_encode(fields);
  return answer_body(client.send(std::move(request)), url);
}

Jwks fetch_openai_jwks(const core::http::HttpClient& client, const ChatGptServices& services) {
  const std::string url = services.auth_origin + "/.well-known/jwks.json";
  core::http::HttpRequest request = request_to(url);
  request.headers = {{"Accept", "application/json"}};
  const std::string body = answer_body(client.send(std::move(request)), url);
  if (std::optional<Jwks> keys = read_openai_answer<Jwks>(body, "identity keys")) return *keys;
  throw ChatGptLoginError(ChatGptLoginError::Kind::Unreachable,
                          "the identity keys were unreadable");
}

std::string without_quoted_strings(std::string_view text) {
  constexpr std::string_view kQuoted = "string \"";
  std::string out;
  for (size_t at = 0;;) {
    const size_t found = text.find(kQuoted, at);
    if (found == std::string_view::npos) return out.append(text.substr(at));
    out.append(text.substr(at, found - at)).append("string (not shown)");
    // The quoted text ends at its first quote that no backslash escapes.
    size_t end = found + kQuoted.size();
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    at = std::min(end + 1, text.size());
  }
}

void log_unreadable_answer(std::string_view what, const core::json::Error& error) {
  // A text the reader quotes may be a token that came where the answer has no text.
  log::warn(kChatGptLogTarget, "OpenAI's " + std::string(what) + " could not be read: " +
                                   without_quoted_strings(error.message()));
}

std::optional<int64_t> earliest_refresh_seconds(const std::optional<RefreshTime>& time) {
  if (!time) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&*time)) {
    return core::text::rfc3339_unix_seconds(*text, core::text::DateTimeSeparator::LetterOrSpace);
  }
  return std::get<int64_t>(*time);
}

namespace {

template <class Answer>
Answer read_token_answer(std::string_view body, std::string_view what) {
  std::optional<Answer> answer = read_openai_answer<Answer>(body, what);
  if (!answer) throw ChatGptLoginError(ChatGptLoginError::Kind::UnusableCredentials);
  return std::move(*answer);
}

}  // namespace

TokenResponse read_token_response(std::string_view body) {
  return read_token_answer<TokenResponse>(body, "token answer");
}

RefreshResponse read_refresh_response(std::string_view body) {
  return read_token_answer<RefreshResponse>(body, "refresh answer");
}

bool usable_token_answer(std::string_view token_type, std::string_view access_token,
                         std::string_view refresh_token, int64_t expires_in) {
  std::string type(token_type);
  for (char& c : type) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return type == "bearer" && printable_token(access_token) && printable_token(refresh_token) &&
         expires_in > 0;
}

std::string chatgpt_token_url(const ChatGptServices& services) {
  return services.auth_origin + "/api/accounts/oauth/token";
}

}  // namespace vesk::desktop::bots
