// Inspecting checkouts and proving that a registered checkout still belongs, on real
// repositories.
#include "server/host/checkout_inspection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "server/host/checkout_error.hpp"
#include "server/host/checkout_membership.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::server::host {
namespace {

using vesk::testing::GitRepo;
using vesk::testing::TempDir;

std::string identity_of(const std::filesystem::path& dir) {
  struct stat st {};
  ::stat(dir.c_str(), &st);
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string refusal(std::string_view path) {
  return vesk::testing::failure_text<CheckoutError>([&] { inspect_checkout(path); });
}

TEST(CheckoutInspection, AnswersTheCanonicalCheckout) {
  GitRepo repo;
  const std::string root = repo.root().native();
  const std::string git_dir = (repo.root() / ".git").native();
  std::filesystem::create_directory(repo.root() / "src");
  std::filesystem::create_directory_symlink(repo.root(), repo.temp() / "link");
  const auto expected = rpc::RemoteCheckout{root, git_dir, identity_of(git_dir), "main", repo.head()};
  for (const std::string& sent : {root, root + "/", root + "/src/..", (repo.temp() / "link").native()}) {
    SCOPED_TRACE(sent);
    EXPECT_EQ(inspect_checkout(sent), expected);
  }
  repo.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(inspect_checkout(root).branch, std::nullopt);
  EXPECT_EQ(inspect_checkout(root).head, repo.head());
}

TEST(CheckoutInspection, LinkedWorktreesShareTheCommonDirectory) {
  GitRepo repo;
  const auto linked = repo.temp() / "linked";
  repo.git({"worktree", "add", "-q", "-b", "side", linked.native()});
  const auto main = inspect_checkout(repo.root().native());
  const auto side = inspect_checkout(linked.native());
  EXPECT_EQ(side.git_common_dir, (repo.root() / ".git").native());
  EXPECT_EQ(side.git_identity, main.git_identity);
  EXPECT_EQ(side.branch, "side");
}

TEST(CheckoutInspection, UnbornBranchAndRecreatedRepository) {
  GitRepo repo(GitRepo::Options{.remote = false, .initial_commit = false});
  const auto first = inspect_checkout(repo.root().native());
  EXPECT_EQ(first.branch, "main");
  EXPECT_EQ(first.head, "");
  // The original folder stays alive elsewhere so that the new one cannot reuse its inode.
  std::filesystem::rename(repo.root() / ".git", repo.temp() / "old.git");
  vesk::testing::git(repo.root(), {"init", "-q", "-b", "main"});
  const auto second = inspect_checkout(repo.root().native());
  EXPECT_EQ(second.git_common_dir, first.git_common_dir);
  EXPECT_NE(second.git_identity, first.git_identity);
}

TEST(CheckoutInspection, Refusals) {
  GitRepo repo;
  TempDir outside;
  std::filesystem::create_directory(repo.root() / "src");
  vesk::testing::git(outside.path(), {"init", "-q", "--bare", "bare.git"});
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"", std::string(texts::kAbsolutePath)},
      {"relative/path", std::string(texts::kAbsolutePath)},
      {"//srv", std::string(texts::kAbsolutePath)},
      {"/" + std::string(4096, 'a'), std::string(texts::kAbsolutePath)},
      {std::string("/srv\0x", 6), std::string(texts::kAbsolutePath)},
      {(repo.root() / "src").native(), std::string(texts::kNotRoot)},
      {(outside.path() / "missing").native(), "remote checkout I/O: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 60));
    EXPECT_EQ(refusal(c.path), c.text);
  }
  EXPECT_TRUE(refusal(outside.path().native()).starts_with("git -c core.fsmonitor=false rev-parse --show-toplevel failed: fatal: not a git repository"))
      << refusal(outside.path().native());
  EXPECT_TRUE(refusal((outside.path() / "bare.git").native()).starts_with("git "));
  // "/" passes the path rule and fails further on.
  EXPECT_NE(refusal("/"), std::string(texts::kAbsolutePath));
}

TEST(CheckoutInspection, NonUtf8PathsAreRefusedAsText) {
  GitRepo repo;
  const auto odd = repo.temp() / "caf\xe9";
  std::filesystem::create_directory(odd);
  vesk::testing::git(odd, {"init", "-q", "-b", "main"});
  EXPECT_EQ(refusal(odd.native()), texts::kNotUtf8);
  // A UTF-8 worktree whose git directory is not: the common directory cannot leave as text.
  const auto plain = repo.temp() / "plain";
  vesk::testing::git(repo.temp().path(), {"init", "-q", "-b", "main", "--separate-git-dir",
                                          (repo.temp() / "odd\xff.git").native(), plain.native()});
  EXPECT_EQ(refusal(plain.native()), texts::kNotUtf8);
}

TEST(CheckoutMembership, TheRegisteredCheckoutMustStillBeTheSame) {
  GitRepo repo;
  const auto registered = inspect_checkout(repo.root().native());
  EXPECT_EQ(checkout_belongs(registered), repo.root());
  EXPECT_EQ(HostCheckouts().belongs(registered), repo.root());

  auto with = [&](auto change) {
    rpc::RemoteCheckout checkout = registered;
    change(checkout);
    return vesk::testing::failure_text<CheckoutError>([&] { checkout_belongs(checkout); });
  };
  const std::string not_registered(texts::kNotRegistered);
  EXPECT_EQ(with([](auto& c) { c.git_identity = "1:2"; }), not_registered);
  EXPECT_EQ(with([&](auto& c) { c.git_common_dir = (repo.temp() / "remote.git").native(); }),
            not_registered);
  EXPECT_EQ(with([](auto& c) { c.git_common_dir = "relative"; }), texts::kAbsolutePath);
  EXPECT_EQ(with([](auto& c) { c.path = "relative"; }), texts::kAbsolutePath);
  // A trailing "/" is the same path; the common directory is compared by components too.
  EXPECT_EQ(with([](auto& c) { c.path += "/"; c.git_common_dir += "/."; }), "(no failure)");

  // Moved away with a link left at the old path.
  std::filesystem::rename(repo.root(), repo.temp() / "moved");
  std::filesystem::create_directory_symlink(repo.temp() / "moved", repo.root());
  EXPECT_EQ(with([](auto&) {}), not_registered);
}

TEST(CheckoutMembership, ARecreatedRepositoryNoLongerBelongs) {
  GitRepo repo;
  const auto registered = inspect_checkout(repo.root().native());
  std::filesystem::rename(repo.root() / ".git", repo.temp() / "old.git");
  vesk::testing::git(repo.root(), {"init", "-q", "-b", "main"});
  EXPECT_EQ(vesk::testing::failure_text<CheckoutError>([&] { checkout_belongs(registered); }),
            texts::kNotRegistered);
}

}  // namespace
}  // namespace vesk::server::host
