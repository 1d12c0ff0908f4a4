#include "core/fs/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "testing/temp_dir.hpp"

namespace vesk::core::fs {
namespace {

TEST(AtomicWrite, CreatesReplacesAndLeavesNoTemporaryFiles) {
  testing::TempDir dir;
  auto target = dir / "a" / "b" / "state.json";
  write_file_atomically(target, "first", 0600);
  EXPECT_EQ(testing::read_file(target), "first");
  write_file_atomically(target, "second, longer");
  EXPECT_EQ(testing::read_file(target), "second, longer");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

// A failed save gives the system's own text, which callers put after their own words.
TEST(AtomicWrite, AFailureIsTheSystemsOwnText) {
  testing::TempDir dir;
  const auto folder = dir / "taken";
  std::filesystem::create_directories(folder / "inside");
  try {
    write_file_atomically(folder, "x");
    ADD_FAILURE() << "a folder was replaced";
  } catch (const std::system_error& e) {
    EXPECT_STREQ(e.what(), std::generic_category().message(e.code().value()).c_str());
    EXPECT_EQ(e.code().value(), EISDIR);
  }
  testing::write_file(dir / "file", "");
  try {
    write_file_atomically(dir / "file" / "below", "x");
    ADD_FAILURE() << "a file was taken for a folder";
  } catch (const std::system_error& e) {
    EXPECT_STREQ(e.what(), std::generic_category().message(e.code().value()).c_str());
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
}

// A new file gets the given mode; a replaced one keeps its own, whatever the caller passes.
TEST(AtomicWrite, AReplacedFileKeepsItsMode) {
  testing::TempDir dir;
  struct Case {
    std::optional<mode_t> before;  // none: no file yet
    mode_t asked;
    mode_t after;
  };
  const Case cases[] = {
      {std::nullopt, 0600, 0600}, {std::nullopt, 0644, 0644}, {0600, 0644, 0600},
      {0640, 0600, 0640},         {0755, 0644, 0755},
  };
  for (const Case& c : cases) {
    const auto target = dir / "file";
    std::filesystem::remove(target);
    if (c.before) {
      testing::write_file(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), *c.before), 0);
    }
    write_file_atomically(target, "new", c.asked);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before.value_or(0) << " " << c.asked;
  }
}

TEST(AtomicWrite, KnowsItsOwnTemporaryNames) {
  EXPECT_TRUE(is_atomic_write_temporary(".state.json.tmp-a1B2c3"));
  for (const char* other : {"state.json.tmp-a1B2c3", ".state.json.tmp-a1B2c", ".state.json.tmp-a1B2c!",
                            ".tmp-a1B2c3", "config.json", ".state.json.tmp-a1B2c3x"}) {
    EXPECT_FALSE(is_atomic_write_temporary(other)) << other;
  }
}

TEST(AtomicWrite, ConcurrentSavesNeverTearTheFile) {
  testing::TempDir dir;
  auto target = dir / "shared.txt";
  std::vector<std::thread> writers;
  for (char c : {'a', 'b', 'c', 'd'}) {
    writers.emplace_back([&, c] {
      for (int i = 0; i < 20; ++i) write_file_atomically(target, std::string(100000, c));
    });
  }
  for (auto& t : writers) t.join();
  std::string content = testing::read_file(target);
  ASSERT_EQ(content.size(), 100000u);
  EXPECT_EQ(content, std::string(100000, content[0]));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicWrite, FailureLeavesTheTargetAndNoTemporaryFile) {
  testing::TempDir dir;
  auto target = dir / "busy";
  testing::write_file(target / "inside.txt", "kept");  // a folder cannot be replaced by a file
  EXPECT_THROW(write_file_atomically(target, "new"), std::system_error);
  EXPECT_EQ(testing::read_file(target / "inside.txt"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace vesk::core::fs
