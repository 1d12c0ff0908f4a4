#include "core/files/file_navigation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files/files_error.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::files {
namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> paths(const std::vector<FileMatch>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.path);
  return out;
}

class FileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write(".gitignore", "build/\n*.secret\n");
    repo_.write("src/main.rs", "");
    repo_.write("docs/MAIN.md", "");
    repo_.write(".github/workflows/main.yml", "");
    repo_.write(".env", "");
    repo_.write("gone/main.txt", "");
    repo_.write("tracked.secret", "");
    repo_.git({"add", "."});
    repo_.git({"add", "-f", "tracked.secret"});
    repo_.git({"commit", "-qm", "files"});
    stdfs::remove(repo_.root() / "gone" / "main.txt");    // tracked, deleted from the disk
    repo_.write("build/main.o", "");                     // ignored, untracked
    repo_.write("notes/main-untracked.txt", "");         // untracked
    repo_.write("odd/.GIT/main.txt", "");                // under a ".git" of another case
    stdfs::create_symlink("src/main.rs", repo_.root() / "main-link.rs");
  }
  std::vector<FileMatch> search(std::string_view directory, std::string_view query, bool ignored,
                                bool hidden) {
    return search_worktree_files_body(repo_.root(), directory, query, ignored, hidden);
  }
  testing::GitRepo repo_;
};

TEST_F(FileSearchTest, FindsRegularFilesByCaseInsensitiveSubstring) {
  EXPECT_EQ(paths(search("", "  Main ", false, false)),
            (std::vector<std::string>{"docs/MAIN.md", "notes/main-untracked.txt", "src/main.rs"}));
  EXPECT_EQ(paths(search("src", "MAIN", false, false)), (std::vector<std::string>{"src/main.rs"}));
  // A blank query lists every regular file.
  EXPECT_EQ(paths(search("", " ", false, false)),
            (std::vector<std::string>{"README.md", "docs/MAIN.md",
                                      "notes/main-untracked.txt", "src/main.rs",
                                      "tracked.secret"}));
}

TEST_F(FileSearchTest, HiddenAndIgnoredFilesOnRequest) {
  const std::vector<FileMatch> all = search("", "main", true, true);
  EXPECT_EQ(all, (std::vector<FileMatch>{{".github/workflows/main.yml", false},
                                         {"build/main.o", true},
                                         {"docs/MAIN.md", false},
                                         {"notes/main-untracked.txt", false},
                                         {"src/main.rs", false}}));
  // A tracked file that an ignore rule matches is not an ignored hit.
  EXPECT_EQ(search("", "secret", true, false), (std::vector<FileMatch>{{"tracked.secret", false}}));
  EXPECT_EQ(paths(search("", "env", false, true)), (std::vector<std::string>{".env"}));
}

TEST_F(FileSearchTest, ReturnsTheFirstTwoHundredFiftyByPath) {
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%03d.txt", i);
    repo_.write(name, "");
  }
  const std::vector<FileMatch> hits = search("many", "f", false, false);
  ASSERT_EQ(hits.size(), 250u);
  EXPECT_EQ(hits.front().path, "many/f000.txt");
  EXPECT_EQ(hits.back().path, "many/f249.txt");
}

TEST_F(FileSearchTest, FolderErrors) {
  try {
    search("src/main.rs", "x", false, false);
    FAIL();
  } catch (const FilesError& e) {
    EXPECT_EQ(std::string(e.what()), "src/main.rs is not a folder");
  }
  testing::TempDir plain;
  try {
    search_worktree_files_body(plain.path(), "", "x", false, false);
    FAIL();
  } catch (const FilesError& e) {
    EXPECT_EQ(e.kind(), FilesError::Kind::FileSystem);
    EXPECT_TRUE(std::string(e.what()).starts_with("could not read : git ls-files -z --cached"))
        << e.what();
    EXPECT_NE(std::string(e.what()).find("not a git repository"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vesk::core::files
