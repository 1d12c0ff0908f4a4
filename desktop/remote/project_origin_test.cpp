#include "desktop/remote/project_origin.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::remote {
namespace {

using vesk::testing::failure_text;

TEST(GitOrigin, OnlyDirectOriginsWithoutSecretsPass) {
  const std::string long_path = "git@host:" + std::string(2048 - 9 - 4, 'a') + ".git";
  ASSERT_EQ(long_path.size(), 2048u);
  struct Case {
    std::string origin;
    bool passes;
  };
  const Case cases[] = {
      {"https://github.com/org/repo.git", true},
      {"ssh://git@example.com:2222/org/repo.git", true},
      {"ssh://example.com/repo", true},
      {"git@github.com:org/repo.git", true},
      {"git@github.com:org//repo~1+x", true},
      {"ssh://git@[2001:db8::1]:22/repo", true},
      {"https://[::1]/repo", true},
      {long_path, true},
      {long_path + "x", false},
      {"https://user@github.com/org/repo.git", false},
      {"https://user:token@github.com/org/repo.git", false},
      {"ssh://git:secret@host/repo", false},
      {"ssh://git@host:0/repo", false},
      {"ssh://git@host:65536/repo", false},
      {"ssh://git@host:/repo", false},
      {"ssh://-oProxyCommand=x/repo", false},
      {"ssh://git@[zz]/repo", false},
      {"github.com:org/repo.git", false},
      {"-git@host:repo", false},
      {"git@-host:repo", false},
      {"git@...:repo", false},
      {"git@host:org/../repo", false},
      {"git@host:./repo", false},
      {"git@host:", false},
      {"git@host:/", false},
      {"https://github.com", false},
      {"https://github.com/", false},
      {"https://github.com/org repo", false},
      {"https://github.com/repo?x=1", false},
      {"https://github.com/repo#main", false},
      {"https://github.com/re%2epo", false},
      {"https://github.com\\repo", false},
      {"http://github.com/repo", false},
      {"file:///srv/repo", false},
      {"/srv/repo.git", false},
      {"git@h\xc3\xa9st:repo", false},
      {"ext::sh -c touch% /tmp/x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_direct_git_origin(c.origin), c.passes) << c.origin;
    if (c.passes) {
      EXPECT_EQ(check_git_origin(c.origin), c.origin);
    }
  }
  EXPECT_EQ(failure_text<ProjectOriginError>([] { check_git_origin("file:///x"); }),
            kOriginRefusal);
}

// A project whose origin is an https URL; main is pushed, "topic" is local only.
class Bootstrap : public ::testing::Test {
 protected:
  Bootstrap() {
    repo_.git({"remote", "set-url", "origin", "https://example.com/org/shop.git"});
    repo_.git({"branch", "feature/x"});
  }
  std::string refusal(std::string_view base, std::string_view branch = "work") {
    return failure_text<ProjectOriginError>([&] { project_bootstrap(repo_.root(), base, branch); });
  }
  vesk::testing::GitRepo repo_;
};

TEST_F(Bootstrap, TheBaseNamesAnOriginBranchOrALocalOneWithItsCommit) {
  const std::string head = repo_.head();
  struct Case {
    std::string base;
    std::string published;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"origin/main", "main", std::nullopt},
      {"refs/remotes/origin/feature/x", "feature/x", std::nullopt},
      {"main", "main", head},
      {"refs/heads/feature/x", "feature/x", head},
  };
  for (const Case& c : cases) {
    const rpc::request::Bootstrap request = project_bootstrap(repo_.root(), c.base, "work/new");
    EXPECT_EQ(request, (rpc::request::Bootstrap{.origin = "https://example.com/org/shop.git",
                                                .published_base = c.published,
                                                .expected_base = c.expected,
                                                .branch = "work/new"}))
        << c.base;
  }
}

TEST_F(Bootstrap, LocalChecksRefuseBeforeAnythingIsSent) {
  const std::string named = "Choose a named branch published on origin.";
  const std::string invalid = "Choose a valid Git branch name.";
  EXPECT_EQ(refusal("HEAD"), named);
  EXPECT_EQ(refusal("origin/HEAD"), named);
  EXPECT_EQ(refusal("refs/tags/v1"), named);
  EXPECT_EQ(refusal("refs/heads/refs/x"), named);
  EXPECT_EQ(refusal("origin/a..b"), invalid);
  EXPECT_EQ(refusal("-main"), invalid);
  EXPECT_EQ(refusal("missing"),
            "Choose a local branch published on origin, or select an origin branch directly.");
  EXPECT_EQ(refusal("main", "-x"), invalid);
  EXPECT_EQ(refusal("main", "a..b"), invalid);
  EXPECT_EQ(refusal("main", "tab\tname"), invalid);
  EXPECT_EQ(refusal("main", "next\xc2\x85line"), invalid);
  EXPECT_EQ(refusal("main", "feat\u202eure"), invalid);  // git takes it; it shows as "feateru"
  EXPECT_EQ(refusal("main", "a\u2066b"), invalid);
  EXPECT_EQ(refusal("main", std::string(257, 'b')), invalid);
  EXPECT_EQ(refusal("main", ""), invalid);

  repo_.git({"config", "--add", "remote.origin.url", "https://example.com/org/other.git"});
  EXPECT_EQ(refusal("main"), "The project must have exactly one Git origin URL.");
  repo_.git({"config", "--unset-all", "remote.origin.url"});
  repo_.git({"config", "remote.origin.url", "/srv/shop.git"});
  EXPECT_EQ(refusal("main"), std::string(kOriginRefusal));
  repo_.git({"remote", "remove", "origin"});
  EXPECT_EQ(refusal("main"),
            "This project needs a Git remote named origin before it can be prepared on another "
            "machine.");
}

TEST(BootstrapSha256, ALocalBranchOfASha256RepositoryGivesA64DigitBase) {
  vesk::testing::TempDir dir;
  vesk::testing::git(dir.path(), {"init", "-q", "--object-format=sha256", "-b", "main"});
  vesk::testing::git(dir.path(), {"commit", "-q", "--allow-empty", "-m", "one"});
  vesk::testing::git(dir.path(), {"remote", "add", "origin", "git@example.com:org/shop.git"});
  const rpc::request::Bootstrap request = project_bootstrap(dir.path(), "main", "work");
  ASSERT_TRUE(request.expected_base);
  EXPECT_EQ(request.expected_base->size(), 64u);
}

}  // namespace
}  // namespace vesk::desktop::remote
