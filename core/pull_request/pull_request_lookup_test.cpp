#include "core/pull_request/pull_request_lookup.hpp"

#include <gtest/gtest.h>

#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::pull_request {
namespace {

constexpr const char* kUnreadable = "gh answered with something Vesk cannot read";

// A pull request as gh prints it, with `extra` keys before the required ones.
std::string raw_pr(const std::string& extra = "", uint32_t number = 7,
                   const std::string& state = "OPEN", const std::string& head = "feature") {
  return "{" + extra + R"("number":)" + std::to_string(number) +
         R"(,"title":"Add x","url":"https://github.com/o/r/pull/7","state":")" + state +
         R"(","isDraft":false,"headRefName":")" + head + R"("})";
}

TEST(ParsePullRequest, RawAnswerToPullRequest) {
  struct Case {
    std::string name;
    std::string output;
    std::string json;  // the pull request as written, or empty for Unreadable
  };
  const std::string base =
      R"("number":7,"title":"Add x","url":"https://github.com/o/r/pull/7",)";
  const std::vector<Case> cases = {
      {"minimal", raw_pr(),
       "{" + base + R"("state":"open","isDraft":false,"review":null,"headBranch":"feature",)"
       R"("headSha":"","baseBranch":"","mergeState":"unknown","autoMerge":false,"checks":[]})"},
      {"full",
       R"({"number":4294967295,"title":"T","url":"u","state":"MERGED","isDraft":true,)"
       R"("reviewDecision":"CHANGES_REQUESTED","headRefName":"h","baseRefName":"main",)"
       R"("mergeStateStatus":"HAS_HOOKS","autoMergeRequest":{},"headRefOid":"abc","extra":[1]})",
       R"({"number":4294967295,"title":"T","url":"u","state":"merged","isDraft":true,)"
       R"("review":"changesRequested","headBranch":"h","headSha":"abc","baseBranch":"main",)"
       R"("mergeState":"clean","autoMerge":true,"checks":[]})"},
      {"empty review, behind, null auto merge",
       R"({"number":1,"title":"T","url":"u","state":"CLOSED","isDraft":false,"headRefName":"h",)"
       R"("reviewDecision":"","mergeStateStatus":"BEHIND","autoMergeRequest":null})",
       R"({"number":1,"title":"T","url":"u","state":"closed","isDraft":false,"review":null,)"
       R"("headBranch":"h","headSha":"","baseBranch":"","mergeState":"blocked","autoMerge":false,"checks":[]})"},
      {"dirty", raw_pr(R"("mergeStateStatus":"DIRTY","reviewDecision":"APPROVED",)"),
       "{" + base + R"("state":"open","isDraft":false,"review":"approved","headBranch":"feature",)"
       R"("headSha":"","baseBranch":"","mergeState":"conflicting","autoMerge":false,"checks":[]})"},
      {"lower-case state", R"({"number":1,"title":"T","url":"u","state":"open","isDraft":false,"headRefName":"h"})", ""},
      {"number too large",
       R"({"number":4294967296,"title":"T","url":"u","state":"OPEN","isDraft":false,"headRefName":"h"})", ""},
      {"isDraft missing", R"({"number":1,"title":"T","url":"u","state":"OPEN","headRefName":"h"})", ""},
      {"trailing text", raw_pr() + " x", ""},
      {"key twice", R"({"number":1,"number":2,"title":"T","url":"u","state":"OPEN","isDraft":false,"headRefName":"h"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.json.empty()) {
      EXPECT_EQ(testing::failure_text<PullRequestError>([&] { parse_pull_request(c.output); }),
                kUnreadable);
      continue;
    }
    EXPECT_EQ(json::to_string(parse_pull_request(c.output)), c.json);
  }
}

TEST(CheckFromRaw, ChecksAndStatuses) {
  struct Case {
    std::string raw;
    std::string json;  // empty: the item is left out
  };
  const std::vector<Case> cases = {
      {R"({"name":"build","workflowName":"CI","status":"COMPLETED","conclusion":"SUCCESS","detailsUrl":"d"})",
       R"({"name":"CI / build","state":"passed","detailsUrl":"d"})"},
      {R"({"name":"b","workflowName":"","status":"IN_PROGRESS","conclusion":"FAILURE"})",
       R"({"name":"b","state":"pending","detailsUrl":null})"},
      {R"({"name":"b","status":"COMPLETED","conclusion":"STALE"})", R"({"name":"b","state":"failed","detailsUrl":null})"},
      {R"({"name":"b","status":"COMPLETED","conclusion":"NEUTRAL"})", R"({"name":"b","state":"skipped","detailsUrl":null})"},
      {R"({"name":"b","status":"COMPLETED","conclusion":"SKIPPED"})", R"({"name":"b","state":"skipped","detailsUrl":null})"},
      {R"({"name":"b","status":"COMPLETED","conclusion":"CANCELLED"})", R"({"name":"b","state":"failed","detailsUrl":null})"},
      {R"({"name":"b","status":"COMPLETED","conclusion":"WHATEVER"})", R"({"name":"b","state":"pending","detailsUrl":null})"},
      {R"({"name":"b","status":"COMPLETED"})", R"({"name":"b","state":"pending","detailsUrl":null})"},
      {R"({"context":"ci/x","state":"SUCCESS","targetUrl":"t"})", R"({"name":"ci/x","state":"passed","detailsUrl":"t"})"},
      {R"({"context":"ci/x","state":"ERROR"})", R"({"name":"ci/x","state":"failed","detailsUrl":null})"},
      {R"({"context":"ci/x","state":"FAILURE"})", R"({"name":"ci/x","state":"failed","detailsUrl":null})"},
      {R"({"context":"ci/x","state":"EXPECTED"})", R"({"name":"ci/x","state":"pending","detailsUrl":null})"},
      {R"({"context":"ci/x","state":"SUCCESS","detailsUrl":"","targetUrl":"t"})",
       R"({"name":"ci/x","state":"passed","detailsUrl":null})"},
      {R"({"name":null,"context":null,"state":"SUCCESS"})", ""},
  };
  for (const Case& c : cases) {
    const auto check = check_from_raw(json::from_str<RawCheck>(c.raw));
    if (c.json.empty()) {
      EXPECT_FALSE(check.has_value()) << c.raw;
    } else {
      ASSERT_TRUE(check.has_value()) << c.raw;
      EXPECT_EQ(json::to_string(*check), c.json) << c.raw;
    }
  }
  // Items left out keep the others in GitHub's order.
  const PullRequest pr = parse_pull_request(raw_pr(
      R"("statusCheckRollup":[{"context":"a","state":"SUCCESS"},{"state":"SUCCESS"},{"name":"c"}],)"));
  ASSERT_EQ(pr.checks.size(), 2u);
  EXPECT_EQ(pr.checks[0].name, "a");
  EXPECT_EQ(pr.checks[1].name, "c");
}

TEST(ClassifyPrViewFailure, NoPullRequestOrItsFailure) {
  struct Case {
    std::string stderr_text;
    std::string message;  // empty: no pull request
  };
  const std::vector<Case> cases = {
      {"no pull requests found for branch \"x\"", ""},
      {"Could Not Determine Current Branch: not on any branch", ""},
      {"run gh auth login to authenticate", "the GitHub CLI is not logged in"},
      {"none of the git remotes configured for this repository point to a known GitHub host",
       "this repository has no GitHub remote"},
      {"No Git Remotes found", "this repository has no GitHub remote"},
      {" HTTP 500 \n", "gh failed: HTTP 500"},
      // Matched in Unicode lower case (the Kelvin sign lowers to "k"); trimmed of Unicode white
      // space.
      {"\u212Anown GitHub host", "this repository has no GitHub remote"},
      {"\u2003HTTP 500\u00a0", "gh failed: HTTP 500"},
  };
  for (const Case& c : cases) {
    const auto failure = classify_pr_view_failure(c.stderr_text);
    EXPECT_EQ(failure ? std::string(failure->what()) : "", c.message) << c.stderr_text;
  }
}

class LookupTest : public ::testing::Test {
 protected:
  testing::FakeGh gh_;
  testing::GitRepo repo_;
};

TEST_F(LookupTest, ViewAsksForTheBranchInTheWorktree) {
  gh_.answer(R"([{"args":["pr","view"],"stdout":)" + json::to_string(raw_pr()) + "}]");
  const auto pr = read_pull_request(repo_.root());
  ASSERT_TRUE(pr.has_value());
  EXPECT_EQ(pr->number, 7u);
  const auto calls = gh_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"pr", "view", "--json", std::string(kPullRequestFields)}));
  EXPECT_EQ(std::filesystem::path(calls[0].cwd), std::filesystem::canonical(repo_.root()));

  gh_.answer(R"([{"args":["pr","view"],"stderr":"no pull requests found for branch \"main\"","exit":1}])");
  EXPECT_FALSE(read_pull_request(repo_.root()).has_value());
  gh_.answer(R"([{"args":["pr","view"],"stderr":"gh auth login","exit":4}])");
  EXPECT_EQ(testing::thrown<PullRequestError>([&] { read_pull_request(repo_.root()); }).kind(),
            PullRequestError::Kind::NotLoggedIn);
}

TEST_F(LookupTest, ListPicksThisRepositorysPullRequestOfTheExactBranch) {
  repo_.git({"checkout", "-q", "-b", "Feature"});
  const std::string list =
      "[" + raw_pr("", 1, "OPEN", "feature") + "," +
      raw_pr(R"("isCrossRepository":true,)", 2, "OPEN", "Feature") + "," +
      raw_pr("", 3, "MERGED", "Feature") + "]";
  gh_.answer(R"([{"args":["pr","list"],"stdout":)" + json::to_string(list) + "}]");
  const auto pr = read_pull_request_by_list(repo_.root());
  ASSERT_TRUE(pr.has_value());
  EXPECT_EQ(pr->number, 3u);
  EXPECT_EQ(pr->state, PullRequestState::Merged);
  EXPECT_EQ(gh_.calls().at(0).args,
            (std::vector<std::string>{"pr", "list", "--state=all", "--head=Feature", "--limit=20", "--json",
                                      std::string(kPullRequestFields) + ",isCrossRepository"}));

  // Only a fork's pull request of the branch: none.
  const std::string forks = "[" + raw_pr(R"("isCrossRepository":true,)", 4, "OPEN", "Feature") + "]";
  gh_.answer(R"([{"args":["pr","list"],"stdout":)" + json::to_string(forks) + "}]");
  EXPECT_FALSE(read_pull_request_by_list(repo_.root()).has_value());

  gh_.answer(R"([{"args":["pr","list"],"stdout":"{}"}])");
  EXPECT_EQ(testing::failure_text<PullRequestError>([&] { read_pull_request_by_list(repo_.root()); }),
            kUnreadable);
}

TEST_F(LookupTest, DetachedHeadHasNoPullRequestWithoutRunningGh) {
  repo_.git({"checkout", "-q", "--detach"});
  EXPECT_FALSE(read_pull_request_by_list(repo_.root()).has_value());
  EXPECT_TRUE(gh_.calls().empty());
}

}  // namespace
}  // namespace vesk::core::pull_request
