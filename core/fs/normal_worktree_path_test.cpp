#include "core/fs/normal_worktree_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace vesk::core::fs {
namespace {

TEST(NormalWorktreePathTest, OneFormForEachFolder) {
  struct Case {
    const char* given;
    const char* normal;
  };
  for (const Case& c : {Case{"/w/repo", "/w/repo"}, Case{"/w/repo/", "/w/repo"},
                        Case{"/w/repo//", "/w/repo"}, Case{"/w//repo/./", "/w/repo"},
                        Case{"/w/x/../repo", "/w/repo"}, Case{"/", "/"}}) {
    EXPECT_EQ(normal_worktree_path(c.given), std::filesystem::path(c.normal)) << c.given;
  }
  EXPECT_EQ(normal_worktree_path("repo/"), std::filesystem::current_path() / "repo");
}

}  // namespace
}  // namespace vesk::core::fs
