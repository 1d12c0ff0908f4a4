// clone and bootstrap from ssh:// origins served by a real sshd on 127.0.0.1.
#include "server/host/managed_checkout.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/host/checkout_error.hpp"
#include "server/host/managed_names.hpp"
#include "server/host/repository_verification.hpp"
#include "testing/git_repo.hpp"
#include "testing/hostile_git.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/thrown.hpp"

namespace vesk::server::host {
namespace {

using vesk::testing::GitRepo;
using vesk::testing::HostileGit;
using vesk::testing::ScopedEnv;
using vesk::testing::TempDir;

class ManagedCheckout : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    sshd_ = vesk::testing::LoopbackSshd::start(&why);
    if (!sshd_) GTEST_SKIP() << why;
    home_env_.emplace("HOME", home_.path().native());
    path_env_.emplace("PATH", vesk::testing::path_with_first(sshd_->wrapper_dir()));
    origin_ = sshd_->url(origin_repo_.remote());
  }

  std::filesystem::path project() const {
    return home_ / kManagedAreaName / project_folder_name(origin_);
  }

  std::string failure(const PrepareRequest& request) const {
    return vesk::testing::failure_text<CheckoutError>([&] { prepare_checkout(request); });
  }

  PrepareRequest bootstrap(const std::string& branch, const std::string& base = "main",
                           std::optional<std::string> expected = std::nullopt) const {
    return PrepareRequest{origin_, base, std::move(expected), branch};
  }

  std::unique_ptr<vesk::testing::LoopbackSshd> sshd_;
  TempDir home_;
  GitRepo origin_repo_;
  std::string origin_;
  std::optional<ScopedEnv> home_env_;
  std::optional<ScopedEnv> path_env_;
};

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(ManagedCheckout, CloneTwiceAnswersTheSameWorktreeWithoutNetwork) {
  const auto first = prepare_checkout(PrepareRequest{origin_});
  const auto project = this->project();
  EXPECT_EQ(first.path, (project / "worktrees/project").native());
  EXPECT_EQ(first.git_common_dir, (project / "repo.git").native());
  EXPECT_EQ(first.branch, "main");
  EXPECT_EQ(first.head, origin_repo_.head());
  EXPECT_EQ(vesk::testing::read_file(project / "worktrees/project/README.md"), "hello\n");
  EXPECT_EQ(vesk::testing::read_file(project / "project.json"),
            R"({"operation":"cloneProject","branch":null,"base":null,"commit":null})");
  EXPECT_EQ(mode_of(home_ / kManagedAreaName), 0700u);
  EXPECT_EQ(mode_of(project), 0700u);
  EXPECT_EQ(vesk::testing::git(project / "repo.git", {"config", "branch.main.merge"}),
            "refs/heads/main");
  EXPECT_NO_THROW(verify_managed_repository(project / "repo.git", origin_));
  // Only the temporary folders of the requests were removed; nothing else is left over.
  for (const auto& entry : std::filesystem::directory_iterator(project)) {
    EXPECT_FALSE(entry.path().filename().native().starts_with(".tmp")) << entry.path();
  }

  sshd_.reset();
  EXPECT_EQ(prepare_checkout(PrepareRequest{origin_}), first);
}

TEST_F(ManagedCheckout, BootstrapStartsANewBranchAtThePublishedOrExpectedBase) {
  const std::string first_commit = origin_repo_.head();
  origin_repo_.write("second.txt", "2\n");
  const std::string second_commit = origin_repo_.commit_all("second");
  origin_repo_.git({"push", "-q", "origin", "main"});

  const auto feature = prepare_checkout(bootstrap("feature/one"));
  EXPECT_EQ(feature.branch, "feature/one");
  EXPECT_EQ(feature.head, second_commit);
  const std::string feature_branch = "feature/one";
  EXPECT_EQ(std::filesystem::path(feature.path).filename().native(),
            worktree_folder_name(&feature_branch));
  EXPECT_EQ(prepare_checkout(bootstrap("feature/one")), feature);
  EXPECT_EQ(failure(bootstrap("feature/one", "main", first_commit)), texts::kOtherBase);

  const auto at_ancestor = prepare_checkout(bootstrap("older", "main", first_commit));
  EXPECT_EQ(at_ancestor.head, first_commit);
  EXPECT_EQ(prepare_checkout(bootstrap("exact", "main", second_commit)).head, second_commit);

  origin_repo_.write("local.txt", "only here\n");
  const std::string local_only = origin_repo_.commit_all("not pushed");
  for (const std::string& expected :
       {local_only, std::string("abc"), std::string(40, 'g'), std::string(40, 'a')}) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(failure(bootstrap("unpublished", "main", expected)), texts::kUnpublishedBase);
  }
  EXPECT_EQ(failure(bootstrap("x", "missing-branch")), texts::kNotPublished);
  EXPECT_EQ(failure(bootstrap("-x")), texts::kBadBranch);
  EXPECT_EQ(failure(bootstrap("x", "HEAD")), texts::kBadBranch);
}

TEST_F(ManagedCheckout, RefusalsBeforeAndAfterTheNetwork) {
  {
    ScopedEnv relative("HOME", "relative/home");
    EXPECT_EQ(failure(PrepareRequest{origin_}), texts::kNoHome);
  }
  EXPECT_FALSE(std::filesystem::exists(home_ / kManagedAreaName));
  EXPECT_EQ(failure(PrepareRequest{"file:///srv/app.git"}), texts::kBadOrigin);
  EXPECT_FALSE(std::filesystem::exists(home_ / kManagedAreaName));

  EXPECT_EQ(failure(PrepareRequest{sshd_->url(home_ / "missing.git")}), texts::kOriginUnreadable);

  // Another request holds the project folder.
  std::filesystem::create_directories(project());
  ::chmod((home_ / kManagedAreaName).c_str(), 0700);
  int fd = ::open(project().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(failure(PrepareRequest{origin_}), texts::kLocked);
  ::close(fd);

  // A detached origin HEAD is no branch.
  vesk::testing::write_file(origin_repo_.remote() / "HEAD", origin_repo_.head() + "\n");
  EXPECT_EQ(failure(PrepareRequest{origin_}), texts::kNotPublished);
}

TEST_F(ManagedCheckout, AChangedManagedRepositoryIsRefusedNotRepaired) {
  prepare_checkout(PrepareRequest{origin_});
  const auto repo = project() / "repo.git";
  vesk::testing::git(repo, {"config", "core.hooksPath", "/tmp"});
  EXPECT_EQ(failure(PrepareRequest{origin_}), texts::kConfigChanged);
  EXPECT_EQ(failure(bootstrap("feature")), texts::kConfigChanged);
  EXPECT_EQ(vesk::testing::git(repo, {"config", "core.hooksPath"}), "/tmp");

  vesk::testing::git(repo, {"config", "--unset", "core.hooksPath"});
  std::filesystem::remove(project() / "project.json");
  EXPECT_EQ(failure(PrepareRequest{origin_}), "remote checkout I/O: No such file or directory");
}

TEST_F(ManagedCheckout, ARecordWithoutItsWorktreeIsPreparedAgain) {
  prepare_checkout(PrepareRequest{origin_});
  const auto repo = project() / "repo.git";
  // The new branch exists already, so adding its worktree fails after the record was written.
  vesk::testing::git(repo, {"branch", "feature", "main"});
  const std::string text = failure(bootstrap("feature"));
  EXPECT_TRUE(text.starts_with("git -c core.hooksPath=/dev/null")) << text;
  const std::string feature = "feature";
  EXPECT_TRUE(std::filesystem::exists(project() / (worktree_folder_name(&feature) + ".json")));

  vesk::testing::git(repo, {"branch", "-D", "feature"});
  EXPECT_EQ(prepare_checkout(bootstrap("feature")).branch, "feature");
}

TEST_F(ManagedCheckout, HostileConfigurationRunsNothing) {
  HostileGit hostile(home_ / "hostile");
  origin_repo_.write(".gitattributes", HostileGit::kAttributes);
  origin_repo_.write("data.txt", "payload\n");
  origin_repo_.commit_all("filtered");
  origin_repo_.git({"push", "-q", "origin", "main"});
  vesk::testing::write_file(home_ / ".gitconfig", hostile.config());
  ScopedEnv ssh("GIT_SSH_COMMAND", hostile.script("git-ssh-command").native());
  ScopedEnv proxy("GIT_PROXY_COMMAND", hostile.script("git-proxy-command").native());

  const auto cloned = prepare_checkout(PrepareRequest{origin_});
  const auto booted = prepare_checkout(bootstrap("feature"));
  EXPECT_EQ(vesk::testing::read_file(std::filesystem::path(cloned.path) / "data.txt"), "payload\n");
  EXPECT_EQ(booted.head, origin_repo_.head());
  EXPECT_EQ(hostile.ran(), std::vector<std::string>{});
}

TEST_F(ManagedCheckout, AnExtRewriteInTheHomeConfigurationIsNotFollowed) {
  HostileGit hostile(home_ / "hostile");
  vesk::testing::write_file(home_ / ".gitconfig", hostile.config("ssh://"));
  EXPECT_EQ(failure(PrepareRequest{origin_}), texts::kOriginUnreadable);
  EXPECT_EQ(failure(bootstrap("feature")), texts::kOriginUnreadable);
  EXPECT_EQ(hostile.ran(), std::vector<std::string>{});
}

TEST_F(ManagedCheckout, ASha256OriginGetsASha256Repository) {
  TempDir dir;
  const auto bare = dir / "sha.git";
  vesk::testing::git(
      dir.path(), {"init", "-q", "--bare", "-b", "main", "--object-format=sha256", bare.native()});
  const auto work = dir / "work";
  vesk::testing::git(dir.path(),
                     {"init", "-q", "-b", "main", "--object-format=sha256", work.native()});
  vesk::testing::write_file(work / "a.txt", "a\n");
  vesk::testing::git(work, {"add", "a.txt"});
  vesk::testing::git(work, {"-c", "core.hooksPath=/dev/null", "commit", "-q", "-m", "a"});
  vesk::testing::git(work, {"push", "-q", bare.native(), "main"});
  const std::string head = vesk::testing::git(work, {"rev-parse", "HEAD"});
  ASSERT_EQ(head.size(), 64u);

  origin_ = sshd_->url(bare);
  const auto cloned = prepare_checkout(PrepareRequest{origin_});
  EXPECT_EQ(cloned.head, head);
  EXPECT_EQ(vesk::testing::git(project() / "repo.git", {"config", "extensions.objectformat"}),
            "sha256");
  EXPECT_EQ(prepare_checkout(bootstrap("feature", "main", head)).head, head);
}

TEST_F(ManagedCheckout, OneRequestPerOriginAtATime) {
  // Two origins that share their last piece work in separate project folders.
  const std::string other = sshd_->url(origin_repo_.remote().native() + "/");
  EXPECT_NE(project_folder_name(other), project_folder_name(origin_));
  EXPECT_EQ(prepare_checkout(PrepareRequest{other}).head, origin_repo_.head());
  EXPECT_EQ(prepare_checkout(PrepareRequest{origin_}).head, origin_repo_.head());
}

}  // namespace
}  // namespace vesk::server::host
