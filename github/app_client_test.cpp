#include "github/app_client.hpp"

#include <gtest/gtest.h>

#include "github/https_fixture.hpp"

namespace vesk::github {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

const std::string kUserToken = "ghu_" + std::string(30, 'u');
const std::string kInstallationToken = "ghs_" + std::string(30, 's');

GitHubAppClient client_for(const FakeHttpsServer& server) {
  return GitHubAppClient(server.origin(), server.origin(), test::certificates().ca_file);
}

// The error a call throws, or "ok".
template <class F>
std::string outcome_of(F&& call) {
  try {
    call();
    return "ok";
  } catch (const GitHubApiError& e) {
    return e.what();
  } catch (const ReviewNotConfirmed& e) {
    return "not confirmed";
  }
}

TEST(RequestBudget, AllowsTwentyFourRequestsWithinItsTime) {
  const auto now = MonotonicClock::now();
  RequestBudget budget{24, now + std::chrono::seconds(20)};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(take_request(budget, now), std::chrono::seconds(5));
  EXPECT_EQ(outcome_of([&] { take_request(budget, now); }), kRequestLimit);
  EXPECT_EQ(budget.remaining, 0u);

  RequestBudget late{5, now + std::chrono::milliseconds(3200)};
  EXPECT_EQ(take_request(late, now), std::chrono::milliseconds(3200));
  RequestBudget seven{5, now + std::chrono::seconds(7)};
  EXPECT_EQ(take_request(seven, now), std::chrono::seconds(5));
  RequestBudget over{5, now};
  EXPECT_EQ(outcome_of([&] { take_request(over, now); }), kRequestLimit);
  EXPECT_EQ(over.remaining, 5u);
}

TEST(RateLimitPause, BindsEveryCopyAndNeverShortens) {
  GitHubAppClient client("https://127.0.0.1:1", "https://127.0.0.1:1", {});
  const GitHubAppClient copy = client;
  const auto now = MonotonicClock::now();
  EXPECT_EQ(outcome_of([&] { copy.check_rate_limit_pause(now); }), "ok");
  EXPECT_EQ(client.pause_for_rate_limit(300, now).wait_seconds(), 300u);
  EXPECT_EQ(copy.pause_for_rate_limit(60, now + std::chrono::seconds(10)).wait_seconds(), 290u);
  EXPECT_EQ(
      outcome_of([&] { copy.check_rate_limit_pause(now + std::chrono::milliseconds(95800)); }),
      "GitHub is rate-limiting requests. Try again in 205 seconds.");
  EXPECT_EQ(outcome_of([&] { client.check_rate_limit_pause(now + std::chrono::seconds(300)); }),
            "ok");
}

TEST(RestGet, SendsTheFourHeadersToTheApiBase) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{200, {{"retry-after", "30"}}, "{\"message\":\"hi\",\"other\":1}"};
  });
  auto budget = new_request_budget();
  auto answer = github_get_as_user<Forbidden>(client_for(server), budget, kUserToken,
                                              "/user/installations?x=1");
  EXPECT_EQ(answer.message, "hi");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/user/installations?x=1");
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& [k, v] : seen[0].headers) {
    if (k == "user-agent" || k == "accept" || k == "x-github-api-version" || k == "authorization" ||
        k == "content-type") {
      ours.emplace_back(k, v);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{
                      {"user-agent", "Vesk-IDE GitHub connector"},
                      {"accept", "application/vnd.github+json"},
                      {"x-github-api-version", "2026-03-10"},
                      {"authorization", "Bearer " + kUserToken}}));
  EXPECT_EQ(budget.remaining, 23u);
}

TEST(RestGet, MapsEachAnswer) {
  struct Case {
    unsigned status;
    core::http::HttpHeaders headers;
    std::string body;
    std::string text;
  };
  const std::string big_ok = [] {
    std::string s = "{\"message\":\"m\"}";
    s.resize(kSuccessBodyCap, ' ');
    return s;
  }();
  std::string deep_forbidden = "{\"message\":\"rate limit\"" + std::string(9000, ' ') + "}";
  for (const Case& c : std::vector<Case>{
           {200, {}, "{\"message\":\"m\"}", "ok"},
           {204, {}, "", kUnexpectedResponse},
           {200, {}, "{\"message\":1}", kUnexpectedResponse},
           {200, {}, big_ok, "ok"},
           {200, {}, big_ok + " ", kTooMuchData},
           {401, {}, "", kAuthorizationExpired},
           {403, {}, "{\"message\":\"Resource not accessible\"}", kAccessDenied},
           {403, {}, "not json", kAccessDenied},
           {403, {}, deep_forbidden, kAccessDenied},
           // Answers are objects: an array in their place is not read.
           {403, {}, "[\"API rate limit exceeded\"]", kAccessDenied},
           {200, {}, "[\"m\"]", kUnexpectedResponse},
           // An error answer is read no further than its first 8,192 bytes.
           {403,
            {},
            "{\"message\":\"rate limit\"}" + std::string(3'000'000, ' '),
            "GitHub is rate-limiting requests. Try again in 60 seconds."},
           {403,
            {},
            "{\"message\":\"API Rate Limit exceeded\"}",
            "GitHub is rate-limiting requests. Try again in 60 seconds."},
           {429, {}, "", "GitHub is rate-limiting requests. Try again in 60 seconds."},
           {404, {}, "", kRepositoryUnavailable},
           {302, {{"location", "https://127.0.0.1:1/"}}, "", kRedirected},
           {500, {}, "", kCouldNotComplete},
           {422, {}, "", kCouldNotComplete},
       }) {
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
      return CannedResponse{c.status, c.headers, c.body};
    });
    auto budget = new_request_budget();
    EXPECT_EQ(
        outcome_of([&] { github_get<Forbidden>(client_for(server), budget, kUserToken, "/x"); }),
        c.text)
        << c.status << " " << c.body.substr(0, 40);
  }
}

TEST(RestGet, ARateLimitHoldsBackEveryCopyWithoutSending) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{429, {}, ""};
  });
  const auto client = client_for(server);
  const GitHubAppClient copy = client;
  auto budget = new_request_budget();
  EXPECT_EQ(outcome_of([&] { github_get<Forbidden>(client, budget, kUserToken, "/x"); }),
            "GitHub is rate-limiting requests. Try again in 60 seconds.");
  auto other_budget = new_request_budget();
  const auto refused =
      outcome_of([&] { github_get<Forbidden>(copy, other_budget, kUserToken, "/x"); });
  EXPECT_TRUE(refused.starts_with("GitHub is rate-limiting requests. Try again in ")) << refused;
  EXPECT_EQ(other_budget.remaining, 23u);
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(RestGet, RefusesBadCredentialsAndPlainHttpBeforeSending) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{200, {}, "{\"message\":\"m\"}"};
  });
  auto budget = new_request_budget();
  EXPECT_EQ(outcome_of([&] {
              github_get_as_user<Forbidden>(client_for(server), budget, kInstallationToken, "/x");
            }),
            "A GitHub App user token is required. Reconnect GitHub.");
  EXPECT_EQ(outcome_of([&] {
              github_get_as_installation<Forbidden>(client_for(server), budget, kUserToken, "/x");
            }),
            "A scoped GitHub App installation credential is required to publish a review.");
  EXPECT_EQ(budget.remaining, 24u);
  EXPECT_EQ(outcome_of([&] { github_get<Forbidden>(client_for(server), budget, "tok\nen", "/x"); }),
            kUnexpectedResponse);
  GitHubAppClient plain("http://127.0.0.1:" + std::to_string(server.port()), "",
                        test::certificates().ca_file);
  EXPECT_EQ(outcome_of([&] { github_get<Forbidden>(plain, budget, kUserToken, "/x"); }),
            kUnreachable);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ReviewPost, SeparatesRefusalsFromUnconfirmedOutcomes) {
  const std::string created =
      "{\"id\":5,\"state\":\"COMMENTED\",\"commit_id\":\"c\",\"pull_request_url\":\"u\"}";
  struct Case {
    unsigned status;
    std::string body;
    bool drop;
    std::string outcome;
  };
  for (const Case& c : std::vector<Case>{
           {200, created, false, "ok"},
           {502, "", false, "not confirmed"},
           {0, "", true, "not confirmed"},
           {201, "{", false, "not confirmed"},
           {422, "", false, kCouldNotComplete},
           {404, "", false, kRepositoryUnavailable},
           {429, "", false, "GitHub is rate-limiting requests. Try again in 60 seconds."},
       }) {
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
      CannedResponse r{c.status, {}, c.body};
      r.drop = c.drop;
      return r;
    });
    auto budget = new_request_budget();
    EXPECT_EQ(outcome_of([&] {
                post_review(client_for(server), budget, kInstallationToken, "o/r", 7,
                            "{\"event\":\"COMMENT\"}");
              }),
              c.outcome)
        << c.status;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/repos/o/r/pulls/7/reviews");
    EXPECT_EQ(seen[0].body, "{\"event\":\"COMMENT\"}");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
  }
  FakeHttpsServer silent(test::certificates(),
                         [](const RecordedRequest&) { return CannedResponse{}; });
  auto budget = new_request_budget();
  EXPECT_EQ(outcome_of([&] {
              post_review(client_for(silent), budget, kInstallationToken, "o/r/x", 7, "{}");
            }),
            kRepositoryUnavailable);
  EXPECT_EQ(outcome_of([&] {
              post_review(client_for(silent), budget, kInstallationToken, "o/r", 0, "{}");
            }),
            kRepositoryUnavailable);
  EXPECT_EQ(silent.request_count(), 0u);
}

TEST(RestGet, TheTwentyFifthRequestOfABudgetIsNotSent) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{200, {}, "{\"message\":\"m\"}"};
  });
  const auto client = client_for(server);
  auto budget = new_request_budget();
  for (int i = 0; i < 24; ++i)
    EXPECT_EQ(outcome_of([&] { github_get<Forbidden>(client, budget, kUserToken, "/x"); }), "ok");
  EXPECT_EQ(outcome_of([&] { github_get<Forbidden>(client, budget, kUserToken, "/x"); }),
            kRequestLimit);
  EXPECT_EQ(server.request_count(), 24u);
}

TEST(RestGet, NoCredentialReachesAnErrorTextOrTheProcessOutput) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest& r) {
    return CannedResponse{r.target == "/a" ? 401u : 403u,
                          {},
                          "{\"message\":\"bad " + r.header("authorization") + "\"}"};
  });
  const auto client = client_for(server);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  std::vector<std::string> texts;
  auto budget = new_request_budget();
  texts.push_back(outcome_of([&] { github_get<Forbidden>(client, budget, kUserToken, "/a"); }));
  texts.push_back(outcome_of([&] { github_get<Forbidden>(client, budget, kUserToken, "/b"); }));
  texts.push_back(
      outcome_of([&] { github_get_as_user<Forbidden>(client, budget, kUserToken + "!", "/c"); }));
  texts.push_back(
      outcome_of([&] { github_get<Forbidden>(client, budget, kUserToken + "\n", "/d"); }));
  const std::string out =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  for (const auto& t : texts) EXPECT_EQ(t.find(std::string(30, 'u')), std::string::npos) << t;
  EXPECT_EQ(out.find(std::string(30, 'u')), std::string::npos) << out;
}

}  // namespace
}  // namespace vesk::github
