// Small decisions on GitHub's answers and on the values put into requests: the wait of a rate
// limit, identifiers, full names, logins, token texts and the authorization value. Pure functions
// (the wait computation reads the clock unless it is given the time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/http_client.hpp"

namespace vesk::github {

inline constexpr uint64_t kLargestGitHubId = 9'007'199'254'740'991ull;

// The wait in whole seconds (5 to 86,400) when an answer with this status and these headers is a
// rate limit, else none. `now_unix` is the current time in seconds since the Unix epoch (none:
// the clock lies before it).
std::optional<uint32_t> read_rate_limit(long status, const core::http::HttpHeaders& headers,
                                        std::optional<uint64_t> now_unix);
std::optional<uint32_t> read_rate_limit(long status, const core::http::HttpHeaders& headers);

bool is_github_id(uint64_t id);
bool is_repository_full_name(std::string_view text);
bool is_github_login(std::string_view text);
bool is_github_token_text(std::string_view text, size_t minimum);
// True when "rate limit" occurs in the (already lower-cased) text.
bool mentions_rate_limit(std::string_view text);

// Throws GitHubApiError with a fixed message when the token is not of its kind.
void check_installation_token(std::string_view token);
void check_user_token(std::string_view token);

// "Bearer " and the token; throws GitHubApiError (the unexpected-response message) when the
// value holds a control byte other than tab.
std::string bearer_authorization_value(std::string_view token);

}  // namespace vesk::github
