// The admitted check of a triggered turn over a real git repository: the refusals before a run,
// in their order, then runs under bwrap at the exact commit in a scratch worktree that is gone
// afterwards.
#include "desktop/bots/triggers/check.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/orchestration/task_command.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

using vesk::testing::failure_text;
using worktrees::WorktreeInfo;

// The projects as the workspace lists them; a project of its own lists a failure text.
class ListedProjects final : public worktrees::RegisteredRepos {
 public:
  std::map<std::string, worktrees::ListOrFailure<WorktreeInfo>> projects;

  std::vector<worktrees::ProjectEntry> list_projects() override {
    std::vector<worktrees::ProjectEntry> out;
    for (const auto& [id, listed] : projects) out.push_back({id, id});
    return out;
  }
  std::vector<worktrees::WorktreePathEntry> local_worktree_paths(const std::string&) override {
    return {};
  }
  worktrees::ListOrFailure<WorktreeInfo> project_worktrees(const std::string& id) override {
    return projects.at(id);
  }
  worktrees::ListOrFailure<worktrees::WorktreePathEntry> project_worktree_paths(
      const std::string&) override {
    return std::vector<worktrees::WorktreePathEntry>{};
  }
};

WorktreeInfo checkout(std::string path, bool is_main, std::optional<std::string> ssh_host = {}) {
  WorktreeInfo info;
  info.path = std::move(path);
  info.is_main = is_main;
  if (ssh_host) info.destination = worktrees::WorktreeDestination{*ssh_host, "Box", "/srv/app"};
  return info;
}

class TriggerCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("answer.txt", "old\n");
    old_ = repo_.commit_all("old answer");
    repo_.write("answer.txt", "new\n");
    repo_.commit_all("new answer");
    const std::string main = repo_.root().string();
    repos_.projects = {
        {"app", std::vector<WorktreeInfo>{checkout(main, true), checkout("/elsewhere", false)}},
        {"two", std::vector<WorktreeInfo>{checkout("/a", false), checkout("/a", false)}},
        {"ssh", std::vector<WorktreeInfo>{checkout("/srv/app", true, "local")}},
        {"none", std::vector<WorktreeInfo>{}},
        {"broken", std::string("The project's worktrees could not be listed.")}};
  }

  std::string refusal(const CheckProfile& profile, std::string_view sha) {
    return failure_text<TriggerRefusal>([&] { prepare_trigger_check(repos_, profile, sha); });
  }

  vesk::testing::GitRepo repo_;
  std::string old_;
  ListedProjects repos_;
};

TEST_F(TriggerCheckTest, RefusesInOrderBeforeAnythingRuns) {
  const std::string sha(40, 'a');
  const std::string argv_text =
      "Supply an executable and up to 39 literal arguments without control characters.";
  struct Case {
    std::string name;
    CheckProfile profile;
    std::string sha;
    std::string_view failure;
  };
  const std::string main = repo_.root().string();
  const CheckProfile app{"app", main, {"true"}};
  const Case cases[] = {
      {"upper-case digit", app, std::string(39, 'a') + "A", kCheckShaRequired},
      {"39 digits", app, std::string(39, 'a'), kCheckShaRequired},
      {"41 digits", app, std::string(41, 'a'), kCheckShaRequired},
      {"empty argv before the project", {"gone", main, {}}, sha, argv_text},
      {"option as executable", {"gone", main, {"--version"}}, sha, argv_text},
      {"project gone", {"gone", main, {"true"}}, sha, kCheckProjectMissing},
      {"listing fails",
       {"broken", main, {"true"}},
       sha,
       "The project's worktrees could not be listed."},
      {"two checkouts of the path", {"two", "/a", {"true"}}, sha, kCheckoutNotResolved},
      {"unknown worktree", {"app", "/nowhere", {"true"}}, sha, kCheckoutNotResolved},
      {"ssh host named local", {"ssh", "/srv/app", {"true"}}, sha, kCheckNeedsLocalCheckout},
      {"no default checkout", {"none", std::nullopt, {"true"}}, sha, kCheckoutNotResolved},
      {"no main checkout", {"two", std::nullopt, {"true"}}, sha, kCheckoutNotResolved},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.profile, c.sha), c.failure) << c.name;
  // A 64-digit commit passes the first check.
  EXPECT_EQ(refusal({"gone", main, {"true"}}, std::string(64, 'f')), kCheckProjectMissing);
  // Past every other check, a computer that cannot isolate commands refuses the check; a
  // profile without a worktree gets the project's default checkout.
  for (const CheckProfile& profile : {app, CheckProfile{"app", std::nullopt, {"true"}}}) {
    if (const auto missing = orchestration::worktree_isolation_error()) {
      EXPECT_EQ(refusal(profile, sha), *missing);
    } else {
      EXPECT_EQ(prepare_trigger_check(repos_, profile, sha), main);
    }
  }
}

TEST(ResolveCheckout, PicksTheOneCheckoutOfThePathOrTheMainOneOnTheHost) {
  const std::vector<WorktreeInfo> checkouts{checkout("/app", true), checkout("/app-b", false),
                                            checkout("/srv/app", true, "box")};
  EXPECT_EQ(resolve_checkout(checkouts, std::nullopt, "local").path, "/app");
  EXPECT_EQ(resolve_checkout(checkouts, "/app-b", "local").path, "/app-b");
  EXPECT_EQ(resolve_checkout(checkouts, std::nullopt, "box").path, "/srv/app");
  std::vector<WorktreeInfo> gone = checkouts;
  gone[0].prunable = true;
  using Listing = std::pair<std::vector<WorktreeInfo>, std::optional<std::string>>;
  const Listing refused[] = {
      {{}, std::nullopt},
      {gone, std::nullopt},
      {{checkout("/a", true), checkout("/b", true)}, std::nullopt},
      {{checkout("/a", false), checkout("/a", false)}, "/a"},
      {checkouts, "/srv/app"},
  };
  for (const auto& [listed, path] : refused) {
    EXPECT_EQ(failure_text<TriggerRefusal>([&] { resolve_checkout(listed, path, "local"); }),
              kCheckoutNotResolved);
  }
}

TEST_F(TriggerCheckTest, RunsIsolatedAtTheExactCommitAndRemovesItsWorktree) {
  if (const auto unavailable = orchestration::worktree_isolation_error()) {
    GTEST_SKIP() << "bwrap cannot isolate commands here: " << *unavailable;
  }
  const CheckProfile named{"app", repo_.root().string(), {"cat", "answer.txt"}};
  EXPECT_EQ(run_trigger_check(repos_, named, old_),
            (TriggerCheckResult{old_, true, 0, "old\n", ""}));

  const CheckProfile failing{"app", repo_.root().string(), {"sh", "-c", "echo broken >&2; exit 3"}};
  const TriggerCheckResult failed = run_trigger_check(repos_, failing, old_);
  EXPECT_EQ(failed, (TriggerCheckResult{old_, false, 3, "", "broken\n"}));
  EXPECT_EQ(
      write_check_result(failed),
      R"({"sha":")" + old_ + R"(","passed":false,"exitCode":3,"stdout":"","stderr":"broken\n"})");

  EXPECT_EQ(
      failure_text<TriggerRefusal>([&] { run_trigger_check(repos_, named, std::string(40, 'e')); }),
      kCheckCommitMissing);
  // Only the checkout itself is left in git's worktree list.
  EXPECT_EQ(repo_.git({"worktree", "list", "--porcelain"}).find("trigger-check"),
            std::string::npos);
}

TEST(TriggerCheckResult, AnEndWithoutExitCodeIsNull) {
  EXPECT_EQ(write_check_result({std::string(40, 'a'), false, std::nullopt, "o", "e"}),
            R"({"sha":")" + std::string(40, 'a') +
                R"(","passed":false,"exitCode":null,"stdout":"o","stderr":"e"})");
}

}  // namespace
}  // namespace vesk::desktop::bots
