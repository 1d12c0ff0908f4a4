#include "core/fs/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "testing/temp_dir.hpp"

namespace vesk::core::fs {
namespace {

TEST(AtomicWrite, CreatesReplacesAndLeavesNoTemporaryFiles) {
  testing::TempDir dir;
  auto target = dir / "a" / "b" / "state.json";
  write_file_atomically(target, "first");
  EXPECT_EQ(testing::read_file(target), "first");
  write_file_atomically(target, "second, longer", 0600);
  EXPECT_EQ(testing::read_file(target), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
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
