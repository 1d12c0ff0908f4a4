#include "core/files/file_operations.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/files/files_error.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::files {
namespace {

namespace stdfs = std::filesystem;
using testing::thrown;

class FileOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(root() / ".git" / "hooks");
    stdfs::create_directories(root() / "docs");
    testing::write_file(root() / "docs" / "a.md", "a");
    testing::write_file(root() / "docs" / "b.md", "b");
  }
  stdfs::path root() const { return temp_.path(); }
  testing::TempDir temp_;
};

TEST(FileNameRulesTest, RefusesNamesSomePlatformCannotHold) {
  for (const char* name :
       {"a.txt", "COM0", "CONSOLE", "con-notes", ".env", "\xC3\xA9t\xC3\xA9", "a b"}) {
    EXPECT_TRUE(is_valid_file_name(name)) << name;
  }
  for (const std::string& name : std::vector<std::string>{"",
                                                          ".",
                                                          "..",
                                                          ".git",
                                                          ".GiT",
                                                          " lead",
                                                          "trail ",
                                                          "trail.",
                                                          "a/b",
                                                          "a\\b",
                                                          "a:b",
                                                          "a<b",
                                                          "a>b",
                                                          "a|b",
                                                          "a?b",
                                                          "a*b",
                                                          "a\"b",
                                                          "tab\there",
                                                          std::string("nul\0", 4),
                                                          "del\x7F",
                                                          "c1\xC2\x85",
                                                          "con",
                                                          "Con.txt",
                                                          "lpt1.tar.gz",
                                                          "AUX",
                                                          "nul.x",
                                                          "com9"}) {
    EXPECT_FALSE(is_valid_file_name(name)) << name;
  }
}

TEST_F(FileOperationsTest, NewNamesRefuseHiddenCharactersWhileOldOnesStayReachable) {
  // A line or paragraph separator or a bidirectional control makes a name read otherwise.
  for (const char* name : {"a\xE2\x80\xA8"
                           "b",
                           "a\xE2\x80\xA9"
                           "b",
                           "txt.\xE2\x80\xAE"
                           "exe",
                           "\xE2\x81\xA6"
                           "x"}) {
    EXPECT_TRUE(is_valid_file_name(name)) << name;
    EXPECT_FALSE(is_valid_new_file_name(name)) << name;
    EXPECT_EQ(
        thrown<FilesError>([&] { create_worktree_path_body(root(), "", name, false); }).kind(),
        FilesError::Kind::InvalidPath);
    EXPECT_EQ(
        thrown<FilesError>([&] { rename_worktree_file_body(root(), "docs/a.md", name); }).kind(),
        FilesError::Kind::InvalidPath);
    EXPECT_FALSE(stdfs::exists(root() / name));
  }
  EXPECT_TRUE(stdfs::exists(root() / "docs" / "a.md"));
  // A file that already has such a name can still be renamed to a plain one, and deleted.
  const std::string odd =
      "old\xE2\x80\xAE"
      "txt";
  testing::write_file(root() / "docs" / odd, "x");
  EXPECT_EQ(rename_worktree_file_body(root(), "docs/" + odd, "plain.txt"), "docs/plain.txt");
  testing::write_file(root() / "docs" / odd, "y");
  delete_worktree_file_body(root(), "docs/" + odd);
  EXPECT_FALSE(stdfs::exists(root() / "docs" / odd));
}

TEST_F(FileOperationsTest, CreatesFilesAndFoldersWithoutReplacing) {
  EXPECT_EQ(create_worktree_path_body(root(), "", "new.txt", false), "new.txt");
  EXPECT_EQ(create_worktree_path_body(root(), "docs", "sub", true), "docs/sub");
  EXPECT_TRUE(stdfs::is_regular_file(root() / "new.txt"));
  EXPECT_TRUE(stdfs::is_directory(root() / "docs" / "sub"));

  const FilesError exists =
      thrown<FilesError>([&] { create_worktree_path_body(root(), "docs", "a.md", false); });
  EXPECT_EQ(exists.kind(), FilesError::Kind::FileSystem);
  EXPECT_EQ(std::string(exists.what()), "could not read a.md: File exists");
  EXPECT_EQ(testing::read_file(root() / "docs" / "a.md"), "a");
  EXPECT_EQ(thrown<FilesError>([&] { create_worktree_path_body(root(), "", "docs", true); }).kind(),
            FilesError::Kind::FileSystem);
}

TEST_F(FileOperationsTest, CreationRefusalsNameWhatWasWrong) {
  stdfs::create_directory_symlink(".git/hooks", root() / "hooks-link");
  testing::write_file(root() / "plain.txt", "");
  struct Case {
    std::string directory;
    std::string name;
    FilesError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases{
      {"", "con.txt", FilesError::Kind::InvalidPath,
       "not a valid path inside the worktree: con.txt"},
      {"", "dot.", FilesError::Kind::InvalidPath, "not a valid path inside the worktree: dot."},
      {".git/hooks", "x", FilesError::Kind::InvalidPath, "not a valid path inside the worktree: x"},
      {"docs/.GIT", "x", FilesError::Kind::InvalidPath, "not a valid path inside the worktree: x"},
      {"hooks-link", "x", FilesError::Kind::InvalidPath,
       "not a valid path inside the worktree: hooks-link"},
      {"plain.txt", "x", FilesError::Kind::NotADirectory, "plain.txt is not a folder"},
      {"nowhere", "x", FilesError::Kind::PathNotFound, "nowhere does not exist"},
  };
  for (const Case& c : cases) {
    const FilesError e =
        thrown<FilesError>([&] { create_worktree_path_body(root(), c.directory, c.name, false); });
    EXPECT_EQ(e.kind(), c.kind) << c.directory << " " << c.name;
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  EXPECT_FALSE(stdfs::exists(root() / ".git" / "hooks" / "x"));
}

TEST_F(FileOperationsTest, RenamesFilesInPlaceWithoutReplacing) {
  EXPECT_EQ(rename_worktree_file_body(root(), "docs/a.md", "a.md"), "docs/a.md");
  EXPECT_EQ(rename_worktree_file_body(root(), "docs/a.md", "c.md"), "docs/c.md");
  EXPECT_EQ(testing::read_file(root() / "docs" / "c.md"), "a");
  EXPECT_FALSE(stdfs::exists(root() / "docs" / "a.md"));
  // A change of letter case only is a real rename.
  EXPECT_EQ(rename_worktree_file_body(root(), "docs/c.md", "C.md"), "docs/C.md");
  EXPECT_TRUE(stdfs::exists(root() / "docs" / "C.md"));

  const FilesError taken =
      thrown<FilesError>([&] { rename_worktree_file_body(root(), "docs/C.md", "b.md"); });
  EXPECT_EQ(taken.kind(), FilesError::Kind::FileSystem);
  EXPECT_EQ(std::string(taken.what()), "could not read docs/C.md: File exists");
  EXPECT_EQ(testing::read_file(root() / "docs" / "C.md"), "a");
  EXPECT_EQ(testing::read_file(root() / "docs" / "b.md"), "b");

  testing::write_file(root() / "top.txt", "t");
  EXPECT_EQ(rename_worktree_file_body(root(), "top.txt", "top2.txt"), "top2.txt");
}

TEST_F(FileOperationsTest, RenameRefusalsNameThePathOfTheFile) {
  struct Case {
    std::string relative;
    std::string name;
    std::string message;
  };
  const std::vector<Case> cases{
      {"docs/a.md", "../x", "not a valid path inside the worktree: docs/a.md"},
      {"docs/a.md", "con", "not a valid path inside the worktree: docs/a.md"},
      {"docs/a.md", ".git", "not a valid path inside the worktree: docs/a.md"},
      {"docs/a.md", "b?.md", "not a valid path inside the worktree: docs/a.md"},
      {"docs/con", "x", "not a valid path inside the worktree: docs/con"},
      {"a/.git/config", "x", "not a valid path inside the worktree: a/.git/config"},
  };
  for (const Case& c : cases) {
    const FilesError e =
        thrown<FilesError>([&] { rename_worktree_file_body(root(), c.relative, c.name); });
    EXPECT_EQ(e.kind(), FilesError::Kind::InvalidPath) << c.name;
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  EXPECT_EQ(testing::read_file(root() / "docs" / "a.md"), "a");
}

TEST_F(FileOperationsTest, DeletesFilesAndLinksButNeverFolders) {
  stdfs::create_symlink("docs/b.md", root() / "link.md");
  stdfs::create_directory_symlink("docs", root() / "docs-link");
  delete_worktree_file_body(root(), "docs/a.md");
  EXPECT_FALSE(stdfs::exists(root() / "docs" / "a.md"));
  // Deleting a link removes the link itself, never what it points to.
  delete_worktree_file_body(root(), "docs-link");
  EXPECT_FALSE(stdfs::is_symlink(root() / "docs-link"));
  EXPECT_TRUE(stdfs::is_directory(root() / "docs"));

  struct Case {
    std::string relative;
    FilesError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases{
      {"docs/a.md", FilesError::Kind::FileSystem,
       "could not read docs/a.md: No such file or directory"},
      {"docs", FilesError::Kind::NotAFile, "docs is not a file"},
      {"a/.GIT/config", FilesError::Kind::InvalidPath,
       "not a valid path inside the worktree: a/.GIT/config"},
  };
  for (const Case& c : cases) {
    const FilesError e = thrown<FilesError>([&] { delete_worktree_file_body(root(), c.relative); });
    EXPECT_EQ(e.kind(), c.kind) << c.relative;
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  // Renames refuse folders and links, and touch nothing.
  EXPECT_EQ(
      thrown<FilesError>([&] { rename_worktree_file_body(root(), "link.md", "l2.md"); }).kind(),
      FilesError::Kind::NotAFile);
  EXPECT_EQ(thrown<FilesError>([&] { rename_worktree_file_body(root(), "docs", "d2"); }).kind(),
            FilesError::Kind::NotAFile);
  EXPECT_TRUE(stdfs::is_symlink(root() / "link.md"));
  EXPECT_EQ(testing::read_file(root() / "docs" / "b.md"), "b");

  delete_worktree_file_body(root(), "link.md");
  EXPECT_FALSE(stdfs::is_symlink(root() / "link.md"));
  EXPECT_EQ(testing::read_file(root() / "docs" / "b.md"), "b");
}

// A pipe is renamed and deleted like a file, unless only regular files may be.
TEST_F(FileOperationsTest, RegularFilesOnlyRefusesOtherEntries) {
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  {
    const RegularFilesOnly regular_only;
    for (const auto& act : std::vector<std::function<void()>>{
             [&] { rename_worktree_file_body(root(), "pipe", "pipe2"); },
             [&] { delete_worktree_file_body(root(), "pipe"); }}) {
      const FilesError e = thrown<FilesError>(act);
      EXPECT_EQ(e.kind(), FilesError::Kind::NotAFile);
      EXPECT_EQ(std::string(e.what()), "pipe is not a file");
    }
    EXPECT_EQ(rename_worktree_file_body(root(), "docs/a.md", "c.md"), "docs/c.md");
  }
  EXPECT_EQ(rename_worktree_file_body(root(), "pipe", "pipe2"), "pipe2");
  delete_worktree_file_body(root(), "pipe2");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root() / "pipe2")));
}

}  // namespace
}  // namespace vesk::core::files
