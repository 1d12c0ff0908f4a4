#include "core/fs/home_folder.hpp"
#include "core/fs/scratch_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/temp_dir.hpp"

namespace vesk::core::fs {
namespace {

namespace stdfs = std::filesystem;

mode_t mode_of(const stdfs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(ScratchFolderTest, PrivateFoldersUnderTheHomeRemovedWithTheirContents) {
  testing::TempDir temp;
  std::optional<std::string> old_home;
  if (const char* old = std::getenv("VESK_HOME")) old_home = old;
  const stdfs::path home = temp / "new-home";
  ::setenv("VESK_HOME", home.c_str(), 1);
  EXPECT_EQ(program_home_folder(), home);
  stdfs::path first;
  {
    ScratchFolder one("draft");
    ScratchFolder two("draft");
    first = one.path();
    EXPECT_NE(one.path(), two.path());
    EXPECT_EQ(one.path().parent_path(), home / "scratch");
    EXPECT_TRUE(one.path().filename().string().starts_with("draft-"));
    EXPECT_TRUE(stdfs::is_empty(one.path()));
    for (const stdfs::path& folder : {home, home / "scratch", one.path()}) {
      EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
    stdfs::create_directories(one.path() / "deep" / "er");
    testing::write_file(one.path() / "deep" / "file", "x");
  }
  EXPECT_FALSE(stdfs::exists(first));
  EXPECT_TRUE(stdfs::is_empty(home / "scratch"));

  ::setenv("VESK_HOME", "", 1);  // empty counts as unset
  ASSERT_NE(program_home_folder(), std::nullopt);
  EXPECT_EQ(program_home_folder()->filename(), ".vesk");
  if (old_home) {
    ::setenv("VESK_HOME", old_home->c_str(), 1);
  } else {
    ::unsetenv("VESK_HOME");
  }
}

}  // namespace
}  // namespace vesk::core::fs
