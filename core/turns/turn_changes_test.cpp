#include "core/turns/turn_changes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/git/run_git.hpp"
#include "testing/git_repo.hpp"

namespace vesk::core::turns {
namespace {

namespace stdfs = std::filesystem;
using K = TurnChangeKind;

// A repository without a remote holding a.txt, b.txt and c.txt, committed.
class Repo : public testing::GitRepo {
 public:
  Repo() : GitRepo(Options{.remote = false}) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) write(name, std::string(name) + "\n");
    commit_all("files");
  }
};

struct Scenario {
  const char* name;
  std::function<void(const testing::GitRepo&)> before;  // the state when the turn begins
  std::function<void(const testing::GitRepo&)> during;  // what the turn does
  std::vector<TurnFile> expected;
};

TEST(TurnChangesTest, ClassifiesWhatTheTurnDid) {
  auto nothing = [](const testing::GitRepo&) {};
  const std::vector<Scenario> scenarios{
      {"dirty before, untouched", [](auto& r) { r.write("a.txt", "mine\n"); }, nothing, {}},
      {"dirty before, edited again", [](auto& r) { r.write("a.txt", "mine\n"); },
       [](auto& r) { r.write("a.txt", "theirs\n"); }, {{"a.txt", std::nullopt, K::Modified}}},
      {"dirty before, clean after", [](auto& r) { r.write("a.txt", "mine\n"); },
       [](auto& r) { r.git({"checkout", "--", "a.txt"}); }, {{"a.txt", std::nullopt, K::Reverted}}},
      {"dirty before, committed", [](auto& r) { r.write("a.txt", "mine\n"); },
       [](auto& r) { r.commit_all("commit a"); }, {{"a.txt", std::nullopt, K::Committed}}},
      {"edited and committed", nothing,
       [](auto& r) {
         r.write("b.txt", "new\n");
         r.commit_all("commit b");
       },
       {{"b.txt", std::nullopt, K::Committed}}},
      {"new untracked file", nothing, [](auto& r) { r.write("new.txt", "n\n"); },
       {{"new.txt", std::nullopt, K::Added}}},
      {"new staged file", nothing,
       [](auto& r) {
         r.write("new.txt", "n\n");
         r.git({"add", "new.txt"});
       },
       {{"new.txt", std::nullopt, K::Added}}},
      {"staged during the turn", nothing,
       [](auto& r) {
         r.write("c.txt", "changed\n");
         r.git({"add", "c.txt"});
       },
       {{"c.txt", std::nullopt, K::Staged}}},
      {"moved from the worktree column to the index", [](auto& r) { r.write("c.txt", "changed\n"); },
       [](auto& r) { r.git({"add", "c.txt"}); }, {{"c.txt", std::nullopt, K::Staged}}},
      {"deleted, unstaged", nothing, [](auto& r) { stdfs::remove(r.root() / "a.txt"); },
       {{"a.txt", std::nullopt, K::Deleted}}},
      {"deleted, staged", nothing, [](auto& r) { r.git({"rm", "-q", "a.txt"}); },
       {{"a.txt", std::nullopt, K::Deleted}}},
      {"clean before, deletion committed", nothing,
       [](auto& r) {
         r.git({"rm", "-q", "a.txt"});
         r.git({"commit", "-qm", "rm"});
       },
       {{"a.txt", std::nullopt, K::Committed}}},
      {"dirty before, deletion committed", [](auto& r) { r.write("a.txt", "mine\n"); },
       [](auto& r) {
         r.git({"rm", "-qf", "a.txt"});
         r.git({"commit", "-qm", "rm"});
       },
       {{"a.txt", std::nullopt, K::Deleted}}},
      {"renamed and staged", nothing, [](auto& r) { r.git({"mv", "b.txt", "moved.txt"}); },
       {{"moved.txt", "b.txt", K::Staged}}},
      {"commits reset away", nothing,
       [](auto& r) {
         r.write("c.txt", "gone\n");
         r.commit_all("temporary");
         r.git({"reset", "-q", "--hard", "HEAD~1"});
       },
       {}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Repo repo;
    s.before(repo);
    const TurnSnapshot start = snapshot_turn_start(repo.root(), std::nullopt);
    s.during(repo);
    const TurnChanges changes = collect_turn_changes(repo.root(), start, TurnWindow{10, 20, true});
    EXPECT_EQ(changes.started_at, 10);
    EXPECT_EQ(changes.ended_at, 20);
    EXPECT_TRUE(changes.shared);
    EXPECT_FALSE(changes.truncated);
    EXPECT_EQ(changes.files, s.expected);
  }
}

TEST(TurnChangesTest, DigestsSmallFilesByContentAndLinksByTarget) {
  Repo repo;
  repo.write("exact.bin", std::string(kDigestSizeLimit, 'x'));
  repo.write("large.bin", std::string(kDigestSizeLimit + 1, 'x'));
  stdfs::create_symlink("a.txt", repo.root() / "link");
  ASSERT_EQ(::mkfifo((repo.root() / "pipe").c_str(), 0600), 0);
  repo.git({"add", "link"});
  stdfs::remove(repo.root() / "c.txt");
  ASSERT_EQ(::mkfifo((repo.root() / "c.txt").c_str(), 0600), 0);  // a tracked file became a FIFO

  const TurnSnapshot start = snapshot_turn_start(repo.root(), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<ContentDigest>(start.states.at("exact.bin").digest));
  EXPECT_TRUE(std::holds_alternative<MetadataDigest>(start.states.at("large.bin").digest));
  EXPECT_EQ(start.states.at("link").digest, Digest(LinkDigest{"a.txt"}));
  EXPECT_EQ(std::get<1>(std::get<MetadataDigest>(start.states.at("large.bin").digest)) > 0, true);
  EXPECT_TRUE(start.head.has_value());

  stdfs::remove(repo.root() / "link");
  stdfs::create_symlink("b.txt", repo.root() / "link");
  const TurnChanges changes = collect_turn_changes(repo.root(), start, TurnWindow{});
  EXPECT_EQ(changes.files, (std::vector<TurnFile>{{"link", std::nullopt, K::Added}}));
}

TEST(TurnChangesTest, SnapshotsRecordFiveHundredPathsAndKeepTheEarliersPaths) {
  Repo repo;
  for (int i = 0; i < 600; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "dirty/%03d.txt", i);
    repo.write(name, "x");
  }
  const TurnSnapshot start = snapshot_turn_start(repo.root(), std::nullopt);
  EXPECT_EQ(start.states.size(), kSnapshotPathLimit);
  EXPECT_TRUE(start.truncated);
  EXPECT_TRUE(start.states.contains("dirty/499.txt"));
  EXPECT_FALSE(start.states.contains("dirty/500.txt"));

  repo.write("a.txt", "edited\n");  // sorts before "dirty/": takes one of the 500 places
  const TurnSnapshot end = snapshot_turn_start(repo.root(), start);
  EXPECT_EQ(end.states.size(), kSnapshotPathLimit + 1);  // "dirty/499.txt" is kept past the limit
  EXPECT_TRUE(end.states.contains("a.txt"));
  EXPECT_TRUE(end.states.contains("dirty/499.txt"));

  const TurnChanges changes = collect_turn_changes(repo.root(), start, TurnWindow{});
  EXPECT_TRUE(changes.truncated);
  EXPECT_EQ(changes.files, (std::vector<TurnFile>{{"a.txt", std::nullopt, K::Modified}}));
}

TEST(TurnChangesTest, CommitsFromAnEmptyRepository) {
  testing::GitRepo repo(testing::GitRepo::Options{.remote = false, .initial_commit = false});
  const TurnSnapshot start = snapshot_turn_start(repo.root(), std::nullopt);
  EXPECT_EQ(start.head, std::nullopt);
  repo.write("one.txt", "1");
  repo.commit_all("first");
  repo.write("two/three.txt", "3");
  repo.commit_all("second");
  EXPECT_EQ(collect_turn_changes(repo.root(), start, TurnWindow{}).files,
            (std::vector<TurnFile>{{"one.txt", std::nullopt, K::Committed},
                                   {"two/three.txt", std::nullopt, K::Committed}}));
}

TEST(TurnChangesTest, HeadsThatReadAsOptionsNeverReachGit) {
  Repo repo;
  try {
    list_turn_commits(repo.root(), std::string("--output=/tmp/x"), repo.head());
    FAIL();
  } catch (const git::GitError& e) {
    EXPECT_EQ(e.kind(), git::GitErrorKind::BadName);
  }
  EXPECT_TRUE(list_turn_commits(repo.root(), repo.head(), repo.head()).paths.empty());
  EXPECT_TRUE(list_turn_commits(repo.root(), repo.head(), std::nullopt).paths.empty());
}

}  // namespace
}  // namespace vesk::core::turns
