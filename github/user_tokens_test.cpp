#include "github/user_tokens.hpp"

#include <gtest/gtest.h>

#include "github/https_fixture.hpp"

namespace vesk::github {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

const std::string kNewUser = "ghu_" + std::string(36, 'n');
const std::string kNewRefresh = "ghr_" + std::string(36, 'r');
const std::string kOldRefresh = "ghr_" + std::string(36, 'o');

std::string outcome_of(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const GitHubApiError& e) {
    return e.what();
  }
}

std::string token_answer(const std::string& extra_fields) {
  return "{\"access_token\":\"" + kNewUser + "\",\"refresh_token\":\"" + kNewRefresh + "\"," + extra_fields + "}";
}

TEST(UserTokens, ClientIdsAndRefreshTokens) {
  EXPECT_EQ(check_client_id("  Iv1.abcdefghij \n"), "Iv1.abcdefghij");
  // Unicode white space around the id goes too.
  EXPECT_EQ(check_client_id("\u00a0Iv1.abcdefghij\u3000"), "Iv1.abcdefghij");
  EXPECT_EQ(check_client_id("Iv23abcdef1234ABCD"), "Iv23abcdef1234ABCD");
  for (const char* bad : {"Iv1.abcdefghi", "Iv1.abcde-fghij", "123456", "", "Iv1.abcdef.ghij"}) {
    EXPECT_EQ(outcome_of([&] { check_client_id(bad); }), kBadClientId) << bad;
  }
  EXPECT_EQ(outcome_of([&] { check_refresh_token(kNewRefresh); }), "ok");
  EXPECT_EQ(outcome_of([&] { check_refresh_token(kNewUser); }), kCannotRefresh);
  EXPECT_EQ(outcome_of([&] { check_refresh_token("ghr_short"); }), kCannotRefresh);
  EXPECT_EQ(form_encode({{"a b", "x+y/é"}, {"k", "*-._"}}), "a+b=x%2By%2F%C3%A9&k=*-._");
  EXPECT_EQ(is_refresh_failure(kRefreshFailed), std::nullopt);
  EXPECT_EQ(is_refresh_failure("other"), std::optional<std::string>("other"));
}

TEST(UserTokens, RefreshAgainstTheTokenEndpoint) {
  const std::string lifetimes = "\"token_type\":\"Bearer\",\"scope\":\"\",\"expires_in\":28800,\"refresh_token_expires_in\":15897600";
  struct Case {
    unsigned status;
    std::string body;
    std::string outcome;
  };
  for (const Case& c : std::vector<Case>{
           {200, token_answer(lifetimes), "ok"},
           {200, "{\"error\":\"bad_refresh_token\"}", kRefreshFailed},
           {200, token_answer("\"token_type\":\"bearer\",\"scope\":\"repo\",\"expires_in\":1,\"refresh_token_expires_in\":1"),
            kUnexpectedResponse},
           {200, token_answer("\"token_type\":\"bearer\",\"expires_in\":28801,\"refresh_token_expires_in\":1"),
            kUnexpectedResponse},
           {200, token_answer("\"token_type\":\"bearer\",\"expires_in\":1,\"refresh_token_expires_in\":15897601"),
            kUnexpectedResponse},
           {200, token_answer("\"token_type\":\"bearer\",\"expires_in\":1"), kUnexpectedResponse},
           {200, token_answer("\"token_type\":\"bearers\",\"expires_in\":1,\"refresh_token_expires_in\":1"),
            kUnexpectedResponse},
           {200, "{\"access_token\":\"ghs_" + std::string(30, 'x') + "\"}", "A GitHub App user token is required. Reconnect GitHub."},
           {200, "[]", kUnexpectedResponse},
           {200, token_answer(lifetimes + ",\"interval\":4294967295"), "ok"},
           {200, token_answer(lifetimes + ",\"interval\":4294967296"), kUnexpectedResponse},
           {400, "[\"unauthorized_client\"]", kOAuthRefused},
           {400, "not json", kOAuthRefused},
           {401, "{\"error\":\"unauthorized_client\"}", "GitHub did not accept the GitHub App Client ID. Check the app configuration."},
           {502, "", kCouldNotComplete},
           {302, "", kRedirected},
           {404, "", kRepositoryUnavailable},
       }) {
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) { return CannedResponse{c.status, {}, c.body}; });
    GitHubAppClient client(server.origin(), server.origin(), test::certificates().ca_file);
    UserTokenGrant grant;
    EXPECT_EQ(outcome_of([&] { grant = refresh_user_token(client, "Iv1.abcdefghij", kOldRefresh); }), c.outcome)
        << c.status << " " << c.body;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/login/oauth/access_token");
    EXPECT_EQ(seen[0].body, "client_id=Iv1.abcdefghij&grant_type=refresh_token&refresh_token=" + kOldRefresh);
    EXPECT_EQ(seen[0].header("accept"), "application/json");
    EXPECT_EQ(seen[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(seen[0].has_header("authorization"));
    EXPECT_FALSE(seen[0].has_header("x-github-api-version"));
    if (c.outcome == "ok") {
      EXPECT_EQ(grant.access_token, kNewUser);
      EXPECT_EQ(grant.refresh_token, kNewRefresh);
      EXPECT_EQ(grant.expires_in, 28800u);
      EXPECT_EQ(grant.refresh_token_expires_in, 15897600u);
    } else {
      EXPECT_EQ(c.outcome.find(kOldRefresh.substr(4, 10)), std::string::npos);
    }
  }
}

TEST(UserTokens, ARateLimitPausesTheNextRefresh) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) { return CannedResponse{429, {}, ""}; });
  GitHubAppClient client(server.origin(), server.origin(), test::certificates().ca_file);
  EXPECT_EQ(outcome_of([&] { refresh_user_token(client, "Iv1.abcdefghij", kOldRefresh); }),
            "GitHub is rate-limiting requests. Try again in 60 seconds.");
  const auto again = outcome_of([&] { refresh_user_token(client, "Iv1.abcdefghij", kOldRefresh); });
  EXPECT_TRUE(again.starts_with("GitHub is rate-limiting requests. Try again in ")) << again;
  EXPECT_EQ(server.request_count(), 1u);
}

}  // namespace
}  // namespace vesk::github
