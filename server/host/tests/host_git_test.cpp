// The five git forms, the filter overrides, probe_git and the checkout guards, on real
// repositories.
#include "server/host/host_git.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/host/checkout_error.hpp"
#include "server/host/checkout_guards.hpp"
#include "testing/git_repo.hpp"
#include "testing/hostile_git.hpp"
#include "testing/thrown.hpp"

namespace vesk::server::host {
namespace {

using core::git::GitCommand;
using vesk::testing::GitRepo;
using vesk::testing::ScopedEnv;
using vesk::testing::TempDir;

std::vector<std::string> leading(const GitCommand& command) {
  return command.args;
}

bool drops(const GitCommand& command, const std::string& name) {
  return std::find(command.unset_env.begin(), command.unset_env.end(), name) !=
         command.unset_env.end();
}

TEST(HostGitForms, LeadingArgumentsLimitsAndDroppedVariables) {
  GitRepo repo;
  std::vector<std::string> network;
  for (const auto& setting : kNetworkSettings) {
    network.push_back("-c");
    network.push_back(setting);
  }
  ASSERT_EQ(kNetworkSettings.back().size(), 216u);
  struct Case {
    const char* name;
    GitCommand command;
    std::vector<std::string> args;
    std::optional<std::chrono::milliseconds> limit;
    bool drops_ssh;
  };
  const Case cases[] = {
      {"plain", plain_git_command(repo.root()), {}, std::nullopt, false},
      {"local",
       local_git_command(repo.root()),
       {"-c", "core.fsmonitor=false"},
       std::chrono::seconds(12),
       false},
      {"network", hardened_git_command(repo.root()), network, std::chrono::seconds(65), true},
      {"worktree",
       worktree_git_command(repo.root()),
       {"-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false"},
       std::chrono::seconds(35),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leading(c.command), c.args);
    EXPECT_EQ(c.command.time_limit, c.limit);
    for (const auto& name : kSteeringVariables) EXPECT_TRUE(drops(c.command, name)) << name;
    for (const auto& name : kSshVariables) EXPECT_EQ(drops(c.command, name), c.drops_ssh) << name;
  }
  EXPECT_EQ(kSteeringVariables.size(), 12u);
}

TEST(HostGitForms, TheLandFormPicksTheOverridesOfTheWorktreeItRunsIn) {
  const MergeGit git("/srv/worker", {"-c", "filter.w.smudge="}, {"-c", "filter.r.smudge="});
  const std::vector<std::string> tail = {"-c", "protocol.allow=never", "-c",
                                         "merge.autoStash=false", "status"};
  auto expected = [&](std::string override_arg) {
    std::vector<std::string> args = {"-c", std::move(override_arg)};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  EXPECT_EQ(git.command("/srv/worker/", {"status"}).args, expected("filter.w.smudge="));
  EXPECT_EQ(git.command("/srv/./worker", {"status"}).args, expected("filter.w.smudge="));
  EXPECT_EQ(git.command("/srv/team", {"status"}).args, expected("filter.r.smudge="));
  EXPECT_EQ(git.command("/srv/team", {"status"}).time_limit, std::chrono::seconds(35));
}

TEST(HostGitForms, LoginEnvironmentDoesNotSteerGit) {
  GitRepo repo;
  const std::string head = repo.head();
  ScopedEnv count("GIT_CONFIG_COUNT", "1");
  ScopedEnv key("GIT_CONFIG_KEY_0", "vesk.injected");
  ScopedEnv value("GIT_CONFIG_VALUE_0", "yes");
  ScopedEnv dir("GIT_DIR", "/nonexistent");
  EXPECT_EQ(probe_git(repo.root(), {"config", "--get", "vesk.injected"}), std::nullopt);
  EXPECT_EQ(probe_git(repo.root(), {"rev-parse", "HEAD"}), head);
}

TEST(HostGitForms, TheNetworkFormRefusesTransportsTheHomeConfigurationAllows) {
  GitRepo repo;
  TempDir home;
  const auto marker = home / "ext-ran";
  const auto helper = home / "credentials";
  vesk::testing::write_file(home / ".gitconfig",
                            "[protocol \"ext\"]\n\tallow = always\n[protocol \"file\"]\n\tallow = "
                            "always\n[credential]\n\thelper = store --file=" +
                                helper.native() + "\n");
  ScopedEnv home_env("HOME", home.path().native());
  ScopedEnv xdg("XDG_CONFIG_HOME", (home / "xdg").native());
  const std::string url = "ext::sh -c touch% " + marker.native();
  // The home configuration does arm the transport: the plain form runs it.
  EXPECT_THROW(run_checkout_git(plain_git_command(repo.root()).add({"ls-remote", url})),
               CheckoutError);
  ASSERT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);

  for (const std::string& remote :
       {url, repo.remote().native(), "file://" + repo.remote().native()}) {
    EXPECT_THROW(run_checkout_git(hardened_git_command(repo.root()).add({"ls-remote", remote})),
                 CheckoutError)
        << remote;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The user's credential helpers stay.
  EXPECT_EQ(
      run_checkout_git(hardened_git_command(repo.root()).add({"config", "credential.helper"})),
      "store --file=" + helper.native());
}

TEST(HostGitForms, FilterOverridesListEveryFilterKeyInGitsOrder) {
  GitRepo repo;
  EXPECT_EQ(
      git_filter_overrides(repo.root()),
      (std::vector<std::string>{"-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false"}));
  repo.git({"config", "filter.x.smudge", "run-smudge"});
  repo.git({"config", "filter.x.process", "run-process"});
  repo.git({"config", "filter.x.required", "true"});
  repo.git({"config", "filter.x.unrelated", "kept"});
  EXPECT_EQ(git_filter_overrides(repo.root()),
            (std::vector<std::string>{"-c", "core.hooksPath=/dev/null", "-c",
                                      "core.fsmonitor=false", "-c", "filter.x.smudge=", "-c",
                                      "filter.x.process=", "-c", "filter.x.required=false"}));
  const GitCommand worktree = worktree_git_command(repo.root());
  EXPECT_EQ(worktree.args.size(), 10u);
}

TEST(HostGitForms, ProbeAnswersStaysSilentOrFails) {
  GitRepo repo;
  TempDir outside;
  EXPECT_EQ(probe_git(repo.root(), {"symbolic-ref", "--quiet", "--short", "HEAD"}), "main");
  repo.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(probe_git(repo.root(), {"symbolic-ref", "--quiet", "--short", "HEAD"}), std::nullopt);
  const auto error = vesk::testing::thrown<CheckoutError>([&] {
    probe_git(outside.path(), {"rev-parse", "--verify", "--quiet", "HEAD"});
  });
  EXPECT_EQ(error.kind(), CheckoutError::Kind::Git);
  EXPECT_TRUE(error.message().starts_with("git -c core.fsmonitor=false rev-parse"))
      << error.message();
}

TEST(CheckoutGuards, UnfinishedOperationsAreRefusedWhereGitKeepsThem) {
  GitRepo repo;
  const auto linked = repo.temp() / "linked";
  repo.git({"worktree", "add", "-q", "-b", "side", linked.native()});
  const auto linked_git_dir = repo.root() / ".git" / "worktrees" / "linked";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::filesystem::path worktree;
    bool refused;
  };
  const Case cases[] = {
      {"clean main", [] {}, repo.root(), false},
      {"clean linked", [] {}, linked, false},
      {"dangling MERGE_HEAD link",
       [&] { std::filesystem::create_symlink("/nonexistent", repo.root() / ".git/MERGE_HEAD"); },
       repo.root(), true},
      {"empty rebase-merge in linked",
       [&] {
         std::filesystem::remove(repo.root() / ".git/MERGE_HEAD");
         std::filesystem::create_directory(linked_git_dir / "rebase-merge");
       },
       linked, true},
      {"main unaffected by linked", [] {}, repo.root(), false},
      {"REVERT_HEAD file",
       [&] { vesk::testing::write_file(repo.root() / ".git/REVERT_HEAD", "x\n"); }, repo.root(),
       true},
      // A worktree added as "caf\xe9" and moved keeps its git directory's name, not UTF-8.
      {"MERGE_HEAD in a git directory whose name is not UTF-8",
       [&] {
         repo.git({"worktree", "add", "-q", "-b", "odd", (repo.temp() / "caf\xe9").native()});
         repo.git({"worktree", "move", (repo.temp() / "caf\xe9").native(),
                   (repo.temp() / "moved").native()});
         vesk::testing::write_file(repo.root() / ".git/worktrees/caf\xe9/MERGE_HEAD", "x\n");
       },
       repo.temp() / "moved", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    if (c.refused) {
      const auto error =
          vesk::testing::thrown<rpc::RpcFailureError>([&] { check_no_git_operation(c.worktree); });
      EXPECT_EQ(error.failure(), (rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused,
                                                  std::string(texts::kUnfinishedOperation)}));
    } else {
      EXPECT_NO_THROW(check_no_git_operation(c.worktree));
    }
  }
  TempDir outside;
  const auto error =
      vesk::testing::thrown<rpc::RpcFailureError>([&] { check_no_git_operation(outside.path()); });
  EXPECT_EQ(error.failure().kind, rpc::RpcFailureKind::Git);
}

TEST(CheckoutGuards, BranchNames) {
  GitRepo repo;
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {"feature/one", true}, {"main2", true},
      {"HEAD", false},       {"-x", false},
      {"", false},           {std::string(257, 'a'), false},
      {"a..b", false},       {std::string(256, 'a'), true},
      {"bad name", false},   {std::string("main\0x", 6), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ok) {
      EXPECT_NO_THROW(check_branch_name(repo.root(), c.name));
    } else {
      EXPECT_EQ(vesk::testing::thrown<CheckoutError>([&] {
                  check_branch_name(repo.root(), c.name);
                }).message(),
                texts::kBadBranch);
    }
  }
}

TEST(CheckoutGuards, ManagedDirectoriesMustBePrivate) {
  TempDir dir;
  const auto parent = dir.path();
  std::filesystem::create_directory(parent / "private-target");
  ::chmod((parent / "private-target").c_str(), 0700);
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> arrange;
    bool ok;
  } cases[] = {
      {"new", [](const auto&) {}, true},
      {"existing 0755",
       [](const auto& p) {
         std::filesystem::create_directory(p);
         ::chmod(p.c_str(), 0755);
       },
       true},
      {"existing 0775",
       [](const auto& p) {
         std::filesystem::create_directory(p);
         ::chmod(p.c_str(), 0775);
       },
       false},
      {"existing 0757",
       [](const auto& p) {
         std::filesystem::create_directory(p);
         ::chmod(p.c_str(), 0757);
       },
       false},
      {"link to a private folder",
       [&](const auto& p) {
         std::filesystem::create_directory_symlink(parent / "private-target", p);
       },
       false},
      {"a file", [](const auto& p) { vesk::testing::write_file(p, "x"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(parent / c.name);
    if (c.ok) {
      EXPECT_EQ(check_managed_dir_private(parent, c.name), parent / c.name);
      struct stat st {};
      ASSERT_EQ(::lstat((parent / c.name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    } else {
      EXPECT_EQ(vesk::testing::thrown<CheckoutError>([&] {
                  check_managed_dir_private(parent, c.name);
                }).message(),
                texts::kNotPrivate);
    }
  }
  // A new folder gets 0700 under the usual umask; an existing one keeps its mode.
  struct stat st {};
  ::lstat((parent / "new").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::lstat((parent / "existing 0755").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  EXPECT_EQ(vesk::testing::thrown<CheckoutError>([&] {
              check_managed_dir_private(parent / "missing", "x");
            }).kind(),
            CheckoutError::Kind::Io);
  if (::geteuid() == 0) {
    std::filesystem::create_directory(parent / "foreign");
    ASSERT_EQ(::chown((parent / "foreign").c_str(), 65534, 65534), 0);
    EXPECT_EQ(vesk::testing::thrown<CheckoutError>([&] {
                check_managed_dir_private(parent, "foreign");
              }).message(),
              texts::kNotPrivate);
  }
}

TEST(CheckoutFailures, HostErrorsBecomeTheFailureTheDesktopSees) {
  const auto io = CheckoutError::io(ENOENT);
  EXPECT_EQ(io.message(), "remote checkout I/O: No such file or directory");
  EXPECT_EQ(CheckoutError::record("bad").message(), "remote checkout record: bad");
  EXPECT_EQ(host_failure_of(io),
            (rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, io.message()}));
  const rpc::RpcFailure git{rpc::RpcFailureKind::Git, "git x failed: y"};
  EXPECT_EQ(host_failure_of(rpc::RpcFailureError(git)), git);
  EXPECT_EQ(host_failure_of(std::runtime_error("other")), std::nullopt);
}

}  // namespace
}  // namespace vesk::server::host
