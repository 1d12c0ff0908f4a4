// Reading the OAuth answers of a hosted MCP service: required and optional keys, nulls, unknown
// and repeated keys, and the integer rule of `expires_in`.
#include "desktop/bots/mcp/catalog_mcp_oauth.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::bots::catalog_mcp_oauth {
namespace {

namespace json = core::json;

template <class T>
std::string failure_reading(const std::string& body) {
  try {
    json::from_str<T>(body);
  } catch (const json::Error& error) {
    return error.what();
  }
  return "";
}

const std::string kServer =
    R"("issuer":"https://a","authorization_endpoint":"https://a/auth","token_endpoint":"https://a/token",)"
    R"("code_challenge_methods_supported":["S256"],"token_endpoint_auth_methods_supported":["none"],)"
    R"("grant_types_supported":["authorization_code"],"response_types_supported":["code"])";

TEST(CatalogMcpOauth, AuthorizationServerMetadata) {
  const auto read = json::from_str<AuthorizationServer>(
      "{" + kServer +
      R"(,"registration_endpoint":"https://a/reg","revocation_endpoint":null,"jwks_uri":{"x":[1]}})");
  EXPECT_EQ(read.registration_endpoint, "https://a/reg");
  EXPECT_EQ(read.revocation_endpoint, std::nullopt);
  EXPECT_TRUE(read.scopes_supported.empty());
  EXPECT_FALSE(read.authorization_response_iss_parameter_supported);

  EXPECT_NE(failure_reading<AuthorizationServer>("{" + kServer + "}").find("registration_endpoint"),
            std::string::npos);
  EXPECT_NE(failure_reading<AuthorizationServer>(
                "{" + kServer + R"(,"registration_endpoint":"r","scopes_supported":null})"),
            "");
  EXPECT_NE(failure_reading<AuthorizationServer>(
                "{" + kServer + R"(,"registration_endpoint":"r","issuer":"https://b"})"),
            "");
}

TEST(CatalogMcpOauth, ResourceRegistrationAndTokens) {
  const auto resource = json::from_str<ProtectedResource>(
      R"( {"resource":"https://m/mcp","authorization_servers":["https://a"],"resource_documentation":"x"} )");
  EXPECT_EQ(resource.authorization_servers, std::vector<std::string>{"https://a"});
  EXPECT_TRUE(resource.scopes_supported.empty());

  const auto registration =
      json::from_str<Registration>(R"({"client_id":"c","redirect_uris":["http://127.0.0.1/cb"]})");
  EXPECT_EQ(registration.client_id, "c");
  EXPECT_EQ(registration.client_secret, std::nullopt);
  EXPECT_EQ(registration.token_endpoint_auth_method, std::nullopt);
  EXPECT_NE(failure_reading<Registration>(R"({"client_id":"c"})").find("redirect_uris"),
            std::string::npos);

  EXPECT_EQ(
      json::from_str<TokenResponse>(R"({"access_token":"t","token_type":"Bearer","expires_in":-5})")
          .expires_in,
      -5);
  EXPECT_EQ(json::from_str<TokenResponse>(
                R"({"access_token":"t","token_type":"Bearer","refresh_token":null})")
                .refresh_token,
            std::nullopt);
  for (std::string_view bad :
       {R"({"access_token":"t","token_type":"Bearer","expires_in":3600.0})",
        R"({"access_token":"t","token_type":"Bearer","expires_in":9223372036854775808})",
        R"({"access_token":"t","token_type":"Bearer","expires_in":"60"})",
        R"({"access_token":"t"})", R"([])", R"({"access_token":"t",)"}) {
    EXPECT_NE(failure_reading<TokenResponse>(std::string(bad)), "") << bad;
  }
}

// Each answer is one JSON object: the array of its values in order is refused.
TEST(CatalogMcpOauth, AnArrayIsNoAnswer) {
  EXPECT_EQ(failure_reading<ProtectedResource>(R"(["r",["a"]])"),
            "invalid type: sequence, expected struct ProtectedResource at line 1 column 0");
  EXPECT_EQ(failure_reading<TokenResponse>(R"(["tok","bearer",null,null])"),
            "invalid type: sequence, expected struct TokenResponse at line 1 column 0");
  EXPECT_EQ(failure_reading<Registration>(R"(["c",null,null,[]])"),
            "invalid type: sequence, expected struct Registration at line 1 column 0");
  EXPECT_NE(failure_reading<AuthorizationServer>(R"(["i","a","t","r",null,[],[],[],[],[],false])"),
            "");
}

}  // namespace
}  // namespace vesk::desktop::bots::catalog_mcp_oauth
