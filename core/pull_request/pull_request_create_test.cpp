#include "core/pull_request/pull_request_create.hpp"

#include <gtest/gtest.h>

#include "core/changes/change_error.hpp"
#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::pull_request {
namespace {

using Args = std::vector<std::string>;

TEST(BaseName, Rules) {
  for (const std::string& good : std::vector<std::string>{"main", "release/1.2", "feature_x", "a-b",
                                                          "caf\xC3\xA9", std::string(200, 'b')}) {
    EXPECT_TRUE(is_valid_base_name(good)) << good;
  }
  for (const std::string& bad : {std::string(), std::string("-main"), std::string("a..b"), std::string("a b"),
                                 std::string("a:b"), std::string("a~1"), std::string("a^"), std::string("a?"),
                                 std::string("a*"), std::string("a[b"), std::string("a\\b"), std::string("a\tb"),
                                 std::string("a\xC2\xA0" "b"), std::string("a\xE3\x80\x80" "b"),
                                 std::string("a\x7F"), std::string("a\xC2\x85"), std::string(201, 'b')}) {
    EXPECT_FALSE(is_valid_base_name(bad)) << bad;
  }
}

TEST(ValidateRequest, FirstRefusalInOrder) {
  struct Case {
    CreatePullRequestRequest request;
    std::optional<std::string> refusal;
  };
  const std::string nul("a\0b", 3);
  const std::vector<Case> cases = {
      {{"main", "Add x\n", "", false}, std::nullopt},
      {{"main", std::string(256, 't'), std::string(60000, 'd'), true}, std::nullopt},
      {{"main", "  \n", "", false}, "the pull request needs a title"},
      {{"main", "a\nb", "", false}, "the title must be one short line"},
      {{"main", "a" + nul, "", false}, "the title must be one short line"},
      {{"main", std::string(257, 't'), "", false}, "the title must be one short line"},
      {{"main", "t", nul, false}, "the description is too long"},
      {{"main", "t", std::string(60001, 'd'), false}, "the description is too long"},
      {{"-main", "t", "", false}, "the base branch name is not valid"},
      {{"-main", "", "", false}, "the pull request needs a title"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validate_pull_request_request(c.request), c.refusal) << c.request.title.substr(0, 20);
  }
}

TEST(SuggestTitle, OneSubjectOrTheBranch) {
  EXPECT_EQ(suggest_pull_request_title({"Add login"}, "fix-login_page"), "Add login");
  EXPECT_EQ(suggest_pull_request_title({}, "fix-login_page"), "Fix login page");
  EXPECT_EQ(suggest_pull_request_title({"a", "b"}, "feature/add-x"), "Feature/add x");
  EXPECT_EQ(suggest_pull_request_title({}, "--"), "");
  // The first character is upper-cased by the Unicode rules, also into several.
  EXPECT_EQ(suggest_pull_request_title({}, "élan-fix"), "Élan fix");
  EXPECT_EQ(suggest_pull_request_title({}, "ßig_fix"), "SSig fix");
  EXPECT_EQ(suggest_pull_request_title({}, "1-up"), "1 up");
}

class CreateTest : public ::testing::Test {
 protected:
  using CreateError = CreatePullRequestError;
  CreateError create_error(const CreatePullRequestRequest& request) {
    return testing::thrown<CreatePullRequestError>([&] { gh_pr_create(repo_.root(), request, std::nullopt); });
  }
  testing::FakeGh gh_;
  testing::GitRepo repo_;
};

TEST_F(CreateTest, GhPrCreateSendsTheBodyOnStandardInput) {
  gh_.answer(R"([{"args":["pr","create"],"stdout":"Creating pull request\nhttp://x\n  https://github.com/o/r/pull/9 \r\n"}])");
  const std::string body = "Line \"one\"\n\\ two\n";
  EXPECT_EQ(gh_pr_create(repo_.root(), {"main", "  Add x  ", body, true}, std::nullopt).url,
            "https://github.com/o/r/pull/9");
  const auto calls = gh_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (Args{"pr", "create", "--base=main", "--title=Add x", "--body-file=-", "--draft"}));
  EXPECT_EQ(calls[0].stdin_text, body);
  EXPECT_EQ(calls[0].prompt_disabled, "1");

  // A link line loses Unicode white space too.
  gh_.answer(
      R"([{"args":["pr","create"],"stdout":"\u00a0https://github.com/o/r/pull/3\u2028\n"}])");
  EXPECT_EQ(gh_pr_create(repo_.root(), {"main", "t", "", false}, std::nullopt).url,
            "https://github.com/o/r/pull/3");
}

TEST_F(CreateTest, GhPrCreateFailures) {
  struct Case {
    std::string answer;
    CreatePullRequestError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"stderr":"To authenticate, run: gh auth login","exit":4})",
       CreateError::Kind::NotLoggedIn, "the GitHub CLI is not logged in"},
      {R"({"stderr":"a pull request for branch \"x\" into branch \"main\" Already Exists:","exit":1})",
       CreateError::Kind::AlreadyExists, "this branch already has a pull request"},
      {R"x({"stderr":"pull request create failed: GraphQL: No commits between main and x (createPullRequest)","exit":1})x",
       CreateError::Kind::NoCommits, "the branch has no commits beyond its base"},
      {R"({"stderr":" boom \n","exit":1})", CreateError::Kind::Failed, "gh failed: boom"},
      {R"({"stderr":"\u3000boom\u00a0","exit":1})", CreateError::Kind::Failed, "gh failed: boom"},
      {R"({"stdout":"done\n"})", CreateError::Kind::Failed,
       "gh failed: gh did not print the pull request link"},
  };
  for (const Case& c : cases) {
    std::string rule = c.answer;
    rule.insert(1, R"("args":["pr","create"],)");
    gh_.answer("[" + rule + "]");
    const CreateError error = create_error({"main", "t", "", false});
    EXPECT_EQ(error.kind(), c.kind) << c.answer;
    EXPECT_EQ(std::string(error.what()), c.message) << c.answer;
  }
}

TEST_F(CreateTest, FormNeedsPushOnlyWhenTheRemoteLacksCommits) {
  // Even with its upstream.
  PullRequestForm form = pull_request_form_body(repo_.root());
  EXPECT_EQ(form.head_branch, "main");
  EXPECT_EQ(form.remote, "origin");
  EXPECT_FALSE(form.needs_push);

  // Only behind: another clone pushed.
  const auto other = repo_.clone("other");
  testing::write_file(other / "b.txt", "b\n");
  testing::git(other, {"add", "b.txt"});
  testing::git(other, {"commit", "-q", "-m", "Other"});
  testing::git(other, {"push", "-q", "origin", "main"});
  repo_.git({"fetch", "-q"});
  EXPECT_FALSE(pull_request_form_body(repo_.root()).needs_push);

  // Never pushed, one commit beyond the base: its subject is the title.
  repo_.git({"checkout", "-q", "-b", "fix-login_page"});
  repo_.write("c.txt", "c\n");
  repo_.commit_all("Fix the login page");
  form = pull_request_form_body(repo_.root());
  EXPECT_TRUE(form.needs_push);
  EXPECT_EQ(form.head_branch, "fix-login_page");
  EXPECT_EQ(form.bases, (Args{"main"}));
  EXPECT_EQ(form.default_base, "main");
  EXPECT_EQ(form.suggested_title, "Fix the login page");
}

TEST_F(CreateTest, FormRefusesADetachedHead) {
  repo_.git({"checkout", "-q", "--detach"});
  const auto error = testing::thrown<changes::ChangeError>([&] { pull_request_form_body(repo_.root()); });
  EXPECT_EQ(error.kind(), changes::ChangeError::Kind::PushUnavailable);
  EXPECT_EQ(error.message(), "the branch is detached");
}

TEST_F(CreateTest, CreationPushesWithUpstreamThenCreates) {
  gh_.answer(R"([{"args":["pr","create"],"stdout":"https://github.com/o/r/pull/3\n"}])");
  repo_.git({"checkout", "-q", "-b", "feature"});
  repo_.write("f.txt", "f\n");
  const std::string head = repo_.commit_all("Feature");
  EXPECT_EQ(create_pull_request_body(repo_.root(), {"main", "Feature", "Body", false}).url,
            "https://github.com/o/r/pull/3");
  EXPECT_EQ(repo_.git({"rev-parse", "origin/feature"}), head);
  EXPECT_EQ(repo_.git({"rev-parse", "--abbrev-ref", "feature@{upstream}"}), "origin/feature");
  EXPECT_EQ(gh_.calls().at(0).stdin_text, "Body");
}

TEST_F(CreateTest, InvalidRequestTouchesNothing) {
  repo_.git({"checkout", "-q", "-b", "feature"});
  const auto error = testing::thrown<changes::ChangeError>(
      [&] { create_pull_request_body(repo_.root(), {"main", "", "b", false}); });
  EXPECT_EQ(error.kind(), changes::ChangeError::Kind::CreatePullRequest);
  EXPECT_EQ(error.message(), "the pull request needs a title");
  EXPECT_TRUE(gh_.calls().empty());
  EXPECT_NE(testing::git_status(repo_.root(), {"rev-parse", "--verify", "-q", "origin/feature"}), 0);
}

}  // namespace
}  // namespace vesk::core::pull_request
