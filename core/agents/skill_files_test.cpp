#include "core/agents/skill_files.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

// Two writers at once (an install and a bot's run folder) each leave a whole text: a reader sees one
// of them, never a mix or a cut-off file, and no temporary file stays behind.
TEST(SkillFiles, ConcurrentWritersLeaveOneWholeText) {
  vesk::testing::TempDir home;
  const std::string first(64 * 1024, 'a');
  const std::string second(32 * 1024, 'b');
  write_skill_file(home.path(), first);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = vesk::testing::read_file(home.path() / "vesk" / "SKILL.md");
      if (seen != first && seen != second) ++torn;
    }
  });
  std::thread a([&] { for (int i = 0; i < 200; ++i) write_skill_file(home.path(), first); });
  std::thread b([&] { for (int i = 0; i < 200; ++i) write_skill_file(home.path(), second); });
  a.join();
  b.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home.path() / "vesk")) ++entries;
  EXPECT_EQ(entries, 1);
  remove_skill_folder(home.path());
  EXPECT_FALSE(std::filesystem::exists(home.path() / "vesk"));
}

}  // namespace
}  // namespace vesk::core::agents
