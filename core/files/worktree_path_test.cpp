#include "core/files/worktree_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/failure/failure.hpp"
#include "core/files/files_error.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::files {
namespace {

namespace stdfs = std::filesystem;

class WorktreePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(root() / "a" / "b");
    testing::write_file(root() / "a" / "b" / "f.txt", "x");
  }
  stdfs::path root() const { return temp_ / "wt"; }
  testing::TempDir temp_;
};

TEST_F(WorktreePathTest, RefusesPathsThatAreNotPlainNames) {
  for (const std::string& relative : std::vector<std::string>{
           "../x", "./x", ".", "/x", "a/../b", "a\\b", std::string("a\0b", 3), "a/b/.."}) {
    try {
      resolve_worktree_path(root(), relative);
      ADD_FAILURE() << relative;
    } catch (const FilesError& e) {
      EXPECT_EQ(e.kind(), FilesError::Kind::InvalidPath) << relative;
      const std::string shown = relative.find('\0') == std::string::npos ? relative : "\"a\\0b\"";
      EXPECT_EQ(std::string(e.what()), "not a valid path inside the worktree: " + shown);
      EXPECT_EQ(failure_kind_name(failure_of(e).kind), "invalidPath");
    }
  }
}

TEST_F(WorktreePathTest, ResolvesInsideTheWorktree) {
  const stdfs::path canonical_root = stdfs::canonical(root());
  EXPECT_EQ(resolve_worktree_path(root(), ""), canonical_root);
  for (const char* relative : {"a/b/f.txt", "a/./b/f.txt", "a//b/f.txt"}) {
    EXPECT_EQ(resolve_worktree_path(root(), relative), canonical_root / "a/b/f.txt") << relative;
  }
  // ".git" is not refused here.
  stdfs::create_directories(root() / ".git");
  EXPECT_EQ(resolve_worktree_path(root(), ".git"), canonical_root / ".git");
}

TEST_F(WorktreePathTest, FollowsLinksButNotOutOfTheWorktree) {
  stdfs::create_directory_symlink("a/b", root() / "inside");
  stdfs::create_directory_symlink(temp_.path(), root() / "outside");
  EXPECT_EQ(resolve_worktree_path(root(), "inside/f.txt"), stdfs::canonical(root()) / "a/b/f.txt");
  try {
    resolve_worktree_path(root(), "outside");
    FAIL();
  } catch (const FilesError& e) {
    EXPECT_EQ(e.kind(), FilesError::Kind::OutsideWorktree);
    EXPECT_EQ(std::string(e.what()), "outside points outside the worktree");
    EXPECT_EQ(failure_kind_name(failure_of(e).kind), "invalidPath");
  }
}

TEST_F(WorktreePathTest, AnEntryIsTheLinkItselfInsideAResolvedFolder) {
  stdfs::create_directory_symlink("a/b", root() / "inside");
  stdfs::create_directory_symlink(temp_.path(), root() / "outside");
  const stdfs::path canonical_root = stdfs::canonical(root());
  EXPECT_EQ(resolve_worktree_entry(root(), "outside"), canonical_root / "outside");
  EXPECT_EQ(resolve_worktree_entry(root(), "inside/f.txt"), canonical_root / "a/b/f.txt");
  EXPECT_EQ(resolve_worktree_entry(root(), ""), canonical_root);
  struct Case {
    const char* relative;
    FilesError::Kind kind;
  };
  for (const Case& c : {Case{"outside/x", FilesError::Kind::OutsideWorktree},
                        Case{"a/missing.txt", FilesError::Kind::PathNotFound},
                        Case{"../x", FilesError::Kind::InvalidPath}}) {
    try {
      resolve_worktree_entry(root(), c.relative);
      ADD_FAILURE() << c.relative;
    } catch (const FilesError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.relative;
    }
  }
}

TEST_F(WorktreePathTest, MissingPathsAndWorktrees) {
  try {
    resolve_worktree_path(root(), "a/missing.txt");
    FAIL();
  } catch (const FilesError& e) {
    EXPECT_EQ(e.kind(), FilesError::Kind::PathNotFound);
    EXPECT_EQ(std::string(e.what()), "a/missing.txt does not exist");
  }
  const stdfs::path gone = temp_ / "gone";
  try {
    resolve_worktree_path(gone, "x");
    FAIL();
  } catch (const FilesError& e) {
    EXPECT_EQ(e.kind(), FilesError::Kind::FileSystem);
    EXPECT_EQ(std::string(e.what()),
              "could not read " + gone.string() + ": No such file or directory");
  }
}

}  // namespace
}  // namespace vesk::core::files
