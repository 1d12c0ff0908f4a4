#include "desktop/bots/catalog/providers.hpp"

#include <cstdlib>

#include "core/http/http_client.hpp"
#include "core/http/service_address.hpp"
#include "core/url/url.hpp"
#include "desktop/log/log.hpp"
#include "github/broker_client.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kLogTarget = "vesk_ide_lib::bots::bot_catalog";

std::string path_text(const core::url::Url& url) {
  std::string text;
  for (const std::string& part : url.path) text += "/" + part;
  return text.empty() ? "/" : text;
}

uint16_t effective_port(const core::url::Url& url) {
  if (url.port) return *url.port;
  return url.scheme == "https" ? 443 : 80;
}

}  // namespace

std::string catalog_service_address(const char* variable, std::string_view fallback) {
  core::http::ServiceAddressChoice choice =
      core::http::service_address_from_environment(variable, fallback);
  if (choice.refused) {
    log::error(kLogTarget,
               std::string(variable) +
                   " is not an https address or a plain http one to this computer; using " +
                   std::string(fallback));
  }
  return std::move(choice.address);
}

McpProviderEndpoints mcp_provider_endpoints(CatalogApp app) {
  McpProviderEndpoints endpoints;
  endpoints.app = app;
  if (app == CatalogApp::Linear) {
    const std::string address = catalog_service_address("VESK_LINEAR_MCP_URL", kLinearMcpOrigin);
    endpoints.origin = core::http::origin_of(address).value_or(std::string(kLinearMcpOrigin));
    endpoints.authorization_endpoint = endpoints.origin + "/authorize";
    endpoints.token_endpoint = endpoints.origin + "/token";
    endpoints.registration_endpoint = endpoints.origin + "/register";
    endpoints.scope = "read";
  } else {
    const std::string address = catalog_service_address("VESK_SENTRY_MCP_URL", kSentryMcpOrigin);
    endpoints.origin = core::http::origin_of(address).value_or(std::string(kSentryMcpOrigin));
    endpoints.authorization_endpoint = endpoints.origin + "/oauth/authorize";
    endpoints.token_endpoint = endpoints.origin + "/oauth/token";
    endpoints.registration_endpoint = endpoints.origin + "/oauth/register";
  }
  endpoints.mcp_endpoint = endpoints.origin + "/mcp";
  return endpoints;
}

std::optional<CatalogApp> catalog_app_of(CatalogProvider provider) {
  switch (provider) {
    case CatalogProvider::Linear:
      return CatalogApp::Linear;
    case CatalogProvider::Sentry:
      return CatalogApp::Sentry;
    case CatalogProvider::Github:
      break;
  }
  return std::nullopt;
}

bool is_trusted_authorization_url(CatalogProvider provider, std::string_view address) {
  const std::optional<CatalogApp> app = catalog_app_of(provider);
  if (!app) return github::is_github_authorize_url(address);
  const McpProviderEndpoints endpoints = mcp_provider_endpoints(*app);
  const std::optional<core::url::Url> url = core::url::parse_url(address);
  const std::optional<core::url::Url> expected =
      core::url::parse_url(endpoints.authorization_endpoint);
  if (!url || !expected) return false;
  return url->scheme == expected->scheme && url->host && url->host == expected->host &&
         effective_port(*url) == effective_port(*expected) && url->username.empty() &&
         url->password.empty() && path_text(*url) == path_text(*expected) && !url->fragment;
}

McpToolText run_mcp_catalog_read(CatalogApp app, const std::filesystem::path& folder,
                                 std::string_view access_token, std::string_view operation,
                                 const core::json::Value& arguments,
                                 const std::atomic<bool>* stop) {
  const CatalogMcpAddresses built_in{mcp_provider_endpoints(CatalogApp::Linear).mcp_endpoint,
                                     mcp_provider_endpoints(CatalogApp::Sentry).mcp_endpoint};
  return connect_catalog_mcp(folder, mcp_provider_endpoints(app).mcp_endpoint, built_in,
                             access_token, operation, arguments, stop);
}

}  // namespace vesk::desktop::bots
