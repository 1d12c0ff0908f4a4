#include "core/fs/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.hpp"

namespace vesk::core::fs {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PrivateFolder, CreatesWhatIsMissingPrivateAndLeavesWhatExists) {
  testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  create_private_folders(dir / "a" / "b");
  EXPECT_EQ(mode_of(dir.path()), 0755u);
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "a" / "b"), 0700u);
  EXPECT_TRUE(others_can_enter(dir.path()));
  EXPECT_FALSE(others_can_enter(dir / "a"));
  EXPECT_FALSE(others_can_enter(dir / "missing"));

  ASSERT_EQ(::chmod((dir / "a").c_str(), 0711), 0);
  create_private_folders(dir / "a" / "b");
  EXPECT_EQ(mode_of(dir / "a"), 0711u);
  EXPECT_TRUE(others_can_enter(dir / "a"));
}

TEST(PrivateFolder, AFileInThePathIsNoFolder) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  try {
    create_private_folders(dir / "file" / "inside");
    FAIL() << "created a folder under a file";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOTDIR);
  }
}

}  // namespace
}  // namespace vesk::core::fs
