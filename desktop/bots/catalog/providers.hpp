// What is built in about the catalog's providers: the hosted MCP services of Linear and Sentry
// (their endpoints under an origin that `VESK_LINEAR_MCP_URL` / `VESK_SENTRY_MCP_URL` may replace,
// for tests), the rule that decides whether a sign-in address may be shown, and the reading of a
// service's base address from its environment variable.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/bots/catalog/grants.hpp"
#include "desktop/bots/catalog/records.hpp"
#include "desktop/bots/mcp/tools.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kLinearMcpOrigin = "https://mcp.linear.app";
inline constexpr std::string_view kSentryMcpOrigin = "https://mcp.sentry.dev";

// The base address in the environment variable `variable` when it is set to an https address or
// a plain http one to this computer (core::http::service_base_address); unset or empty gives
// `fallback`, any other value is logged and gives `fallback`.
std::string catalog_service_address(const char* variable, std::string_view fallback);

// The provider's endpoints under its configured origin.
McpProviderEndpoints mcp_provider_endpoints(CatalogApp app);

// The MCP service of a provider: none for GitHub.
std::optional<CatalogApp> catalog_app_of(CatalogProvider provider);

// Whether a sign-in address of the provider may be shown: for GitHub the connector's own check;
// for Linear and Sentry the configured origin's scheme, host and port, no user name or password,
// exactly the authorization path, no fragment (a query is allowed).
bool is_trusted_authorization_url(CatalogProvider provider, std::string_view address);

// A bot's read of Linear or Sentry: the read-only tool `operation` of the provider's hosted MCP
// server, called with the account's access token from the working folder. Blocks on the network;
// raising `stop` (when given) ends it at the next poll slice.
McpToolText run_mcp_catalog_read(CatalogApp app, const std::filesystem::path& folder,
                                 std::string_view access_token, std::string_view operation,
                                 const core::json::Value& arguments,
                                 const std::atomic<bool>* stop = nullptr);

}  // namespace vesk::desktop::bots
