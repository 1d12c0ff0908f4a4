#include "core/pull_request/pull_request_actions.hpp"

#include <gtest/gtest.h>

#include "core/changes/change_error.hpp"
#include "core/pull_request/run_gh.hpp"
#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::pull_request {
namespace {

using Args = std::vector<std::string>;
const std::string kHead(40, 'a');

TEST(PullRequestActionArgs, EveryAction) {
  struct Case {
    PullRequestAction action;
    uint32_t number;
    Args args;
  };
  const std::vector<Case> cases = {
      {action::Merge{MergeMethod::Rebase, true}, 12, {"pr", "merge", "12", "--rebase", "--auto"}},
      {action::Merge{MergeMethod::Rebase, false}, 12, {"pr", "merge", "12", "--rebase"}},
      {action::Merge{MergeMethod::Squash, false}, 1, {"pr", "merge", "1", "--squash"}},
      {action::Merge{MergeMethod::Merge, false}, 1, {"pr", "merge", "1", "--merge"}},
      {action::Close{}, 3, {"pr", "close", "3"}},
      {action::Reopen{}, 3, {"pr", "reopen", "3"}},
      {action::MarkReady{}, 7, {"pr", "ready", "7"}},
      {action::MarkDraft{}, 7, {"pr", "ready", "7", "--undo"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pull_request_action_args(c.number, c.action), c.args) << json::to_string(c.action);
  }
}

TEST(FullCommitId, FortyOrSixtyFourLowerCaseHexDigits) {
  EXPECT_TRUE(is_full_commit_id(kHead));
  EXPECT_TRUE(is_full_commit_id(std::string(64, 'f')));
  for (const std::string& bad : {std::string(39, 'a'), std::string(41, 'a'), std::string(40, 'A'),
                                 std::string(40, 'g'), "--upload-pack=x" + std::string(25, 'a'), std::string()}) {
    EXPECT_FALSE(is_full_commit_id(bad)) << bad;
  }
}

class ActionTest : public ::testing::Test {
 protected:
  testing::FakeGh gh_;
  testing::GitRepo repo_;
};

TEST_F(ActionTest, MergeRunsOnlyAtTheHeadTheUserSaw) {
  gh_.answer(R"([{"args":["pr"]}])");
  apply_pull_request_action(repo_.root(), 5, action::Merge{MergeMethod::Squash, false}, kHead);
  apply_pull_request_action(repo_.root(), 5, action::Close{}, kHead);
  apply_pull_request_action(repo_.root(), 5, action::MarkDraft{}, std::nullopt);
  const auto calls = gh_.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (Args{"pr", "merge", "5", "--squash", "--match-head-commit=" + kHead}));
  EXPECT_EQ(calls[1].args, (Args{"pr", "close", "5"}));
  EXPECT_EQ(calls[2].args, (Args{"pr", "ready", "5", "--undo"}));
}

TEST_F(ActionTest, MergeWithoutAFullHeadIsRefusedBeforeGhRuns) {
  for (const std::optional<std::string>& head :
       {std::optional<std::string>(), std::optional<std::string>("abc123"),
        std::optional<std::string>("--delete-branch")}) {
    const auto error = testing::thrown<changes::ChangeError>([&] {
      apply_pull_request_action(repo_.root(), 5, action::Merge{MergeMethod::Merge, false}, head);
    });
    EXPECT_EQ(error.kind(), changes::ChangeError::Kind::Refused);
    EXPECT_EQ(error.message(), "Refresh the pull request before merging.");
  }
  EXPECT_TRUE(gh_.calls().empty());
}

TEST_F(ActionTest, MergeMethodsInTheirOrder) {
  struct Case {
    std::string answer;
    std::vector<MergeMethod> methods;
  };
  const std::vector<Case> cases = {
      {R"({"mergeCommitAllowed":true,"squashMergeAllowed":true,"rebaseMergeAllowed":true})",
       {MergeMethod::Squash, MergeMethod::Merge, MergeMethod::Rebase}},
      {R"({"mergeCommitAllowed":false,"squashMergeAllowed":false,"rebaseMergeAllowed":true,"x":1})",
       {MergeMethod::Rebase}},
      {R"({"mergeCommitAllowed":false,"squashMergeAllowed":false,"rebaseMergeAllowed":false})", {}},
  };
  for (const Case& c : cases) {
    gh_.answer(R"([{"args":["repo","view"],"stdout":)" + json::to_string(c.answer) + "}]");
    EXPECT_EQ(get_merge_methods_body(repo_.root()), c.methods) << c.answer;
  }
  for (const std::string& bad :
       {std::string(R"({"mergeCommitAllowed":true,"squashMergeAllowed":true})"),
        std::string("not json"),
        // A key given twice, and the three booleans as an array, are no answer either.
        std::string(
            R"({"mergeCommitAllowed":true,"squashMergeAllowed":true,"rebaseMergeAllowed":true,)"
            R"("mergeCommitAllowed":false})"),
        std::string("[true,true,true]")}) {
    gh_.answer(R"([{"args":["repo","view"],"stdout":)" + json::to_string(bad) + "}]");
    EXPECT_EQ(testing::failure_text<GhError>([&] { get_merge_methods_body(repo_.root()); }),
              "gh failed: gh answered with something unreadable");
  }
}

}  // namespace
}  // namespace vesk::core::pull_request
