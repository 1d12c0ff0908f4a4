// The provider description and stored grant that the hosted MCP sign-in works with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "github/stored_credentials.hpp"

namespace vesk::desktop::bots {

using github::CatalogApp;
using github::OAuthGrant;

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

}  // namespace vesk::desktop::bots
