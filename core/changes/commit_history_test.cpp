#include "core/changes/commit_history.hpp"

#include <gtest/gtest.h>

#include "core/changes/change_error.hpp"
#include "core/git/run_git.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::changes {
namespace {

using testing::GitRepo;

TEST(CommitHistory, HashRule) {
  for (const char* good : {"abcdef1", "ABCDEF1", "0123456789abcdef0123456789abcdef01234567"}) {
    EXPECT_TRUE(is_commit_hash(good)) << good;
  }
  for (const char* bad :
       {"abcdef", "abcdefg", "0123456789abcdef0123456789abcdef012345678", "abc def", ""}) {
    EXPECT_FALSE(is_commit_hash(bad)) << bad;
  }
}

TEST(CommitHistory, LogLines) {
  auto entry = parse_commit_line(
      "h\x1fs\x1f"
      "Ann\x1f"
      "1700000000\x1fsubject \x1f with separator");
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry,
            (CommitEntry{"h", "s", "subject \x1f with separator", "Ann", {1700000000}, true}));
  EXPECT_EQ(parse_commit_line("h\x1fs\x1f"
                              "a\x1fnot a time\x1f")
                ->timestamp.secs,
            0u);
  EXPECT_EQ(parse_commit_line("h\x1fs\x1f"
                              "a\x1f"
                              "1\x1f")
                ->subject,
            "");
  EXPECT_FALSE(
      parse_commit_line("h\x1fs\x1f"
                        "a\x1f"
                        "1"));
}

TEST(CommitHistory, PushedStateFollowsTheUpstream) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("pushed");
  repo.git({"push", "-q"});
  repo.write("b.txt", "b\n");
  repo.commit_all("local one");
  repo.write("c.txt", "c\n");
  repo.commit_all("local two");

  auto commits = list_commits_body(repo.root(), 10);
  ASSERT_EQ(commits.size(), 4u);
  EXPECT_EQ(commits[0].subject, "local two");
  EXPECT_EQ(commits[0].hash, repo.head());
  EXPECT_EQ(commits[0].author, "Test Author");
  EXPECT_GT(commits[0].timestamp.secs, 0u);
  EXPECT_EQ(commits[0].short_hash, repo.git({"rev-parse", "--short", "HEAD"}));
  std::vector<bool> pushed;
  for (const auto& c : commits) pushed.push_back(c.pushed);
  EXPECT_EQ(pushed, (std::vector<bool>{false, false, true, true}));

  EXPECT_EQ(list_commits_body(repo.root(), 0).size(), 1u);
  // A branch without an upstream (a new worktree's): the commits on a remote branch are pushed.
  repo.git({"branch", "--unset-upstream"});
  pushed.clear();
  for (const auto& c : list_commits_body(repo.root(), 10)) pushed.push_back(c.pushed);
  EXPECT_EQ(pushed, (std::vector<bool>{false, false, true, true}));
  repo.git({"checkout", "-q", "--detach"});
  EXPECT_TRUE(list_commits_body(repo.root(), 10).back().pushed);

  GitRepo empty({.remote = false, .initial_commit = false});
  EXPECT_TRUE(list_commits_body(empty.root(), 10).empty());
  testing::TempDir plain;
  EXPECT_THROW(list_commits_body(plain.path(), 10), ChangeError);
}

TEST(CommitHistory, LimitIsAtMostTwoHundred) {
  GitRepo repo({.remote = false});
  std::string stream;
  for (int i = 0; i < 210; ++i) {
    std::string message = "bulk " + std::to_string(i);
    stream += "commit refs/heads/main\ncommitter T <t@example.com> " +
              std::to_string(1700000000 + i) + " +0000\n";
    stream += "data " + std::to_string(message.size()) + "\n" + message + "\n";
    if (i == 0) stream += "from " + repo.head() + "\n";
    stream += "\n";
  }
  git::GitCommand import(repo.root());
  import.add({"fast-import", "--quiet"}).input = stream;
  git::run_git(import);
  repo.git({"reset", "-q", "--hard", "main"});
  EXPECT_EQ(list_commits_body(repo.root(), 1000).size(), 200u);
}

TEST(CommitHistory, FilesOfACommit) {
  GitRepo repo;
  repo.write("old.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  repo.write("script.sh", "echo\n");
  const std::string root_commit = repo.git({"rev-list", "--max-parents=0", "HEAD"});
  repo.commit_all("base");
  repo.git({"mv", "old.txt", "new.txt"});
  repo.write("new.txt", "1\n2\n3\n4\n5\n6\n7\neight\n");
  repo.write("image.bin", std::string("\0\1\2\3", 4));
  std::filesystem::permissions(repo.root() / "script.sh", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  repo.commit_all("rename, binary and mode");

  auto files = list_commit_files_body(repo.root(), repo.head());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], (CommitFile{"image.bin", std::nullopt, ChangeKind::Added, std::nullopt}));
  EXPECT_EQ(files[1], (CommitFile{"new.txt", "old.txt", ChangeKind::Renamed, LineCounts{1, 1}}));
  EXPECT_EQ(files[2],
            (CommitFile{"script.sh", std::nullopt, ChangeKind::Modified, LineCounts{0, 0}}));

  auto root_files = list_commit_files_body(repo.root(), root_commit.substr(0, 7));
  ASSERT_EQ(root_files.size(), 1u);
  EXPECT_EQ(root_files[0],
            (CommitFile{"README.md", std::nullopt, ChangeKind::Added, LineCounts{1, 0}}));

  ChangeError refused =
      testing::thrown<ChangeError>([&] { list_commit_files_body(repo.root(), "--output=x"); });
  EXPECT_EQ(refused.kind(), ChangeError::Kind::Refused);
  EXPECT_EQ(refused.message(), "that is not a commit hash");
  EXPECT_THROW(list_commit_files_body(repo.root(), "0000000"), ChangeError);
}

}  // namespace
}  // namespace vesk::core::changes
