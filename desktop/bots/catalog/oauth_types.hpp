// The provider description and stored grant that the hosted MCP sign-in works with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::desktop::bots {

enum class CatalogApp { Linear, Sentry };

// The fixed addresses of one hosted MCP provider, compared byte for byte.
struct McpProviderEndpoints {
  std::string origin;  // https origin, no path, no trailing slash; also the expected issuer
  std::string mcp_endpoint;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string registration_endpoint;
  std::optional<std::string> scope;
  CatalogApp app = CatalogApp::Linear;
};

// The tokens of a Linear or Sentry account. Holds secrets: never logged.
struct OAuthGrant {
  CatalogApp app = CatalogApp::Linear;
  std::string access_token;
  std::optional<int64_t> expires_at;
  std::string client_id;
  std::optional<std::string> refresh_token;
  bool operator==(const OAuthGrant&) const = default;
};

}  // namespace vesk::desktop::bots
