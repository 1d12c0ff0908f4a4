#include "github/answer_checks.hpp"

#include <gtest/gtest.h>

#include "github/api_error.hpp"

namespace vesk::github {
namespace {

TEST(RateLimitWait, ComesFromStatusAndHeaders) {
  const uint64_t now = 1'700'000'000;
  const std::string in30 = std::to_string(now + 30);
  struct Case {
    long status;
    core::http::HttpHeaders headers;
    std::optional<uint32_t> wait;
  };
  for (const Case& c : std::vector<Case>{
           {429, {}, 60},
           {403, {}, std::nullopt},
           {500, {{"retry-after", "30"}}, std::nullopt},
           {403, {{"retry-after", "30"}}, 30},
           {429, {{"retry-after", "0"}}, 5},
           {429, {{"retry-after", "100000"}}, 86400},
           {429, {{"retry-after", "+7"}}, 7},
           {429, {{"retry-after", "-1"}}, 60},
           {429, {{"retry-after", " 7"}}, 60},
           {429, {{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}}, 60},
           {403, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", in30}}, 30},
           {403,
            {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", std::to_string(now - 100)}},
            5},
           {403, {{"x-ratelimit-remaining", "0"}}, 60},
           {403, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "soon"}}, 60},
           {403,
            {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", std::to_string(now + 172800)}},
            86400},
           {403, {{"x-ratelimit-remaining", "1"}}, std::nullopt},
           {429, {{"x-ratelimit-remaining", "1"}}, 60},
           {403, {{"x-ratelimit-remaining", "00"}, {"x-ratelimit-reset", in30}}, 30},
           {429,
            {{"retry-after", "9"}, {"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", in30}},
            9},
       }) {
    EXPECT_EQ(read_rate_limit(c.status, c.headers, now), c.wait)
        << c.status << " " << c.headers.size();
  }
  EXPECT_EQ(read_rate_limit(403, {{"x-ratelimit-remaining", "0"}}, std::nullopt), std::nullopt);
}

TEST(AnswerChecks, IdentifiersNamesAndLogins) {
  EXPECT_FALSE(is_github_id(0));
  EXPECT_TRUE(is_github_id(1));
  EXPECT_TRUE(is_github_id(9'007'199'254'740'991ull));
  EXPECT_FALSE(is_github_id(9'007'199'254'740'992ull));

  struct Name {
    std::string text;
    bool ok;
  };
  for (const Name& c : std::vector<Name>{{"octo-org/hello.world", true},
                                         {"octo.org/x", false},
                                         {"a/.", false},
                                         {"a/..", false},
                                         {"a/...", true},
                                         {"a/b/c", false},
                                         {"/b", false},
                                         {"a/", false},
                                         {std::string(101, 'o') + "/x", false},
                                         {std::string(100, 'o') + "/x", true},
                                         {"ab", false}}) {
    EXPECT_EQ(is_repository_full_name(c.text), c.ok) << c.text;
  }
  for (const Name& c : std::vector<Name>{{"octocat", true},
                                         {"oct[o]", false},
                                         {"a.b", false},
                                         {"a b", false},
                                         {"", false},
                                         {std::string(101, 'a'), false}}) {
    EXPECT_EQ(is_github_login(c.text), c.ok) << c.text;
  }
  EXPECT_TRUE(mentions_rate_limit("api rate limit exceeded"));
  EXPECT_FALSE(mentions_rate_limit("rate-limit"));
  EXPECT_FALSE(mentions_rate_limit("Rate Limit"));
}

TEST(AnswerChecks, TokensAndTheAuthorizationValue) {
  struct Token {
    std::string text;
    bool user_ok;
    bool installation_ok;
  };
  const std::string body20(20, 'A');
  for (const Token& c : std::vector<Token>{
           {"ghu_" + body20, true, false},
           {"ghu_" + body20.substr(1), false, false},
           {"ghu_" + std::string(509, 'x'), false, false},
           {"ghu_" + body20 + ".", false, false},
           {"ghs_" + body20, false, true},
           {"ghs_" + body20.substr(1) + ".", false, true},
           {"ghs_" + std::string(8189, 'x'), false, false},
           {"ghs_" + body20 + " ", false, false},
       }) {
    bool user = true, installation = true;
    try {
      check_user_token(c.text);
    } catch (const GitHubApiError& e) {
      user = false;
      EXPECT_STREQ(e.what(), "A GitHub App user token is required. Reconnect GitHub.");
    }
    try {
      check_installation_token(c.text);
    } catch (const GitHubApiError& e) {
      installation = false;
      EXPECT_STREQ(e.what(),
                   "A scoped GitHub App installation credential is required to publish a review.");
    }
    EXPECT_EQ(user, c.user_ok) << c.text.size();
    EXPECT_EQ(installation, c.installation_ok) << c.text.size();
  }
  EXPECT_EQ(bearer_authorization_value("a\tb"), "Bearer a\tb");
  EXPECT_EQ(bearer_authorization_value("\xc3\xa9"), "Bearer \xc3\xa9");
  for (const char* bad : {"a\nb", "a\rb", "a\x7f"}) {
    try {
      bearer_authorization_value(bad);
      ADD_FAILURE() << bad;
    } catch (const GitHubApiError& e) {
      EXPECT_STREQ(e.what(), kUnexpectedResponse);
    }
  }
}

}  // namespace
}  // namespace vesk::github
