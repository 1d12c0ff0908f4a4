// OAuth user tokens of the GitHub App: the texts involved (client id, user and refresh tokens),
// the token endpoint call, the answer check, and the renewal of a user token with its refresh
// token. Only renewal is made here: the program starts no device-flow sign-in, though OAuth
// error codes are still named by `map_device_flow_error`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "github/app_client.hpp"
#include "github/secret_reader.hpp"

namespace vesk::github {

inline constexpr const char* kRefreshFailed = "GitHub authorization could not be refreshed. Reconnect GitHub.";
inline constexpr const char* kCannotRefresh = "The GitHub credential cannot be refreshed. Reconnect GitHub.";
inline constexpr const char* kBadClientId =
    "Enter the public Client ID from the GitHub App settings, not its App ID or a secret.";
inline constexpr const char* kOAuthRefused =
    "GitHub did not accept this application or sign-in. Check the GitHub App settings.";

// The token endpoint's answer; every key optional. Holds tokens: never printed.
struct TokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<uint64_t> expires_in;
  std::optional<uint64_t> refresh_token_expires_in;
  std::optional<std::string> token_type;
  std::optional<std::string> scope;
  std::optional<std::string> error;
  std::optional<uint32_t> interval;
};
VESK_JSON_RECORD(TokenResponse,
                 .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                     .fields(VESK_FIELD(access_token).defaulted(), VESK_FIELD(refresh_token).defaulted(),
                             VESK_FIELD(expires_in).defaulted(), VESK_FIELD(refresh_token_expires_in).defaulted(),
                             VESK_FIELD(token_type).defaulted(), VESK_FIELD(scope).defaulted(),
                             VESK_FIELD(error).defaulted(), VESK_FIELD(interval).defaulted()))

// The body of a refused OAuth request.
struct Refused {
  std::string error;
};
VESK_JSON_RECORD(Refused, .module("vesk_github::rest").object_only().fields(VESK_FIELD(error)))

inline TokenResponse read_token_response(std::string_view text) {
  return read_secret_record<TokenResponse>(text, "The GitHub token answer could not be read.");
}

// A renewed user token. Holds tokens: never printed.
struct UserTokenGrant {
  std::string access_token;
  std::string refresh_token;
  uint64_t expires_in = 0;
  uint64_t refresh_token_expires_in = 0;
};

// The trimmed client id ("Iv1." or "Iv" and 10 to 124 letters or digits); throws kBadClientId.
std::string_view check_client_id(std::string_view text);
// "ghr_" and a token text of 24 to 512 bytes; throws kCannotRefresh.
void check_refresh_token(std::string_view text);

// The sentence of an OAuth error code.
std::string map_device_flow_error(std::string_view code);

// application/x-www-form-urlencoded, pairs in order.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

TokenResponse call_token_endpoint(const GitHubAppClient& client,
                                  const std::vector<std::pair<std::string, std::string>>& form);
UserTokenGrant check_token_response(const TokenResponse& answer);
UserTokenGrant refresh_user_token(const GitHubAppClient& client, std::string_view client_id,
                                  std::string_view refresh_token);

// None when the text is the refresh-failed sentence (the connection expired or was revoked),
// else the text itself.
std::optional<std::string> is_refresh_failure(std::string_view text);

}  // namespace vesk::github
