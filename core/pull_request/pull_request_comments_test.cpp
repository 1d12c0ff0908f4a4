#include "core/pull_request/pull_request_comments.hpp"

#include <gtest/gtest.h>

#include "core/pull_request/run_gh.hpp"
#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::pull_request {
namespace {

using Args = std::vector<std::string>;

TEST(CommentChecks, TextsAndThreadIds) {
  struct Case {
    std::string text;
    std::string refusal;  // empty: accepted
  };
  std::string wide;
  for (int i = 0; i < 60000; ++i) wide += "\xE2\x82\xAC";  // 60,000 characters, 180,000 bytes
  const std::vector<Case> cases = {
      {"   \n", "gh failed: write something first"},
      {"\n\nhello\n\n", ""},
      {std::string(60000, 'c'), ""},
      {wide, ""},
      {std::string(60001, 'c'), "gh failed: the comment is too long"},
      {std::string("a\0b", 3), "gh failed: the comment is too long"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::failure_text<GhError>([&] { check_comment_body(c.text); }),
              c.refusal.empty() ? "(no failure)" : c.refusal)
        << c.text.substr(0, 10);
  }
  EXPECT_TRUE(is_thread_id("PRRT_kwDOAbc-1_x"));
  EXPECT_TRUE(is_thread_id(std::string(100, 'T')));
  for (const std::string& bad : {std::string(101, 'T'), std::string(), std::string("a=b"),
                                 std::string("a/b"), std::string("a b"), std::string("caf\xC3\xA9")}) {
    EXPECT_FALSE(is_thread_id(bad)) << bad;
  }
}

TEST(GraphqlBody, ByteForByte) {
  json::Object variables;
  variables.append_new("thread", json::Value("T_1"));
  variables.append_new("body", json::Value("say \"hi\"\\\nnext \xC3\xA9"));
  EXPECT_EQ(graphql_request_body("mutation{x}", json::Value(std::move(variables))),
            R"({"query":"mutation{x}","variables":{"thread":"T_1","body":"say \"hi\"\\\nnext )"
            "\xC3\xA9" R"("}})");
}

class CommentTest : public ::testing::Test {
 protected:
  testing::FakeGh gh_;
  testing::GitRepo repo_;
};

TEST_F(CommentTest, EachOperationSendsItsTextOnStandardInput) {
  gh_.answer(R"([{"args":["pr","comment"]},{"args":["api","graphql"],"stdout":"{\"data\":{}}"}])");
  comment_on_pull_request_body(repo_.root(), 12, "\nLooks good\n");
  reply_to_review_thread_body(repo_.root(), "PRRT_1", "Done");
  resolve_review_thread_body(repo_.root(), "PRRT_1", true);
  resolve_review_thread_body(repo_.root(), "PRRT_1", false);
  const auto calls = gh_.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].args, (Args{"pr", "comment", "12", "--body-file", "-"}));
  EXPECT_EQ(calls[0].stdin_text, "\nLooks good\n");
  const Args graphql{"api", "graphql", "--method=POST", "--input=-"};
  EXPECT_EQ(calls[1].args, graphql);
  EXPECT_EQ(calls[1].stdin_text,
            R"({"query":"mutation($thread:ID!,$body:String!){addPullRequestReviewThreadReply(input:{pullRequestReviewThreadId:$thread,body:$body}){comment{id}}}","variables":{"thread":"PRRT_1","body":"Done"}})");
  EXPECT_EQ(calls[2].stdin_text,
            R"({"query":"mutation($thread:ID!){resolveReviewThread(input:{threadId:$thread}){thread{id}}}","variables":{"thread":"PRRT_1"}})");
  EXPECT_EQ(calls[3].stdin_text,
            R"({"query":"mutation($thread:ID!){unresolveReviewThread(input:{threadId:$thread}){thread{id}}}","variables":{"thread":"PRRT_1"}})");
}

TEST_F(CommentTest, RefusalsStartNothingAndGraphqlErrorsFail) {
  EXPECT_EQ(testing::failure_text<GhError>([&] { reply_to_review_thread_body(repo_.root(), "a b", " "); }),
            "gh failed: write something first");
  EXPECT_EQ(testing::failure_text<GhError>([&] { reply_to_review_thread_body(repo_.root(), "a b", "x"); }),
            "gh failed: that is not a thread id");
  EXPECT_EQ(testing::failure_text<GhError>([&] { resolve_review_thread_body(repo_.root(), "", true); }),
            "gh failed: that is not a thread id");
  EXPECT_TRUE(gh_.calls().empty());

  gh_.answer(R"([{"args":["api","graphql"],"stdout":"{\"data\":null,\"errors\":[{\"message\":\"Could not resolve to a node\"},{\"message\":\"second\"}]}"}])");
  EXPECT_EQ(testing::failure_text<GhError>([&] { resolve_review_thread_body(repo_.root(), "PRRT_1", true); }),
            "gh failed: Could not resolve to a node");
}

}  // namespace
}  // namespace vesk::core::pull_request
