#include "desktop/bots/engines/chatgpt_oauth.hpp"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <variant>

#include "core/http/service_address.hpp"
#include "desktop/bots/engines/chatgpt_login_error.hpp"
#include "desktop/log/log.hpp"
#include "github/installation_credential.hpp"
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

int64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : seconds;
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
  try {
    return core::json::from_str<Jwks>(body);
  } catch (const core::json::Error&) {
    throw ChatGptLoginError(ChatGptLoginError::Kind::Unreachable,
                            "the identity keys were unreadable");
  }
}

std::optional<int64_t> earliest_refresh_seconds(const core::json::Value& value) {
  if (value.is_string()) return github::read_rfc3339_seconds(value.as_string());
  return core::json::from_value<int64_t>(value);
}

namespace {

TokenResponse read_token_answer(std::string_view body, bool refresh) {
  const auto unusable = [] {
    return ChatGptLoginError(ChatGptLoginError::Kind::UnusableCredentials);
  };
  try {
    const core::json::Value value = core::json::parse(body);
    if (!value.is_object()) throw unusable();
    // A key the answer gives twice fails it, as the reader of a record does.
    const auto get = [&](const char* key) {
      if (value.as_object().repeated(key)) throw unusable();
      return value.get(key);
    };
    TokenResponse answer;
    // `optional`: a null member is read as a missing one.
    const auto text = [&](const char* key, std::string& out, bool required, bool optional) {
      const core::json::Value* member = get(key);
      if (member && optional && member->is_null()) member = nullptr;
      if (!member) {
        if (required) throw unusable();
        return false;
      }
      out = core::json::from_value<std::string>(*member);
      return true;
    };
    text("access_token", answer.access_token, refresh, false);
    text("refresh_token", answer.refresh_token, refresh, false);
    answer.has_id_token = text("id_token", answer.id_token, !refresh, refresh);
    text("token_type", answer.token_type, refresh, false);
    answer.has_scope = text("scope", answer.scope, false, refresh);
    if (const core::json::Value* expires = get("expires_in")) {
      answer.expires_in = core::json::from_value<int64_t>(*expires);
    } else if (refresh) {
      throw unusable();
    }
    if (const core::json::Value* earliest = get("earliest_refresh_at");
        earliest && !earliest->is_null()) {
      if (!earliest->is_string() && !earliest->is_number()) throw unusable();
      answer.earliest_refresh_at = earliest_refresh_seconds(*earliest);
    }
    return answer;
  } catch (const core::json::Error&) {
    throw unusable();
  }
}

}  // namespace

TokenResponse read_token_response(std::string_view body) {
  return read_token_answer(body, false);
}

TokenResponse read_refresh_response(std::string_view body) {
  return read_token_answer(body, true);
}

bool usable_token_answer(const TokenResponse& answer) {
  std::string type = answer.token_type;
  for (char& c : type) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return type == "bearer" && printable_token(answer.access_token) &&
         printable_token(answer.refresh_token) && answer.expires_in > 0;
}

std::string chatgpt_token_url(const ChatGptServices& services) {
  return services.auth_origin + "/api/accounts/oauth/token";
}

}  // namespace vesk::desktop::bots
