#include "core/pull_request/github_remote.hpp"

#include <gtest/gtest.h>

#include "core/pull_request/run_gh.hpp"
#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::pull_request {
namespace {

TEST(GitHubNames, AccountAndRepositoryRules) {
  struct Case {
    std::string name;
    bool account;
    bool repository;
  };
  const std::vector<Case> cases = {
      {"octo-cat", true, true},     {"octo--cat", true, true},     {"-octo", false, true},
      {"octo-", false, true},       {std::string(39, 'a'), true, true},
      {std::string(40, 'a'), false, true},                          {"", false, false},
      {".", false, false},          {"..", false, false},          {"...", false, true},
      {"my_repo.js", false, true},  {"my repo", false, false},     {"caf\xC3\xA9", false, false},
      {std::string(100, 'r'), false, true},                         {std::string(101, 'r'), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_account_name(c.name), c.account) << c.name;
    EXPECT_EQ(valid_repository_name(c.name), c.repository) << c.name;
  }
}

TEST(RepoCreateArgs, VisibilityAndPush) {
  const std::filesystem::path worktree = "/w/my repo";
  EXPECT_EQ(repo_create_args({"octo", "tools", RepoVisibility::Private, false}, worktree),
            (std::vector<std::string>{"repo", "create", "octo/tools", "--private",
                                      "--source=/w/my repo", "--remote=origin"}));
  EXPECT_EQ(repo_create_args({"octo", "tools", RepoVisibility::Public, true}, worktree),
            (std::vector<std::string>{"repo", "create", "octo/tools", "--public",
                                      "--source=/w/my repo", "--remote=origin", "--push"}));
}

class GitHubRemoteTest : public ::testing::Test {
 protected:
  testing::FakeGh gh_;
  testing::GitRepo repo_;
};

TEST_F(GitHubRemoteTest, RefusedNamesRunNothing) {
  EXPECT_EQ(testing::failure_text<GhError>([&] {
              create_github_remote_body(repo_.root(), {"-octo", "tools", RepoVisibility::Private, false});
            }),
            "the account name has characters GitHub does not allow");
  EXPECT_EQ(testing::failure_text<GhError>([&] {
              create_github_remote_body(repo_.root(), {"octo", "", RepoVisibility::Private, false});
            }),
            "the repository name has characters GitHub does not allow");
  EXPECT_TRUE(gh_.calls().empty());
}

TEST_F(GitHubRemoteTest, CreationRunsInTheWorktreeAndClassifiesFailures) {
  gh_.answer(R"([{"args":["repo","create"],"stderr":"Unable to add remote \"origin\": remote origin already exists.","exit":1}])");
  const GhError error = testing::thrown<GhError>(
      [&] { create_github_remote_body(repo_.root(), {"octo", "tools", RepoVisibility::Public, true}); });
  EXPECT_EQ(error.kind(), GhError::Kind::RemoteExists);
  const auto calls = gh_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args.back(), "--push");
  EXPECT_EQ(std::filesystem::path(calls[0].cwd), std::filesystem::canonical(repo_.root()));
}

TEST_F(GitHubRemoteTest, AccountWithOrganizationsOrWithoutThem) {
  gh_.answer(R"([{"args":["api","user"],"stdout":"  octocat\u00a0\n"},)"
             R"({"args":["api","user/orgs"],"stdout":" github\n\u3000\n acme\u2003\n"}])");
  EXPECT_EQ(read_github_account(), (GitHubAccount{"octocat", {"github", "acme"}}));
  EXPECT_EQ(gh_.calls().at(1).args, (std::vector<std::string>{"api", "user/orgs", "--jq", ".[].login"}));

  gh_.answer(R"([{"args":["api","user"],"stdout":"octocat"},)"
             R"({"args":["api","user/orgs"],"stderr":"HTTP 403","exit":1}])");
  EXPECT_EQ(read_github_account(), (GitHubAccount{"octocat", {}}));
}

TEST_F(GitHubRemoteTest, SignedOutAccountAsksNoOrganizations) {
  gh_.answer(R"([{"args":["api","user"],"stderr":"You are not logged into any GitHub hosts. Run gh auth login","exit":4}])");
  EXPECT_EQ(testing::failure_text<GhError>([] { read_github_account(); }),
            "the GitHub CLI is not logged in");
  EXPECT_EQ(gh_.calls().size(), 1u);
}

}  // namespace
}  // namespace vesk::core::pull_request
