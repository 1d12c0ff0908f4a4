// The sign-in service client of the hosted MCP providers (Linear, Sentry): it checks their
// published metadata, registers this program as a native public client, builds the authorization
// address (PKCE S256, resource indicator), exchanges the code, refreshes and revokes grants.
// Every call blocks on the network (run it on the blocking pool), builds its own HTTP client
// (12 s per request, no redirects) and fails only with one of the sentences below.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/http/http_client.hpp"
#include "desktop/bots/catalog/grants.hpp"
#include "desktop/bots/catalog/providers.hpp"
#include "desktop/bots/mcp/catalog_mcp_oauth.hpp"

namespace vesk::desktop::bots::catalog_mcp_oauth {

inline constexpr const char* kNoAnswer = "The sign-in service did not respond. Try again.";
inline constexpr const char* kUnreadable = "The sign-in service returned an unreadable response.";
inline constexpr const char* kInvalid = "The sign-in service returned an invalid response.";
inline constexpr const char* kDeclined = "The provider declined the sign-in request.";
inline constexpr const char* kNotAuthorized = "You did not authorize this connection.";
inline constexpr const char* kReconnect = "This account needs to be reconnected.";
inline constexpr const char* kMetadataMismatch =
    "The sign-in service metadata did not match the expected provider.";
inline constexpr const char* kRegistrationMismatch =
    "The sign-in service did not register the expected desktop client.";
inline constexpr const char* kBadAuthorizationUrl = "Invalid catalog authorization URL.";
inline constexpr const char* kInvalidCredentials =
    "The sign-in service returned invalid credentials.";

class SignInFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct StartedMcpSignIn {
  std::string authorization_url;
  std::string client_id;
};

StartedMcpSignIn start_mcp_oauth(const McpProviderEndpoints& endpoints,
                                 std::string_view redirect_uri, std::string_view state,
                                 std::string_view code_challenge);

OAuthGrant exchange_mcp_oauth_code(const McpProviderEndpoints& endpoints,
                                   std::string_view client_id, std::string_view code,
                                   std::string_view redirect_uri, std::string_view code_verifier);

OAuthGrant refresh_mcp_oauth_grant(const McpProviderEndpoints& endpoints, const OAuthGrant& grant);

// Whether a refresh failure means the account needs a new sign-in (exactly kReconnect).
bool refresh_needs_reconnect(std::string_view failure);

// True when the tokens were revoked; false when the provider publishes no revocation endpoint
// (nothing was sent).
bool revoke_mcp_grant(const McpProviderEndpoints& endpoints, const OAuthGrant& grant);

TokenResponse read_oauth_token_response(const core::http::HttpOutcome& outcome);
AuthorizationServer read_authorization_server_response(const core::http::HttpOutcome& outcome);

// `now` is Unix seconds; `expires_at` saturates at the largest 64-bit value.
OAuthGrant grant_from_token_response(CatalogApp app, std::string_view client_id,
                                     const std::optional<std::string>& previous_refresh_token,
                                     const TokenResponse& answer, int64_t now);

// Every byte 0x21..0x7E and the length within 1..max.
bool is_visible_ascii(std::string_view text, size_t max);

}  // namespace vesk::desktop::bots::catalog_mcp_oauth
