// Requests to the OpenAI sign-in service: its addresses (settings replaced at start by
// VESK_OPENAI_AUTH_URL and VESK_OPENAI_API_URL), the rules every request follows (30 s, a capped
// answer, an error answer reduced to its status and a well-formed code), the published keys and
// the token answers. Nothing of a request reaches a log or a failure text, and of an answer body
// only the reader's failure when it does not read, which the log keeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

// The reader's failure of an answer that does not read, logged as a warning naming `what`
// ("token answer", "identity keys"): the person is told only the failure of the sign-in. A text
// value the failure quotes is left out of the line.
void log_unreadable_answer(std::string_view what, const core::json::Error& error);
// `text` with every `string "…"` that a reader's failure quotes written `string (not shown)`.
std::string without_quoted_strings(std::string_view text);

// The record an answer body holds, read whole; none, with the reader's failure logged, when it
// does not read.
template <class T>
std::optional<T> read_openai_answer(std::string_view body, std::string_view what) {
  try {
    return core::json::from_str<T>(body);
  } catch (const core::json::Error& error) {
    log_unreadable_answer(what, error);
    return std::nullopt;
  }
}

// When a token may be refreshed next: Unix seconds, or a text in RFC 3339 form.
struct RefreshTime : std::variant<int64_t, std::string> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(RefreshTime, .module("vesk_ide_lib::bots::chatgpt_oauth").untagged()
    .variants(::vesk::core::json::newtype<int64_t>("Seconds"),
              ::vesk::core::json::newtype<std::string>("Text")))
// clang-format on

// The refresh time in Unix seconds; none when absent, or for a text that does not read.
std::optional<int64_t> earliest_refresh_seconds(const std::optional<RefreshTime>& time);

// The token endpoint's answer to a code exchange: all but the ID token may be missing.
struct TokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::string id_token;
  int64_t expires_in = 0;
  std::string token_type;
  std::string scope;
  std::optional<RefreshTime> earliest_refresh_at;
};
// clang-format off
VESK_JSON_RECORD(TokenResponse, .module("vesk_ide_lib::bots::chatgpt_oauth").object_only()
    .rename(::vesk::core::json::Rename::Snake)
    .fields(VESK_FIELD(access_token).defaulted(), VESK_FIELD(refresh_token).defaulted(),
            VESK_FIELD(id_token), VESK_FIELD(expires_in).defaulted(),
            VESK_FIELD(token_type).defaulted(), VESK_FIELD(scope).defaulted(),
            VESK_FIELD(earliest_refresh_at)))
// clang-format on

// The token endpoint's answer to a refresh: both tokens, the lifetime and the type required.
struct RefreshResponse {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> id_token;
  int64_t expires_in = 0;
  std::string token_type;
  std::optional<std::string> scope;
  std::optional<RefreshTime> earliest_refresh_at;
};
// clang-format off
VESK_JSON_RECORD(RefreshResponse, .module("vesk_ide_lib::bots::chatgpt_oauth").object_only()
    .rename(::vesk::core::json::Rename::Snake)
    .fields(VESK_FIELD(access_token), VESK_FIELD(refresh_token), VESK_FIELD(id_token),
            VESK_FIELD(expires_in), VESK_FIELD(token_type), VESK_FIELD(scope),
            VESK_FIELD(earliest_refresh_at)))
// clang-format on

// Reads a code-exchange answer. Throws ChatGptLoginError (UnusableCredentials).
TokenResponse read_token_response(std::string_view body);
// Reads a refresh answer. Throws ChatGptLoginError (UnusableCredentials).
RefreshResponse read_refresh_response(std::string_view body);

// Bearer type, both tokens non-empty printable ASCII without spaces, a positive lifetime.
bool usable_token_answer(std::string_view token_type, std::string_view access_token,
                         std::string_view refresh_token, int64_t expires_in);
template <class Answer>
bool usable_token_answer(const Answer& answer) {
  return usable_token_answer(answer.token_type, answer.access_token, answer.refresh_token,
                             answer.expires_in);
}

// a + b, held at the limits of a signed 64-bit integer.
int64_t add_seconds_capped(int64_t a, int64_t b);
// Not empty, and only printable ASCII other than the space (codes 33 to 126).
bool printable_token(std::string_view token);

// The sign-in service's token endpoint.
std::string chatgpt_token_url(const ChatGptServices& services);

}  // namespace vesk::desktop::bots
