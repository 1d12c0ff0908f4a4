#include "github/repository_summary.hpp"

#include <gtest/gtest.h>

#include "github/https_fixture.hpp"

namespace vesk::github {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

const std::string kUserToken = "ghu_" + std::string(30, 'u');

// Installation 7 reaching repository 345 "o/r".
struct FakeSummaryGitHub {
  int pulls = 2;
  int runs = 2;
  std::string first_suite = "55";
  uint64_t check_suite_answered = 55;
  bool private_on_second_check = false;
  int repository_checks = 0;

  CannedResponse answer(const RecordedRequest& r) {
    const std::string perms = "{\"metadata\":\"read\",\"actions\":\"read\",\"checks\":\"read\",\"pull_requests\":\"read\"}";
    if (r.target.starts_with("/user/installations?")) {
      return {200, {}, "{\"total_count\":1,\"installations\":[{\"id\":7,\"permissions\":" + perms + "}]}"};
    }
    if (r.target.starts_with("/user/installations/7/repositories?")) {
      ++repository_checks;
      const bool is_private = private_on_second_check && repository_checks > 1;
      return {200, {}, std::string("{\"total_count\":1,\"repositories\":[{\"id\":345,\"full_name\":\"o/r\",\"private\":") +
                           (is_private ? "true" : "false") + "}]}"};
    }
    if (r.target == "/repos/o/r/pulls?state=open&sort=updated&direction=desc&per_page=5") {
      std::string items;
      for (int i = 1; i <= pulls; ++i) {
        items += std::string(items.empty() ? "" : ",") + "{\"number\":" + std::to_string(i) +
                 ",\"title\":\" PR\\u0000 " + std::to_string(i) + "\",\"draft\":false,\"updated_at\":\"2026-03-10T12:00:00Z\","
                 "\"base\":{\"repo\":{\"id\":345}}}";
      }
      return {200, {}, "[" + items + "]"};
    }
    if (r.target == "/repos/o/r/actions/runs?exclude_pull_requests=true&per_page=5") {
      std::string items;
      for (int i = 1; i <= runs; ++i) {
        items += std::string(items.empty() ? "" : ",") + "{\"id\":" + std::to_string(100 + i) +
                 ",\"name\":null,\"status\":\"completed\",\"conclusion\":\"\",\"updated_at\":\"x\",\"check_suite_id\":" +
                 (i == 1 ? first_suite : "1") + ",\"repository\":{\"id\":345}}";
      }
      return {200, {}, "{\"workflow_runs\":[" + items + "]}"};
    }
    if (r.target.starts_with("/repos/o/r/check-suites/55/check-runs?filter=latest&per_page=10")) {
      return {200, {},
              "{\"check_runs\":[{\"id\":9,\"name\":\"build\",\"status\":\"completed\",\"conclusion\":null,"
              "\"check_suite\":{\"id\":" + std::to_string(check_suite_answered) + "}}]}"};
    }
    return {500, {}, ""};
  }
};

std::string outcome_of(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const GitHubApiError& e) {
    return e.what();
  }
}

TEST(RepositorySummary, BuildsTheSummaryFromSevenRequests) {
  FakeSummaryGitHub github;
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) { return github.answer(r); });
  GitHubAppClient client(server.origin(), "https://web.example", test::certificates().ca_file);
  const auto summary = read_repository_summary(client, kUserToken, 7, 345);
  EXPECT_EQ(server.request_count(), 7u);
  EXPECT_EQ(summary.repository, (GitHubRepository{7, 345, "o/r", false}));
  ASSERT_EQ(summary.pull_requests.size(), 2u);
  EXPECT_EQ(summary.pull_requests[0], (GitHubPullRequest{1, "PR 1", false, "2026-03-10T12:00:00Z",
                                                         "https://web.example/o/r/pull/1"}));
  ASSERT_EQ(summary.workflow_runs.size(), 2u);
  EXPECT_EQ(summary.workflow_runs[0], (GitHubWorkflowRun{101, "Workflow", "completed", "unknown", "",
                                                         "https://web.example/o/r/actions/runs/101"}));
  EXPECT_EQ(summary.checks, (std::vector<GitHubCheck>{{9, "build", "completed", std::nullopt}}));
  EXPECT_EQ(summary.checks_for_run_id, std::optional<uint64_t>(101));
}

TEST(RepositorySummary, EdgesAndRefusals) {
  struct Case {
    std::function<void(FakeSummaryGitHub&)> arrange;
    std::string outcome;
    bool checks_read;
  };
  for (const Case& c : std::vector<Case>{
           {[](FakeSummaryGitHub& g) { g.runs = 0; }, "ok", false},
           {[](FakeSummaryGitHub& g) { g.first_suite = "null"; }, "ok", false},
           {[](FakeSummaryGitHub& g) { g.pulls = 6; }, kUnexpectedResponse, false},
           {[](FakeSummaryGitHub& g) { g.check_suite_answered = 56; }, kRepositoryUnavailable, true},
           {[](FakeSummaryGitHub& g) { g.private_on_second_check = true; }, kRepositoryUnavailable, true},
       }) {
    FakeSummaryGitHub github;
    c.arrange(github);
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) { return github.answer(r); });
    GitHubAppClient client(server.origin(), "https://web.example", test::certificates().ca_file);
    GitHubSummary summary;
    EXPECT_EQ(outcome_of([&] { summary = read_repository_summary(client, kUserToken, 7, 345); }), c.outcome);
    bool checks_read = false;
    for (const auto& r : server.requests()) checks_read = checks_read || r.target.find("/check-runs") != std::string::npos;
    EXPECT_EQ(checks_read, c.checks_read) << c.outcome;
    if (c.outcome == "ok") {
      EXPECT_TRUE(summary.checks.empty());
      EXPECT_EQ(summary.checks_for_run_id, std::nullopt);
    }
  }
  FakeHttpsServer silent(test::certificates(), [](const RecordedRequest&) { return CannedResponse{}; });
  GitHubAppClient client(silent.origin(), silent.origin(), test::certificates().ca_file);
  EXPECT_EQ(outcome_of([&] { read_repository_summary(client, "ghs_" + std::string(30, 's'), 7, 345); }),
            "A GitHub App user token is required. Reconnect GitHub.");
  EXPECT_EQ(silent.request_count(), 0u);
}

}  // namespace
}  // namespace vesk::github
