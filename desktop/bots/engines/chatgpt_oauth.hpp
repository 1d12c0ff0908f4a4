// Requests to the OpenAI sign-in service: its addresses (settings replaced at start by
// VESK_OPENAI_AUTH_URL and VESK_OPENAI_API_URL), the rules every request follows (30 s, a capped
// answer, an error answer reduced to its status and a well-formed code), the published keys and
// the token answers. Nothing of a request or an answer body reaches a log or a failure text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/http/http_client.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/engines/id_token.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kChatGptLogTarget = "vesk_ide_lib::bots::chatgpt_login";

struct ChatGptServices {
  std::string auth_origin = "https://auth.openai.com";  // sign-in origin and ID-token issuer
  std::string api_base = "https://api.openai.com/v1";
  std::filesystem::path extra_ca_file;  // empty: the system's (and the test authority's)
};

// The defaults, each replaced by its environment variable when that holds an https address or a
// plain http one to a loopback host; a bad value is logged and the default kept.
ChatGptServices chatgpt_services_from_environment();

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The client the sign-in service is reached through.
core::http::HttpClient chatgpt_oauth_client(const ChatGptServices& services);

// POSTs the form to `url`; the 2xx body. Throws ChatGptLoginError (Unreachable, Answered).
std::string oauth_post(const core::http::HttpClient& client, const std::string& url,
                       const FormFields& fields);

// The service's published keys, fetched afresh. Throws ChatGptLoginError.
Jwks fetch_openai_jwks(const core::http::HttpClient& client, const ChatGptServices& services);

// `earliest_refresh_at` of a token answer: a number of Unix seconds, or an RFC 3339 text; none
// for a text that does not read.
std::optional<int64_t> earliest_refresh_seconds(const core::json::Value& value);

struct TokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::string id_token;
  int64_t expires_in = 0;
  std::string token_type;
  std::string scope;
  std::optional<int64_t> earliest_refresh_at;
  bool has_id_token = false;
  bool has_scope = false;
};

// Reads a code-exchange answer (an ID token required, the rest defaulted). Throws
// ChatGptLoginError (UnusableCredentials).
TokenResponse read_token_response(std::string_view body);
// Reads a refresh answer (both tokens, the lifetime and the type required; the ID token and the
// scope optional). Throws ChatGptLoginError (UnusableCredentials).
TokenResponse read_refresh_response(std::string_view body);

// Bearer type, both tokens non-empty printable ASCII without spaces, a positive lifetime.
bool usable_token_answer(const TokenResponse& answer);

// Whole Unix seconds now (0 before the epoch).
int64_t unix_seconds_now();
// a + b, held at the limits of a signed 64-bit integer.
int64_t add_seconds_capped(int64_t a, int64_t b);
// Not empty, and only printable ASCII other than the space (codes 33 to 126).
bool printable_token(std::string_view token);

// The sign-in service's token endpoint.
std::string chatgpt_token_url(const ChatGptServices& services);

}  // namespace vesk::desktop::bots
