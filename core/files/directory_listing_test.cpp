#include "core/files/directory_listing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/failure/failure.hpp"
#include "core/files/files_error.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::files {
namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> names(const DirectoryListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.name);
  return out;
}

const FileEntry& entry(const DirectoryListing& listing, const std::string& name) {
  for (const auto& e : listing.entries) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no entry " + name);
}

TEST(DirectoryListingTest, FoldersFirstThenCaseInsensitiveOrder) {
  testing::TempDir temp;
  for (const char* name : {"B.txt", "a.txt", "b.txt", ".env", ".gitignore"}) {
    testing::write_file(temp / "d" / name, "");
  }
  stdfs::create_directories(temp / "d" / "Z");
  stdfs::create_directories(temp / "d" / ".github");
  stdfs::create_directories(temp / "d" / ".git");
  stdfs::create_directory_symlink("Z", temp / "d" / "zlink");
  stdfs::create_symlink("nowhere", temp / "d" / "broken");

  const DirectoryListing listing = list_directory_body(temp / "d", "");
  EXPECT_EQ(names(listing), (std::vector<std::string>{".github", "Z", "zlink", ".env",
                                                       ".gitignore", "a.txt", "B.txt", "b.txt",
                                                       "broken"}));
  EXPECT_FALSE(listing.truncated);
  EXPECT_EQ(entry(listing, "zlink"), (FileEntry{"zlink", FileKind::Directory, true, false}));
  EXPECT_EQ(entry(listing, "broken"), (FileEntry{"broken", FileKind::File, true, false}));
  // Outside a repository nothing is marked ignored, and the listing still succeeds.
  for (const auto& e : listing.entries) EXPECT_FALSE(e.ignored) << e.name;
}

TEST(DirectoryListingTest, MarksWhatGitIgnores) {
  testing::GitRepo repo;
  repo.write(".gitignore", "build/\n*.log\nout/\n");
  repo.write("src/main.c", "");
  repo.write("src/build/obj.o", "");
  repo.write("src/debug.log", "");
  repo.write("out/kept.txt", "");
  repo.git({"add", ".gitignore", "src/main.c"});
  repo.git({"add", "-f", "out/kept.txt"});
  repo.git({"commit", "-qm", "files"});

  const DirectoryListing src = list_directory_body(repo.root(), "src");
  EXPECT_TRUE(entry(src, "build").ignored);
  EXPECT_TRUE(entry(src, "debug.log").ignored);
  EXPECT_FALSE(entry(src, "main.c").ignored);
  // Ignored by a rule but holding a tracked file: not marked.
  const DirectoryListing root = list_directory_body(repo.root(), "");
  EXPECT_FALSE(entry(root, "out").ignored);
  EXPECT_FALSE(entry(root, "src").ignored);
  EXPECT_EQ(names(root), (std::vector<std::string>{"out", "src", ".gitignore", "README.md"}));

  repo.git({"add", "-f", "src/build/obj.o"});
  EXPECT_FALSE(entry(list_directory_body(repo.root(), "src"), "build").ignored);
  // The repository folder itself can be listed.
  EXPECT_FALSE(list_directory_body(repo.root(), ".git").entries.empty());
}

TEST(DirectoryListingTest, LinksToFoldersKeepEveryIgnoredMark) {
  testing::GitRepo repo;
  repo.write(".gitignore", "*.log\nbuild/\ncache-link\n");
  repo.write("src/main.c", "");
  repo.write("src/build/obj.o", "");
  repo.write("debug.log", "");
  stdfs::create_directory_symlink("src", repo.root() / "src-link");
  stdfs::create_directory_symlink("src/build", repo.root() / "cache-link");

  const DirectoryListing root = list_directory_body(repo.root(), "");
  EXPECT_TRUE(entry(root, "debug.log").ignored);
  EXPECT_TRUE(entry(root, "cache-link").ignored);
  EXPECT_FALSE(entry(root, "src-link").ignored);
  EXPECT_FALSE(entry(root, "src").ignored);
  EXPECT_TRUE(entry(list_directory_body(repo.root(), "src"), "build").ignored);
  // Listed through a link, the folder's entries are beyond git's view: listed, none marked.
  const DirectoryListing through = list_directory_body(repo.root(), "src-link");
  EXPECT_EQ(names(through), (std::vector<std::string>{"build", "main.c"}));
  for (const auto& e : through.entries) EXPECT_FALSE(e.ignored) << e.name;
}

TEST(DirectoryListingTest, ShowsAtMostFiveThousandEntries) {
  testing::TempDir temp;
  stdfs::create_directories(temp / "many");
  for (int i = 0; i < 5'000; ++i) testing::write_file(temp / "many" / std::to_string(i), "");
  EXPECT_FALSE(list_directory_body(temp.path(), "many").truncated);
  stdfs::create_directory(temp / "many" / "zz-folder");
  const DirectoryListing listing = list_directory_body(temp.path(), "many");
  EXPECT_TRUE(listing.truncated);
  EXPECT_EQ(listing.entries.size(), 5'000u);
  EXPECT_EQ(listing.entries.front().name, "zz-folder");  // sorted before the cap
}

TEST(DirectoryListingTest, RefusesWhatIsNotAFolder) {
  testing::TempDir temp;
  testing::write_file(temp / "file.txt", "");
  try {
    list_directory_body(temp.path(), "file.txt");
    FAIL();
  } catch (const FilesError& e) {
    EXPECT_EQ(std::string(e.what()), "file.txt is not a folder");
    EXPECT_EQ(failure_kind_name(failure_of(e).kind), "notADirectory");
  }
  try {
    list_directory_body(temp.path(), "missing");
    FAIL();
  } catch (const FilesError& e) {
    EXPECT_EQ(std::string(e.what()), "missing does not exist");
  }
}

}  // namespace
}  // namespace vesk::core::files
