// The hosted MCP sign-in client against a fake sign-in service over TLS: metadata and
// registration checks, the authorization address, the code exchange, refresh and revocation,
// and how each kind of answer turns into a sentence.
#include "desktop/bots/catalog/mcp_sign_in.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/fs/unix_secs.hpp"
#include "desktop/bots/catalog/flows_testing.hpp"
#include "github/user_tokens.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots::catalog_mcp_oauth {
namespace {

using test::FakeMcpProvider;

const std::string kRedirect = "http://127.0.0.1:5555/callback";

std::string start_failure(FakeMcpProvider& fake) {
  return vesk::testing::failure_text<SignInFailure>(
      [&] { start_mcp_oauth(fake.endpoints(), kRedirect, "st", "ch"); });
}

TEST(McpSignIn, StartRegistersTheDesktopClientAndBuildsTheAddress) {
  FakeMcpProvider linear(CatalogApp::Linear);
  const auto e = linear.endpoints();
  const StartedMcpSignIn started = start_mcp_oauth(e, kRedirect, "the state", "challenge");
  EXPECT_EQ(started.client_id, "client-1");
  EXPECT_EQ(started.authorization_url,
            e.authorization_endpoint +
                "?response_type=code&client_id=client-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%"
                "2Fcallback"
                "&resource=" +
                vesk::github::form_encode({{"r", e.mcp_endpoint}}).substr(2) +
                "&state=the+state&code_challenge=challenge&code_challenge_method=S256&scope=read");
  const auto registered = linear.requests_to("/register");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].header("content-type"), "application/json");
  EXPECT_EQ(
      registered[0].body,
      R"({"client_name":"Vesk IDE","redirect_uris":[")" + kRedirect +
          R"("],"application_type":"native","grant_types":["authorization_code","refresh_token"],)"
          R"("response_types":["code"],"token_endpoint_auth_method":"none","scope":"read"})");

  FakeMcpProvider sentry(CatalogApp::Sentry);
  const StartedMcpSignIn unscoped = start_mcp_oauth(sentry.endpoints(), kRedirect, "s", "c");
  EXPECT_EQ(unscoped.authorization_url.find("scope"), std::string::npos);
  EXPECT_EQ(sentry.requests_to("/oauth/register").at(0).body.find("scope"), std::string::npos);
  EXPECT_TRUE(
      unscoped.authorization_url.starts_with(sentry.endpoints().origin + "/oauth/authorize?"));
}

TEST(McpSignIn, MetadataThatDoesNotMatchTheProviderEndsTheStart) {
  struct Case {
    const char* name;
    std::function<void(FakeMcpProvider&)> change;
    CatalogApp app = CatalogApp::Linear;
  };
  const std::vector<Case> cases = {
      {"resource with a trailing slash",
       [](FakeMcpProvider& f) {
         f.set_json("/.well-known/oauth-protected-resource/mcp", 200,
                    R"({"resource":")" + f.endpoints().mcp_endpoint +
                        R"(/","authorization_servers":[")" + f.endpoints().origin +
                        R"("],"scopes_supported":["read"]})");
       }},
      {"issuer parameter not supported",
       [](FakeMcpProvider& f) {
         f.set_json("/.well-known/oauth-authorization-server", 200,
                    f.server_metadata("/revoke", false));
       }},
      {"Linear resource without read",
       [](FakeMcpProvider& f) {
         f.set_json("/.well-known/oauth-protected-resource/mcp", 200,
                    R"({"resource":")" + f.endpoints().mcp_endpoint +
                        R"(","authorization_servers":[")" + f.endpoints().origin + R"("]})");
       }},
      {"another issuer",
       [](FakeMcpProvider& f) {
         std::string m = f.server_metadata();
         m.replace(m.find(f.endpoints().origin), f.endpoints().origin.size(),
                   "https://elsewhere.example");
         f.set_json("/.well-known/oauth-authorization-server", 200, m);
       }},
  };
  for (const Case& c : cases) {
    FakeMcpProvider fake(c.app);
    c.change(fake);
    EXPECT_EQ(start_failure(fake), kMetadataMismatch) << c.name;
    EXPECT_TRUE(fake.requests_to("/register").empty()) << c.name;
  }
  // Sentry asks for no scope, so its scope lists are not looked at.
  FakeMcpProvider sentry(CatalogApp::Sentry);
  sentry.set_json("/.well-known/oauth-protected-resource/mcp", 200,
                  R"({"resource":")" + sentry.endpoints().mcp_endpoint +
                      R"(","authorization_servers":[")" + sentry.endpoints().origin + R"("]})");
  EXPECT_EQ(start_failure(sentry), "(no failure)");
}

TEST(McpSignIn, RegistrationThatIsNotTheDesktopClientEndsTheStart) {
  for (
      const std::string body : {
          R"({"client_id":"c","token_endpoint_auth_method":"none","client_secret":"s","redirect_uris":["R"]})",
          R"({"client_id":"c","redirect_uris":["R"]})",
          R"({"client_id":"c","token_endpoint_auth_method":"none","redirect_uris":["R","R"]})",
          R"({"client_id":"c d","token_endpoint_auth_method":"none","redirect_uris":["R"]})",
      }) {
    FakeMcpProvider fake;
    std::string answer = body;
    for (size_t at; (at = answer.find("\"R\"")) != std::string::npos;)
      answer.replace(at, 3, "\"" + kRedirect + "\"");
    fake.set_json("/register", 201, answer);
    EXPECT_EQ(start_failure(fake), kRegistrationMismatch) << body;
  }
}

TEST(McpSignIn, EachKindOfAnswerHasItsSentence) {
  struct Case {
    vesk::testing::CannedResponse answer;
    const char* sentence;
  };
  const std::vector<Case> cases = {
      {{302, {{"Location", "https://127.0.0.1:1/x"}}, ""}, kNoAnswer},
      {{503, {}, "{\"error\":\"access_denied\"}"}, kNoAnswer},
      {{200, {}, std::string(65537, ' ')}, kUnreadable},
      {{200, {}, "{\"access_token\":1}"}, kInvalid},
      {{200, {}, "not json"}, kInvalid},
      {{400, {}, R"({"error":"temporarily_unavailable"})"}, kNoAnswer},
      {{401, {}, R"({"error":"invalid_client"})"}, kReconnect},
      {{400, {}, R"({"error":"invalid_grant"})"}, kReconnect},
      {{403, {}, R"({"error":"access_denied"})"}, kNotAuthorized},
      {{400, {}, R"({"error":"invalid_scope"})"}, kDeclined},
      {{400, {}, R"({"error":""})"}, kDeclined},
      {{400, {}, R"({"error":7})"}, kDeclined},
      {{400, {}, R"(["invalid_grant"])"}, kDeclined},
      {{404, {}, ""}, kDeclined},
  };
  FakeMcpProvider fake;
  OAuthGrant grant{CatalogApp::Linear, "a", 1, "client-1", "r"};
  for (const Case& c : cases) {
    fake.set("/token", c.answer);
    const std::string failure = vesk::testing::failure_text<SignInFailure>(
        [&] { refresh_mcp_oauth_grant(fake.endpoints(), grant); });
    EXPECT_EQ(failure, c.sentence) << c.answer.status << " " << c.answer.body.substr(0, 40);
  }
  EXPECT_TRUE(refresh_needs_reconnect(kReconnect));
  EXPECT_FALSE(refresh_needs_reconnect(kNoAnswer));
  // A refused transport is no answer either.
  McpProviderEndpoints closed = fake.endpoints();
  closed.token_endpoint = "https://127.0.0.1:1/token";
  EXPECT_EQ(
      vesk::testing::failure_text<SignInFailure>([&] { refresh_mcp_oauth_grant(closed, grant); }),
      kNoAnswer);
}

TEST(McpSignIn, CodeExchangeAndRefreshSendTheirFormsAndKeepTheRightRefreshToken) {
  FakeMcpProvider fake;
  const auto e = fake.endpoints();
  const int64_t before = core::fs::unix_seconds_now();
  const OAuthGrant grant =
      exchange_mcp_oauth_code(e, "client-1", "the code", kRedirect, "verifier");
  EXPECT_EQ(grant.app, CatalogApp::Linear);
  EXPECT_EQ(grant.access_token, "access-1");
  EXPECT_EQ(grant.refresh_token, "refresh-1");
  EXPECT_EQ(grant.client_id, "client-1");
  ASSERT_TRUE(grant.expires_at);
  EXPECT_GE(*grant.expires_at, before + 3600);
  EXPECT_LE(*grant.expires_at, core::fs::unix_seconds_now() + 3600);
  const std::string resource = vesk::github::form_encode({{"r", e.mcp_endpoint}}).substr(2);
  EXPECT_EQ(fake.requests_to("/token").at(0).body,
            "grant_type=authorization_code&code=the+code&client_id=client-1&redirect_uri=http%3A%"
            "2F%2F127.0.0.1%3A5555%2Fcallback"
            "&code_verifier=verifier&resource=" +
                resource);
  EXPECT_EQ(fake.requests_to("/token").at(0).header("content-type"),
            "application/x-www-form-urlencoded");

  const OAuthGrant renewed = refresh_mcp_oauth_grant(e, grant);
  EXPECT_EQ(renewed.access_token, "access-2");
  EXPECT_EQ(renewed.refresh_token, "refresh-2");
  EXPECT_EQ(
      fake.requests_to("/token").at(1).body,
      "grant_type=refresh_token&refresh_token=refresh-1&client_id=client-1&resource=" + resource);

  fake.set_json("/token", 200, R"({"access_token":"access-3","token_type":"bearer"})");
  const OAuthGrant kept = refresh_mcp_oauth_grant(e, renewed);
  EXPECT_EQ(kept.refresh_token, "refresh-2");
  EXPECT_EQ(kept.expires_at, std::nullopt);

  // A grant that cannot be refreshed asks for nothing.
  const size_t sent = fake.requests().size();
  for (const OAuthGrant& bad : {OAuthGrant{CatalogApp::Linear, "a", 1, "client-1", std::nullopt},
                                OAuthGrant{CatalogApp::Linear, "a", 1, "client-1", "has space"},
                                OAuthGrant{CatalogApp::Linear, "a", 1, "", "r"}}) {
    EXPECT_EQ(vesk::testing::failure_text<SignInFailure>([&] { refresh_mcp_oauth_grant(e, bad); }),
              kReconnect);
  }
  EXPECT_EQ(fake.requests().size(), sent);
}

TEST(McpSignIn, TokenAnswersAreCheckedBeforeTheyBecomeAGrant) {
  const auto answer = [](std::string type, std::string access, std::optional<int64_t> expires,
                         std::optional<std::string> refresh = std::nullopt) {
    return TokenResponse{std::move(access), std::move(type), expires, std::move(refresh)};
  };
  const auto refused = [](const TokenResponse& t) {
    return vesk::testing::failure_text<SignInFailure>(
        [&] { grant_from_token_response(CatalogApp::Sentry, "c", std::nullopt, t, 100); });
  };
  EXPECT_EQ(refused(answer("mac", "a", 10)), kInvalidCredentials);
  EXPECT_EQ(refused(answer("Bearer", "a", 0)), kInvalidCredentials);
  EXPECT_EQ(refused(answer("Bearer", "a b", 10)), kInvalidCredentials);
  EXPECT_EQ(refused(answer("Bearer", std::string(8193, 'a'), 10)), kInvalidCredentials);
  EXPECT_EQ(refused(answer("Bearer", "a", 10, "")), kInvalidCredentials);
  EXPECT_EQ(refused(answer("BEARER", std::string(8192, 'a'), 10)), "(no failure)");

  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const OAuthGrant saturated = grant_from_token_response(CatalogApp::Sentry, "c", "old",
                                                         answer("bearer", "a", kMax - 50), 100);
  EXPECT_EQ(saturated.expires_at, kMax);
  EXPECT_EQ(saturated.refresh_token, "old");
  EXPECT_EQ(saturated.app, CatalogApp::Sentry);
}

TEST(McpSignIn, RevocationSendsEachTokenOnceToTheProvidersOwnEndpoint) {
  FakeMcpProvider fake;
  const auto e = fake.endpoints();
  const OAuthGrant grant{CatalogApp::Linear, "access", 1, "client-1", "refresh"};
  EXPECT_TRUE(revoke_mcp_grant(e, grant));
  const auto revoked = fake.requests_to("/revoke");
  ASSERT_EQ(revoked.size(), 2u);
  EXPECT_EQ(revoked[0].body, "token=refresh&token_type_hint=refresh_token&client_id=client-1");
  EXPECT_EQ(revoked[1].body, "token=access&token_type_hint=access_token&client_id=client-1");

  EXPECT_TRUE(revoke_mcp_grant(e, OAuthGrant{CatalogApp::Linear, "same", 1, "client-1", "same"}));
  EXPECT_EQ(fake.requests_to("/revoke").size(), 3u);

  fake.set_json("/.well-known/oauth-authorization-server", 200, fake.server_metadata(""));
  EXPECT_FALSE(revoke_mcp_grant(e, grant));
  const std::string origin = e.origin;
  const std::string other_port =
      "https://127.0.0.1:" + std::to_string(fake.server().port() + 1) + "/revoke";
  for (const std::string& endpoint :
       {"http" + origin.substr(5) + "/revoke", other_port, origin + "/revoke?x=1",
        "https://localhost:" + std::to_string(fake.server().port()) + "/revoke"}) {
    fake.set_json("/.well-known/oauth-authorization-server", 200, fake.server_metadata(endpoint));
    EXPECT_EQ(vesk::testing::failure_text<SignInFailure>([&] { revoke_mcp_grant(e, grant); }),
              kNoAnswer)
        << endpoint;
  }
  EXPECT_EQ(fake.requests_to("/revoke").size(), 3u);

  fake.set_json("/.well-known/oauth-authorization-server", 200, fake.server_metadata());
  fake.set("/revoke", {500, {}, ""});
  EXPECT_EQ(vesk::testing::failure_text<SignInFailure>([&] { revoke_mcp_grant(e, grant); }),
            kNoAnswer);
  EXPECT_EQ(fake.requests_to("/revoke").size(), 4u);  // stopped after the first token
}

}  // namespace
}  // namespace vesk::desktop::bots::catalog_mcp_oauth
