#include "core/changes/file_diff.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/changes/change_error.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::changes {
namespace {

using testing::GitRepo;
using testing::thrown;
using Text = std::optional<std::string>;

TEST(FileDiff, EachSourceReadsItsTwoSides) {
  GitRepo repo;
  repo.write("file.txt", "head\n");
  repo.write("gone.txt", "gone\n");
  repo.write("old-name.txt", "renamed\n");
  const std::string base = repo.commit_all("base");
  repo.git({"push", "-q"});
  repo.write("file.txt", "index\n");
  repo.git({"add", "file.txt"});
  repo.write("file.txt", "worktree");  // no final line end: kept exactly
  repo.write("new.txt", "new\n");
  std::filesystem::remove(repo.root() / "gone.txt");
  repo.git({"mv", "old-name.txt", "new-name.txt"});

  struct Case {
    std::string path;
    std::optional<std::string> old_path;
    DiffSource source;
    FileDiff expected;
  };
  for (const Case& c : {
           Case{"file.txt", std::nullopt, DiffHead{}, {"head\n", "worktree"}},
           Case{"file.txt", std::nullopt, DiffStaged{}, {"head\n", "index\n"}},
           Case{"file.txt", std::nullopt, DiffUnstaged{}, {"index\n", "worktree"}},
           Case{"file.txt", std::nullopt, DiffBase{}, {"head\n", "worktree"}},
           Case{"new.txt", std::nullopt, DiffHead{}, {std::nullopt, "new\n"}},
           Case{"gone.txt", std::nullopt, DiffUnstaged{}, {"gone\n", std::nullopt}},
           Case{"new-name.txt", "old-name.txt", DiffStaged{}, {"renamed\n", "renamed\n"}},
           Case{"file.txt", std::nullopt, DiffCommit{base}, {std::nullopt, "head\n"}},
           Case{"README.md", std::nullopt, DiffCommit{base.substr(0, 7)}, {"hello\n", "hello\n"}},
       }) {
    EXPECT_EQ(read_file_diff_sides(repo.root(), c.path, c.old_path, c.source), c.expected)
        << c.path;
  }
  // A root commit has no parent side.
  const std::string root = repo.git({"rev-list", "--max-parents=0", "HEAD"});
  EXPECT_EQ(read_file_diff_sides(repo.root(), "README.md", std::nullopt, DiffCommit{root}),
            (FileDiff{std::nullopt, "hello\n"}));
}

TEST(FileDiff, BaseComparesWithWhereTheBranchLeft) {
  GitRepo repo;
  repo.write("f.txt", "fork point\n");
  repo.commit_all("fork point");
  repo.git({"push", "-q"});
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.write("f.txt", "topic\n");
  repo.commit_all("topic");
  auto other = repo.clone("other");
  testing::write_file(other / "f.txt", "main moved on\n");
  testing::git(other, {"commit", "-q", "-am", "later"});
  testing::git(other, {"push", "-q"});
  repo.git({"fetch", "-q"});
  EXPECT_EQ(read_file_diff_sides(repo.root(), "f.txt", std::nullopt, DiffBase{}),
            (FileDiff{"fork point\n", "topic\n"}));

  for (GitRepo* r : {new GitRepo({.remote = false})}) {
    std::unique_ptr<GitRepo> owned(r);
    auto e = thrown<ChangeError>(
        [&] { read_file_diff_sides(r->root(), "README.md", std::nullopt, DiffBase{}); });
    EXPECT_EQ(e.message(), "there is no remote branch to compare with");
  }
  repo.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(thrown<ChangeError>([&] {
              read_file_diff_sides(repo.root(), "f.txt", std::nullopt, DiffBase{});
            }).message(),
            "there is no remote branch to compare with");
}

TEST(FileDiff, SidesThatAreNotText) {
  GitRepo repo;
  const std::string limit(kDiffSideLimit, 'a');
  repo.write("exact.txt", limit);
  repo.write("over.txt", limit + "a");
  repo.write("late-nul.txt", std::string(8000, 'a') + std::string(1, '\0'));
  repo.write("bad-utf8.txt", "caf\xe9\n");
  repo.commit_all("odd files");
  EXPECT_EQ(
      read_file_diff_sides(repo.root(), "exact.txt", std::nullopt, DiffStaged{}).original->size(),
      kDiffSideLimit);

  struct Case {
    std::string path;
    DiffSource source;
    files::FilesError::Kind kind;
    std::string message;
  };
  for (const Case& c : {
           Case{"over.txt", DiffStaged{}, files::FilesError::Kind::FileTooLarge,
                "over.txt is larger than the 2097152 bytes Vesk opens as text"},
           Case{"late-nul.txt", DiffStaged{}, files::FilesError::Kind::BinaryFile,
                "late-nul.txt is not a text file Vesk can edit"},
           Case{"bad-utf8.txt", DiffStaged{}, files::FilesError::Kind::BinaryFile,
                "bad-utf8.txt is not a text file Vesk can edit"},
           Case{"../x", DiffHead{}, files::FilesError::Kind::InvalidPath,
                "not a valid path inside the worktree: ../x"},
       }) {
    ChangeError e = thrown<ChangeError>(
        [&] { read_file_diff_sides(repo.root(), c.path, std::nullopt, c.source); });
    ASSERT_NE(e.files_error(), nullptr) << c.path << ": " << e.message();
    EXPECT_EQ(e.files_error()->kind(), c.kind) << c.path;
    EXPECT_EQ(e.message(), c.message);
  }
  // The working tree looks for NUL bytes in the first 8,000 bytes only.
  repo.write("late-nul-new.txt", std::string(8000, 'a') + std::string(1, '\0'));
  EXPECT_EQ(read_file_diff_sides(repo.root(), "late-nul-new.txt", std::nullopt, DiffHead{})
                .modified->size(),
            8001u);

  // A FIFO in the worktree is not a file; reading it must not hang.
  ASSERT_EQ(::mkfifo((repo.root() / "pipe").c_str(), 0600), 0);
  ChangeError fifo = thrown<ChangeError>(
      [&] { read_file_diff_sides(repo.root(), "pipe", std::nullopt, DiffHead{}); });
  ASSERT_NE(fifo.files_error(), nullptr);
  EXPECT_EQ(fifo.files_error()->kind(), files::FilesError::Kind::NotAFile);
}

TEST(FileDiff, CommitHashesAndEmptyRepositories) {
  GitRepo repo;
  for (const char* bad :
       {"abcdef", "abcdefg", "0123456789abcdef0123456789abcdef012345678", "HEAD", "--output=x"}) {
    ChangeError e = thrown<ChangeError>(
        [&] { read_file_diff_sides(repo.root(), "README.md", std::nullopt, DiffCommit{bad}); });
    EXPECT_EQ(e.kind(), ChangeError::Kind::Refused) << bad;
    EXPECT_EQ(e.message(), "that is not a commit hash");
  }
  GitRepo empty({.remote = false, .initial_commit = false});
  empty.write("a.txt", "a\n");
  empty.git({"add", "a.txt"});
  EXPECT_EQ(read_file_diff_sides(empty.root(), "a.txt", std::nullopt, DiffHead{}),
            (FileDiff{std::nullopt, "a\n"}));
  EXPECT_EQ(read_file_diff_sides(empty.root(), "a.txt", std::nullopt, DiffStaged{}),
            (FileDiff{std::nullopt, "a\n"}));
}

TEST(FileDiff, TheIndexSideOfNamesThatLookLikeStages) {
  GitRepo repo;
  const std::vector<std::string> names = {"x", "0:x", "1:x", "3:x"};
  for (const std::string& name : names) repo.write(name, name + " head\n");
  repo.commit_all("stage-like names");
  for (const std::string& name : names) repo.write(name, name + " index\n");
  repo.git({"add", "-A"});
  for (const char* name : {"0:x", "1:x", "3:x"}) {
    const std::string index = std::string(name) + " index\n";
    EXPECT_EQ(read_file_diff_sides(repo.root(), name, std::nullopt, DiffStaged{}),
              (FileDiff{std::string(name) + " head\n", index}))
        << name;
    EXPECT_EQ(read_file_diff_sides(repo.root(), name, std::nullopt, DiffUnstaged{}),
              (FileDiff{index, index}))
        << name;
  }
}

TEST(FileDiff, ALinkIsDiffedAsItsTargetText) {
  GitRepo repo;
  testing::write_file(repo.temp() / "outside.txt", "secret\n");
  std::filesystem::create_symlink(repo.temp() / "outside.txt", repo.root() / "out-link");
  std::filesystem::create_symlink("README.md", repo.root() / "in-link");
  repo.commit_all("links");
  std::filesystem::remove(repo.root() / "out-link");
  std::filesystem::create_symlink("/nowhere/else", repo.root() / "out-link");
  const std::string outside = (repo.temp() / "outside.txt").string();
  EXPECT_EQ(read_file_diff_sides(repo.root(), "out-link", std::nullopt, DiffHead{}),
            (FileDiff{outside, "/nowhere/else"}));
  EXPECT_EQ(read_file_diff_sides(repo.root(), "in-link", std::nullopt, DiffUnstaged{}),
            (FileDiff{"README.md", "README.md"}));
  // Reading through a link that leaves the worktree is still refused.
  std::filesystem::create_directory_symlink(repo.temp().path(), repo.root() / "escape");
  ChangeError beyond = thrown<ChangeError>([&] {
    read_file_diff_sides(repo.root(), "escape/outside.txt", std::nullopt, DiffHead{});
  });
  ASSERT_NE(beyond.files_error(), nullptr);
  EXPECT_EQ(beyond.files_error()->kind(), files::FilesError::Kind::OutsideWorktree);
}

TEST(FileDiff, ASubmoduleIsDiffedAsItsCommitsAndDirtiness) {
  GitRepo repo;
  GitRepo inner({.remote = false});
  const std::string first = inner.head();
  repo.git(
      {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.root().string(), "sub"});
  const std::string added = repo.commit_all("submodule");
  const std::filesystem::path sub = repo.root() / "sub";
  testing::write_file(sub / "more.txt", "more\n");
  testing::git(sub, {"add", "more.txt"});
  testing::git(sub, {"commit", "-q", "-m", "more"});
  const std::string second = testing::git(sub, {"rev-parse", "HEAD"});
  repo.git({"add", "sub"});
  testing::write_file(sub / "README.md", "changed inside\n");

  const auto at = [](const std::string& hash, bool dirty = false) {
    return "Subproject commit " + hash + (dirty ? "-dirty" : "") + "\n";
  };
  struct Case {
    DiffSource source;
    FileDiff expected;
  };
  for (const Case& c : {
           Case{DiffHead{}, {at(first), at(second, true)}},
           Case{DiffStaged{}, {at(first), at(second)}},
           Case{DiffUnstaged{}, {at(second), at(second, true)}},
           Case{DiffCommit{added}, {std::nullopt, at(first)}},
       }) {
    EXPECT_EQ(read_file_diff_sides(repo.root(), "sub", std::nullopt, c.source), c.expected);
  }
  // A clean submodule checkout is not dirty.
  testing::git(sub, {"checkout", "-q", "--", "README.md"});
  EXPECT_EQ(read_file_diff_sides(repo.root(), "sub", std::nullopt, DiffUnstaged{}),
            (FileDiff{at(second), at(second)}));
}

}  // namespace
}  // namespace vesk::core::changes
