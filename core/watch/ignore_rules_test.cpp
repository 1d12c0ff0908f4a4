#include "core/watch/ignore_rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/watch/watch_folders.hpp"
#include "testing/git_repo.hpp"

namespace vesk::core::watch {
namespace {

namespace stdfs = std::filesystem;

TEST(IgnorePatternsTest, MatchesLikeGit) {
  struct Case {
    std::string patterns;
    std::string base;
    std::string path;
    bool is_dir;
    IgnoreMatch expected;
  };
  const auto I = IgnoreMatch::Ignore, N = IgnoreMatch::None, K = IgnoreMatch::Include;
  const std::vector<Case> cases{
      {"build/", "", "build", true, I},
      {"build/", "", "build", false, N},          // folders only
      {"build/", "", "src/build", true, I},       // no slash inside: any depth
      {"/build", "", "src/build", true, N},       // anchored
      {"/build", "", "build", true, I},
      {"src/gen", "", "src/gen", true, I},
      {"src/gen", "", "x/src/gen", true, N},      // a slash inside anchors
      {"*.tmp", "", "a/b/c.tmp", false, I},
      {"a/*/c", "", "a/b/c", true, I},
      {"a/*/c", "", "a/b/x/c", true, N},          // "*" stops at "/"
      {"**/logs", "", "x/y/logs", true, I},
      {"**/logs", "", "logs", true, I},
      {"a/**/b", "", "a/b", true, I},
      {"a/**/b", "", "a/x/y/b", true, I},
      {"out/**", "", "out/x/y", true, I},
      {"node_modules", "web", "web/node_modules", true, I},
      {"node_modules", "web", "node_modules", true, N},  // outside the file's folder
      {"/dist", "web", "web/dist", true, I},
      {"ca?he", "", "cache", true, I},
      {"[Bb]uild", "", "Build", true, I},
      {"[!a]x", "", "bx", true, I},
      {"[!a]x", "", "ax", true, N},
      {"[a-c]z", "", "bz", true, I},
      {"\\#hash", "", "#hash", true, I},
      {"# comment", "", "# comment", true, N},
      {"\\!bang", "", "!bang", true, I},
      {"trail  ", "", "trail", true, I},
      {"trail\\ ", "", "trail ", true, I},
      {"*.log\n!keep.log", "", "keep.log", false, K},
      {"!keep.log\n*.log", "", "keep.log", false, I},  // the last match decides
      {"a.b", "", "axb", false, N},                   // "." is literal
      {"crlf\r\n", "", "crlf", true, I},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IgnorePatterns(c.patterns, c.base).match(c.path, c.is_dir), c.expected)
        << "pattern " << c.patterns << " base " << c.base << " path " << c.path;
  }
}

TEST(WatchFoldersTest, ListsFoldersGitDoesNotIgnore) {
  testing::GitRepo repo;
  repo.write(".gitignore", "build/\n");
  repo.write("web/.gitignore", "node_modules\n");
  repo.write(".git/info/exclude", "secret/\n");
  for (const char* dir : {"src/deep", "build/obj", ".github/workflows", "web/node_modules/pkg",
                          "web/app", "secret", "vendor/repo/.git/objects"}) {
    stdfs::create_directories(repo.root() / dir);
  }
  stdfs::create_directory_symlink(repo.root() / "src", repo.root() / "src-link");

  const auto folders = list_watch_folders(repo.root(), 100);
  ASSERT_TRUE(folders);
  std::vector<std::string> relative;
  for (const auto& f : *folders) relative.push_back(f.lexically_relative(repo.root()).string());
  std::sort(relative.begin(), relative.end());
  EXPECT_EQ(relative, (std::vector<std::string>{".", ".github", ".github/workflows", "src",
                                                "src/deep", "vendor", "vendor/repo", "web",
                                                "web/app"}));

  EXPECT_FALSE(list_watch_folders(repo.root(), 8));
  EXPECT_TRUE(list_watch_folders(repo.root(), 9));
  // A folder below the root: the parents' rules hold; an ignored one has nothing to watch.
  EXPECT_EQ(list_watch_folders(repo.root() / "web", 100)->size(), 2u);
  EXPECT_TRUE(list_watch_folders(repo.root() / "build", 100)->empty());
}

}  // namespace
}  // namespace vesk::core::watch
