#include "desktop/bots/catalog/providers.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "desktop/bots/catalog/flows_testing.hpp"
#include "desktop/bots/mcp/mcp_testing.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

TEST(CatalogProviders, TrustsOnlyTheProvidersOwnAuthorizationAddress) {
  struct Row {
    CatalogProvider provider;
    const char* address;
    bool trusted;
  };
  const std::vector<Row> rows = {
      {CatalogProvider::Linear, "https://mcp.linear.app/authorize?client_id=a&state=b", true},
      {CatalogProvider::Linear, "https://mcp.linear.app:443/authorize", true},
      {CatalogProvider::Linear, "https://mcp.linear.app:8443/authorize", false},
      {CatalogProvider::Linear, "http://mcp.linear.app/authorize", false},
      {CatalogProvider::Linear, "https://mcp.sentry.dev/authorize", false},
      {CatalogProvider::Linear, "https://user@mcp.linear.app/authorize", false},
      {CatalogProvider::Linear, "https://user:pw@mcp.linear.app/authorize", false},
      {CatalogProvider::Linear, "https://mcp.linear.app/authorize#x", false},
      {CatalogProvider::Linear, "https://mcp.linear.app/authorize/", false},
      {CatalogProvider::Linear, "not a url", false},
      {CatalogProvider::Sentry, "https://mcp.sentry.dev/oauth/authorize?x=1", true},
      {CatalogProvider::Sentry, "https://mcp.sentry.dev/authorize", false},
      {CatalogProvider::Github, "https://github.com/login/oauth/authorize?client_id=x", true},
      {CatalogProvider::Github, "https://github.com.evil.test/login/oauth/authorize", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_trusted_authorization_url(row.provider, row.address), row.trusted) << row.address;
  }
}

TEST(CatalogProviders, EndpointsFollowTheConfiguredOrigin) {
  const McpProviderEndpoints linear = mcp_provider_endpoints(CatalogApp::Linear);
  EXPECT_EQ(linear.mcp_endpoint, "https://mcp.linear.app/mcp");
  EXPECT_EQ(linear.token_endpoint, "https://mcp.linear.app/token");
  EXPECT_EQ(linear.scope, "read");
  const McpProviderEndpoints sentry = mcp_provider_endpoints(CatalogApp::Sentry);
  EXPECT_EQ(sentry.registration_endpoint, "https://mcp.sentry.dev/oauth/register");
  EXPECT_EQ(sentry.scope, std::nullopt);

  struct Row {
    const char* value;
    const char* origin;
  };
  for (const Row& row : std::vector<Row>{{"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
                                         {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
                                         {"http://example.test", "https://mcp.sentry.dev"},
                                         {"https://u:p@example.test", "https://mcp.sentry.dev"},
                                         {"", "https://mcp.sentry.dev"}}) {
    ::setenv("VESK_SENTRY_MCP_URL", row.value, 1);
    EXPECT_EQ(mcp_provider_endpoints(CatalogApp::Sentry).origin, row.origin) << row.value;
  }
  ::setenv("VESK_SENTRY_MCP_URL", "http://127.0.0.1:9000", 1);
  EXPECT_TRUE(is_trusted_authorization_url(CatalogProvider::Sentry,
                                           "http://127.0.0.1:9000/oauth/authorize?s=1"));
  EXPECT_FALSE(is_trusted_authorization_url(CatalogProvider::Sentry,
                                            "http://127.0.0.1:9001/oauth/authorize"));
  ::unsetenv("VESK_SENTRY_MCP_URL");
}

TEST(CatalogProviders, AReadGoesToTheProvidersConfiguredServer) {
  // The HTTP client reads its extra trusted authority at its first request: name it before.
  test::catalog_certificates();
  test::EverythingOverHttp server("streamableHttp");
  ::setenv("VESK_LINEAR_MCP_URL", server.origin().c_str(), 1);
  vesk::testing::TempDir folder;
  const McpToolText missing =
      run_mcp_catalog_read(CatalogApp::Linear, folder.path(), "token", "no_such_read", core::json::Object{});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "This read operation is not available for this account.");
  ::unsetenv("VESK_LINEAR_MCP_URL");
}

}  // namespace
}  // namespace vesk::desktop::bots
