// The records in which the connector catalog reads a hosted MCP service's OAuth answers: its
// protected-resource metadata, the authorization server's metadata, a dynamic client registration
// and a token answer. Keys are the standards' snake_case names; unknown keys are skipped, a key
// given twice fails, and null stands for absent only where a field is optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::desktop::bots::catalog_mcp_oauth {

struct ProtectedResource {
  std::string resource;
  std::vector<std::string> authorization_servers;
  std::vector<std::string> scopes_supported;
};
// clang-format off
VESK_JSON_RECORD(ProtectedResource, .module("vesk_ide_lib::bots::catalog_mcp_oauth").object_only().rename(core::json::Rename::Snake)
    .fields(VESK_FIELD(resource), VESK_FIELD(authorization_servers), VESK_FIELD(scopes_supported).defaulted()))
// clang-format on

struct AuthorizationServer {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string registration_endpoint;
  std::optional<std::string> revocation_endpoint;
  std::vector<std::string> scopes_supported;
  std::vector<std::string> code_challenge_methods_supported;
  std::vector<std::string> token_endpoint_auth_methods_supported;
  std::vector<std::string> grant_types_supported;
  std::vector<std::string> response_types_supported;
  bool authorization_response_iss_parameter_supported = false;
};
// clang-format off
VESK_JSON_RECORD(AuthorizationServer, .module("vesk_ide_lib::bots::catalog_mcp_oauth").object_only().rename(core::json::Rename::Snake)
    .fields(VESK_FIELD(issuer), VESK_FIELD(authorization_endpoint), VESK_FIELD(token_endpoint),
            VESK_FIELD(registration_endpoint), VESK_FIELD(revocation_endpoint),
            VESK_FIELD(scopes_supported).defaulted(), VESK_FIELD(code_challenge_methods_supported),
            VESK_FIELD(token_endpoint_auth_methods_supported), VESK_FIELD(grant_types_supported),
            VESK_FIELD(response_types_supported),
            VESK_FIELD(authorization_response_iss_parameter_supported).defaulted()))
// clang-format on

struct Registration {
  std::string client_id;
  std::optional<std::string> token_endpoint_auth_method;
  std::optional<std::string> client_secret;
  std::vector<std::string> redirect_uris;
};
// clang-format off
VESK_JSON_RECORD(Registration, .module("vesk_ide_lib::bots::catalog_mcp_oauth").object_only().rename(core::json::Rename::Snake)
    .fields(VESK_FIELD(client_id), VESK_FIELD(token_endpoint_auth_method), VESK_FIELD(client_secret),
            VESK_FIELD(redirect_uris)))
// clang-format on

struct TokenResponse {
  std::string access_token;
  std::string token_type;
  std::optional<int64_t> expires_in;
  std::optional<std::string> refresh_token;
};
// clang-format off
VESK_JSON_RECORD(TokenResponse, .module("vesk_ide_lib::bots::catalog_mcp_oauth").object_only().rename(core::json::Rename::Snake)
    .fields(VESK_FIELD(access_token), VESK_FIELD(token_type), VESK_FIELD(expires_in), VESK_FIELD(refresh_token)))
// clang-format on

}  // namespace vesk::desktop::bots::catalog_mcp_oauth
