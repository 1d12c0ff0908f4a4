// Reading a pull request's discussion: gh's two answers to records, and the two gh runs.
#include "core/pull_request/pull_request_discussion.hpp"

#include <gtest/gtest.h>

#include "core/pull_request/run_gh.hpp"
#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::pull_request {
namespace {

using Args = std::vector<std::string>;
const std::string kUnreadable = "gh failed: gh answered with something Vesk cannot read";

// The view's output, or the refusal, written as `{"comments":[...],"reviews":[...]}`.
std::string view_result(std::string_view output) {
  try {
    ViewParts parts = parse_discussion_view(output);
    return json::to_string(Discussion{std::move(parts.comments), std::move(parts.reviews), {}, {}});
  } catch (const GhError& e) {
    return e.what();
  }
}

std::string threads_result(std::string_view output) {
  try {
    return json::to_string(parse_review_threads(output));
  } catch (const GhError& e) {
    return e.what();
  }
}

TEST(DiscussionAnswers, ViewRules) {
  const std::string none = R"({"comments":[],"reviews":[],"threads":[],"threadsError":null})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", none},
      {" \n{ \"comments\" : [] }\n\t", none},
      // Comments: ghost authors, a missing id, untouched bodies, unknown keys skipped.
      {R"({"comments":[{"id":"IC_1","author":{"login":"alice"},"body":"  hi\n","createdAt":"2024-05-01T10:00:00Z","url":"u1","reactionGroups":[{"x":1}]},)"
       R"({"author":null,"body":"b"},{"author":{"name":"No Login"}},{"id":null,"author":{"login":null}}]})",
       R"({"comments":[{"id":"IC_1","author":"alice","body":"  hi\n","createdAt":"2024-05-01T10:00:00Z","url":"u1"},)"
       R"({"id":"","author":"ghost","body":"b","createdAt":"","url":""},)"
       R"({"id":"","author":"ghost","body":"","createdAt":"","url":""},)"
       R"({"id":"","author":"ghost","body":"","createdAt":"","url":""}],"reviews":[],"threads":[],"threadsError":null})"},
      // Reviews: a blank comment-only review is left out, every other one kept with its verdict.
      {R"({"reviews":[{"author":{"login":"a"},"state":"COMMENTED","body":"  \n"},)"
       R"({"author":{"login":"b"},"state":"APPROVED","body":"","submittedAt":"2024-05-02"},)"
       R"({"author":{"login":"c"},"state":"CHANGES_REQUESTED","body":"fix"},)"
       R"({"state":"DISMISSED","body":"d"},{"state":"PENDING"},{"state":"approved"},{"body":"x"},)"
       R"({"state":"COMMENTED","body":" ok "},{"state":"SOMETHING_NEW","body":""}]})",
       R"({"comments":[],"reviews":[{"author":"b","verdict":"approved","body":"","submittedAt":"2024-05-02"},)"
       R"({"author":"c","verdict":"changesRequested","body":"fix","submittedAt":""},)"
       R"({"author":"ghost","verdict":"dismissed","body":"d","submittedAt":""},)"
       R"({"author":"ghost","verdict":"pending","body":"","submittedAt":""},)"
       R"({"author":"ghost","verdict":"commented","body":"","submittedAt":""},)"
       R"({"author":"ghost","verdict":"commented","body":"x","submittedAt":""},)"
       R"({"author":"ghost","verdict":"commented","body":" ok ","submittedAt":""},)"
       R"({"author":"ghost","verdict":"commented","body":"","submittedAt":""}],"threads":[],"threadsError":null})"},
      // Refusals of the whole answer.
      {R"({"comments":[{"body":null}]})", kUnreadable},
      {R"({"comments":null})", kUnreadable},
      {R"({"comments":[],"comments":[]})", kUnreadable},
      {R"({"reviews":[{"state":"APPROVED","submittedAt":5}]})", kUnreadable},
      {"{} x", kUnreadable},
      {"", kUnreadable},
      {"[1]", kUnreadable},
      // GitHub's answers are objects all the way down: no array stands for one.
      {"[[],[]]", kUnreadable},
      {R"({"comments":[{"author":["alice"]}]})", kUnreadable},
      {R"({"comments":[["IC",{"login":"a"},"b","c","u"]]})", kUnreadable},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(view_result(output), expected) << output;
}

TEST(DiscussionAnswers, ThreadRules) {
  const auto wrap = [](const std::string& nodes) {
    return R"({"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":)" + nodes + "}}}}}";
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {wrap("[]"), "[]"},
      {wrap(R"([{"id":"PRRT_1","isResolved":true,"isOutdated":true,"path":"src/a.c","line":12,)"
            R"("comments":{"nodes":[{"id":"C1","author":{"login":"alice"},"body":"why?","createdAt":"t","url":"u"},{"author":null}]}},)"
            R"({"id":"PRRT_2","line":null,"comments":{"nodes":[]},"extra":{"a":[1]}},{"id":"PRRT_3","comments":{"nodes":[]}}])"),
       R"([{"id":"PRRT_1","path":"src/a.c","line":12,"resolved":true,"outdated":true,"comments":[)"
       R"({"id":"C1","author":"alice","body":"why?","createdAt":"t","url":"u"},{"id":"","author":"ghost","body":"","createdAt":"","url":""}]},)"
       R"({"id":"PRRT_2","path":"","line":null,"resolved":false,"outdated":false,"comments":[]},)"
       R"({"id":"PRRT_3","path":"","line":null,"resolved":false,"outdated":false,"comments":[]}])"},
      {wrap(R"([{"comments":{"nodes":[]}}])"), kUnreadable},
      {wrap(R"([{"id":"T"}])"), kUnreadable},
      {wrap(R"([{"id":"T","line":-1,"comments":{"nodes":[]}}])"), kUnreadable},
      {R"({"data":{"repository":{"pullRequest":null}}})", kUnreadable},
      {R"({"data":null,"errors":[{"message":"Could not resolve to a PullRequest with the number of 9."},{"message":"b"}]})",
       "gh failed: Could not resolve to a PullRequest with the number of 9."},
      {R"({"data":null,"errors":[]})", kUnreadable},
      {"not json", kUnreadable},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(threads_result(output), expected) << output;
}

class DiscussionRead : public ::testing::Test {
 protected:
  testing::FakeGh gh_;
  testing::GitRepo repo_;
};

TEST_F(DiscussionRead, AsksTheViewThenTheThreads) {
  ASSERT_EQ(kReviewThreadsQuery.size(), 245u);
  gh_.answer(R"([{"args":["pr","view"],"stdout":"{\"comments\":[{\"id\":\"IC_1\",\"author\":{\"login\":\"a\"},\"body\":\"hi\"}],\"reviews\":[]}"},
    {"args":["api","graphql"],"stdout":"{\"data\":{\"repository\":{\"pullRequest\":{\"reviewThreads\":{\"nodes\":[{\"id\":\"PRRT_1\",\"comments\":{\"nodes\":[]}}]}}}}}"}])");
  const Discussion discussion = read_discussion_body(repo_.root(), 7);
  EXPECT_EQ(discussion.comments.size(), 1u);
  ASSERT_EQ(discussion.threads.size(), 1u);
  EXPECT_EQ(discussion.threads[0].id, "PRRT_1");
  EXPECT_EQ(discussion.threads_error, std::nullopt);
  const auto calls = gh_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (Args{"pr", "view", "7", "--json", "comments,reviews"}));
  EXPECT_EQ(calls[1].args,
            (Args{"api", "graphql", "-f",
                  "query=query($owner:String!,$repo:String!,$number:Int!){repository(owner:$owner,"
                  "name:$repo){pullRequest(number:$number){reviewThreads(first:50){nodes{id "
                  "isResolved isOutdated path line comments(first:50){nodes{id author{login} body "
                  "createdAt url}}}}}}}",
                  "-F", "owner={owner}", "-F", "repo={repo}", "-F", "number=7"}));
  for (const auto& call : calls) {
    EXPECT_EQ(call.stdin_text, "");
    EXPECT_EQ(call.prompt_disabled, "1");
  }
}

TEST_F(DiscussionRead, AThreadsFailureIsReportedBesideTheComments) {
  const std::string view = R"({"args":["pr","view"],"stdout":"{\"reviews\":[{\"state\":\"APPROVED\"}]}"})";
  struct Case {
    std::string threads_rule;
    std::string threads_error;
  };
  const std::vector<Case> cases = {
      {R"j({"args":["api","graphql"],"stderr":"GraphQL: Resource not accessible by integration (repository.pullRequest)","exit":1})j",
       "gh failed: GraphQL: Resource not accessible by integration (repository.pullRequest)"},
      {R"({"args":["api","graphql"],"stdout":"{\"data\":{\"repository\":{\"pullRequest\":null}}}"})", kUnreadable},
      {R"({"args":["api","graphql"],"stdout":"{\"data\":null,\"errors\":[{\"message\":\"rate limited\"}]}"})",
       "gh failed: rate limited"},
  };
  for (const Case& c : cases) {
    gh_.answer("[" + view + "," + c.threads_rule + "]");
    const Discussion discussion = read_discussion_body(repo_.root(), 3);
    EXPECT_EQ(discussion.reviews.size(), 1u) << c.threads_rule;
    EXPECT_TRUE(discussion.threads.empty());
    EXPECT_EQ(discussion.threads_error, c.threads_error);
  }
}

TEST_F(DiscussionRead, AFailedViewEndsTheReadBeforeTheThreads) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"args":["pr","view"],"stderr":"To get started with GitHub CLI, please run:  gh auth login","exit":4})",
       "the GitHub CLI is not logged in"},
      {R"({"args":["pr","view"],"stderr":"no pull requests found for branch \"x\"\n","exit":1})",
       "gh failed: no pull requests found for branch \"x\""},
      {R"({"args":["pr","view"],"stdout":"{\"comments\":[]} trailing"})", kUnreadable},
  };
  for (const auto& [rule, message] : cases) {
    gh_.answer("[" + rule + R"(,{"args":["api","graphql"],"stdout":"{}"}])");
    const size_t before = gh_.calls().size();
    EXPECT_EQ(testing::failure_text<GhError>([&] { read_discussion_body(repo_.root(), 3); }), message);
    EXPECT_EQ(gh_.calls().size(), before + 1) << "no threads request after a failed view";
  }
}

}  // namespace
}  // namespace vesk::core::pull_request
