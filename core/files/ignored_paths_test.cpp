#include "core/files/ignored_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::files {
namespace {

namespace stdfs = std::filesystem;

TEST(IgnoredPathsTest, OnePathGitCannotAnswerLeavesTheOthersMarked) {
  testing::GitRepo repo;
  repo.write(".gitignore", "*.log\nbuild/\n");
  repo.write("real/f.log", "");
  stdfs::create_directory_symlink("real", repo.root() / "link");
  // "link/f.log" lies beyond a link: git refuses the whole call for it.
  EXPECT_EQ(ignored_paths(repo.root(), {"a.log", "link/f.log", "build/", "kept.txt", "b.log"}),
            (std::set<std::string>{"a.log", "b.log", "build/"}));
  EXPECT_EQ(ignored_paths(repo.root(), {"kept.txt"}), std::set<std::string>{});
  EXPECT_EQ(ignored_paths(repo.root(), {}), std::set<std::string>{});
  testing::TempDir not_a_repo;
  EXPECT_EQ(ignored_paths(not_a_repo.path(), {"a.log"}), std::set<std::string>{});
}

}  // namespace
}  // namespace vesk::core::files
