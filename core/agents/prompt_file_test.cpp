// Prompt files on a real folder: the size limit, the file's form, pruning of stale entries, and
// the folder rules (a link, an opened-up folder, another user's folder, a file in its place).
#include "core/agents/prompt_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

namespace stdfs = std::filesystem;
using vesk::testing::read_file;
using vesk::testing::write_file;

// Sets the last-write time of `path` itself (a link is not followed) to `hours` before now.
void age(const stdfs::path& path, double hours) {
  const auto now = std::chrono::system_clock::now();
  const auto then = now - std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::duration<double, std::ratio<3600>>(hours));
  const timespec stamp{std::chrono::system_clock::to_time_t(then), 0};
  const timespec times[2] = {stamp, stamp};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

mode_t mode_of(const stdfs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// The error text of a write that must fail.
std::string refusal(const stdfs::path& folder, std::string_view prompt) {
  try {
    write_prompt_file_in(folder, prompt);
  } catch (const PromptFileError& e) {
    return e.what();
  }
  ADD_FAILURE() << "written into " << folder;
  return "";
}

TEST(PromptFile, WritesEachPromptToANewPrivateFileUpToTheLimit) {
  vesk::testing::TempDir temp;
  const stdfs::path folder = temp / "home" / "prompts";
  const std::string largest(kMaxPromptBytes, 'x');
  struct Case {
    const char* name;
    std::string prompt;
  };
  const Case cases[] = {
      {"500,000 bytes", largest},
      {"empty", ""},
      {"text with non-ASCII bytes", "Fix the build \xE2\x9C\x93\n"},
      {"the same text again", "Fix the build \xE2\x9C\x93\n"},
  };
  std::set<stdfs::path> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path path = write_prompt_file_in(folder, c.prompt);
    EXPECT_EQ(path.parent_path(), folder);
    const std::string name = path.filename().string();
    EXPECT_TRUE(name.starts_with("prompt-") && name.ends_with(".md")) << name;
    EXPECT_EQ(name.size(), 7u + 36u + 3u) << name;
    EXPECT_EQ(read_file(path), c.prompt);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_TRUE(written.insert(path).second) << "a file was reused: " << path;
  }
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder.parent_path()), 0700u);

  // One byte more is refused before the disk is touched.
  const stdfs::path untouched = temp / "untouched";
  EXPECT_EQ(refusal(untouched, largest + "y"), "the prompt is too long");
  EXPECT_FALSE(stdfs::exists(untouched));
}

TEST(PromptFile, RemovesOnlyStaleEntriesInsideTheFolder) {
  vesk::testing::TempDir temp;
  const stdfs::path folder = temp / "prompts";
  const stdfs::path outside = temp / "outside.txt";
  write_file(outside, "keep me");
  stdfs::create_directories(folder);
  write_file(folder / "old.md", "1");
  write_file(folder / "recent.md", "2");
  write_file(folder / "future.md", "3");
  stdfs::create_directories(folder / "old-folder");
  write_file(folder / "old-folder" / "inner.md", "4");
  stdfs::create_symlink(outside, folder / "old-link");
  stdfs::create_symlink(temp.path(), folder / "old-folder-link");
  age(folder / "old.md", 25);
  age(folder / "recent.md", 23);
  age(folder / "future.md", -5);
  age(folder / "old-folder" / "inner.md", 48);
  age(folder / "old-folder", 48);
  age(folder / "old-link", 25);
  age(folder / "old-folder-link", 25);
  age(outside, 48);

  const stdfs::path written = write_prompt_file_in(folder, "new");

  struct Case {
    stdfs::path path;
    bool kept;
  };
  const Case cases[] = {
      {folder / "old.md", false},
      {folder / "recent.md", true},
      {folder / "future.md", true},
      {folder / "old-folder" / "inner.md", true},
      {folder / "old-link", false},
      {folder / "old-folder-link", false},
      {outside, true},
      {temp.path(), true},
      {written, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stdfs::exists(stdfs::symlink_status(c.path)), c.kept) << c.path;
  }
}

TEST(PromptFile, FolderRules) {
  vesk::testing::TempDir temp;
  const std::string refused = "could not write the prompt file: ";

  // A link in the folder's place is not followed, wherever it points.
  const stdfs::path target = temp / "elsewhere";
  stdfs::create_directories(target);
  stdfs::create_symlink(target, temp / "linked");
  EXPECT_TRUE(refusal(temp / "linked", "x").starts_with(refused));
  EXPECT_TRUE(stdfs::is_empty(target));

  // A file in the folder's place, or in place of a parent.
  write_file(temp / "taken", "x");
  EXPECT_EQ(refusal(temp / "taken", "x"), refused + "it is not a folder of this user");
  EXPECT_TRUE(refusal(temp / "taken" / "prompts", "x").starts_with(refused));

  // A folder of this user that was opened up is made private again and used.
  const stdfs::path open = temp / "open";
  stdfs::create_directories(open);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  const stdfs::path written = write_prompt_file_in(open, "x");
  EXPECT_EQ(mode_of(open), 0700u);
  EXPECT_EQ(read_file(written), "x");

  // Another user's folder is refused (only root can hand a folder to another user).
  const stdfs::path foreign = temp / "foreign";
  stdfs::create_directories(foreign);
  if (::chown(foreign.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "not root: no foreign folder";
  EXPECT_EQ(refusal(foreign, "x"), refused + "it is not a folder of this user");
  EXPECT_TRUE(stdfs::is_empty(foreign));
}

TEST(PromptFile, DefaultFolderIsPromptsInTheProgramHome) {
  vesk::testing::TempDir temp;
  std::optional<std::string> old_home;
  if (const char* old = std::getenv("VESK_HOME")) old_home = old;
  ::setenv("VESK_HOME", (temp / "home").c_str(), 1);
  const stdfs::path path = write_prompt_file("hello");
  if (old_home) {
    ::setenv("VESK_HOME", old_home->c_str(), 1);
  } else {
    ::unsetenv("VESK_HOME");
  }
  EXPECT_EQ(path.parent_path(), temp / "home" / "prompts");
  EXPECT_EQ(read_file(path), "hello");
}

}  // namespace
}  // namespace vesk::core::agents
