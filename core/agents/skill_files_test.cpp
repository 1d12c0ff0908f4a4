// Skill files on a real file system: written with their parents, replaced whole, removed with
// what the user put beside them, other skills untouched.
#include "core/agents/skill_files.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

namespace fs = std::filesystem;
using vesk::testing::read_file;
using vesk::testing::write_file;

TEST(SkillFiles, WriteReplaceAndRemove) {
  vesk::testing::TempDir root;
  const auto skills = root / "config" / "claude" / "skills";
  write_file(skills / "other" / "SKILL.md", "another skill");

  ASSERT_FALSE(write_skill_file(skills, "first"));
  EXPECT_EQ(read_file(skills / "vesk" / "SKILL.md"), "first");
  ASSERT_FALSE(write_skill_file(skills, "second"));
  EXPECT_EQ(read_file(skills / "vesk" / "SKILL.md"), "second");
  // Only the skill file is in the folder: the new text arrived by a rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(skills / "vesk"), fs::directory_iterator()), 1);

  write_file(skills / "vesk" / "notes" / "mine.md", "user file");
  ASSERT_FALSE(remove_skill_folder(skills));
  EXPECT_FALSE(fs::exists(skills / "vesk"));
  EXPECT_EQ(read_file(skills / "other" / "SKILL.md"), "another skill");
  EXPECT_FALSE(remove_skill_folder(skills));
  EXPECT_FALSE(remove_skill_folder(root / "never" / "made"));
}

TEST(SkillFiles, HarnessSkillIsRenderedForTheExecutableOrSaysWhyNot) {
  vesk::testing::TempDir root;
  const auto produce = [](const fs::path& executable) {
    return "skill for " + executable.string();
  };
  EXPECT_EQ(write_harness_skill(std::nullopt, root / "skills", produce),
            "the app's executable could not be found");
  EXPECT_FALSE(fs::exists(root / "skills"));

  EXPECT_EQ(write_harness_skill(fs::path("/opt/vesk"), root / "skills", produce), std::nullopt);
  EXPECT_EQ(read_file(root / "skills" / "vesk" / "SKILL.md"), "skill for /opt/vesk");

  // A skills folder that is a file cannot hold the skill: the system's reason comes back.
  write_file(root / "blocked", "");
  EXPECT_EQ(write_harness_skill(fs::path("/opt/vesk"), root / "blocked", produce),
            "Not a directory");
}

}  // namespace
}  // namespace vesk::core::agents
