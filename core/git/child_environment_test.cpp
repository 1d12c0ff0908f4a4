#include "core/git/child_environment.hpp"

#include <gtest/gtest.h>

namespace vesk::core::git {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

TEST(ChildEnvironment, WithoutAppImageNothingChanges) {
  for (const Env& env :
       {Env{{"PATH", "/usr/bin"}}, Env{{"APPDIR", "/tmp/.mount_x"}, {"PATH", "/tmp/.mount_x/bin"}},
        Env{{"APPIMAGE", "/a.AppImage"}, {"PATH", "/tmp/.mount_x/bin"}},
        Env{{"APPIMAGE", "/a.AppImage"}, {"APPDIR", ""}, {"OWD", "/home"}}}) {
    auto edits = build_child_environment(env);
    EXPECT_TRUE(edits.removals.empty());
    EXPECT_TRUE(edits.settings.empty());
  }
}

TEST(ChildEnvironment, AppImageLauncherVariablesAndFoldersAreDropped) {
  const std::string mount = "/tmp/.mount_vesk";
  auto edits = build_child_environment({
      {"OWD", "/home/u"},
      {"APPIMAGE", "/home/u/vesk.AppImage"},
      {"PATH", mount + "/usr/bin:/usr/bin"},
      {"LD_LIBRARY_PATH", mount + "/usr/lib"},
      {"XDG_DATA_DIRS", mount + "x/share:/usr/share"},  // shares a prefix only, not a folder
      {"HOME", "/home/u"},
      {"APPDIR", mount},
      {"ARGV0", "vesk"},
      {"PYTHONPATH", mount},
  });
  EXPECT_EQ(edits.removals, (std::vector<std::string>{"OWD", "APPIMAGE", "LD_LIBRARY_PATH",
                                                      "APPDIR", "ARGV0", "PYTHONPATH"}));
  EXPECT_EQ(edits.settings, (Env{{"PATH", "/usr/bin"}}));
}

TEST(ChildEnvironment, AMountNamedWithATrailingSeparatorHoldsItsOwnFolder) {
  const auto edits = build_child_environment({{"APPIMAGE", "/a.AppImage"},
                                              {"APPDIR", "/m/"},
                                              {"PYTHONPATH", "/m"},
                                              {"PATH", "/m/bin:/mx/bin:/bin"}});
  EXPECT_EQ(edits.removals, (std::vector<std::string>{"APPIMAGE", "APPDIR", "PYTHONPATH"}));
  EXPECT_EQ(edits.settings, (Env{{"PATH", "/mx/bin:/bin"}}));
}

TEST(ChildEnvironment, TheFirstVariableOfANameCounts) {
  const auto edits = build_child_environment(
      {{"APPIMAGE", "/a.AppImage"}, {"APPDIR", "/m"}, {"PATH", "/m/bin:/bin"}, {"APPDIR", ""}});
  EXPECT_EQ(edits.settings, (Env{{"PATH", "/bin"}}));
  EXPECT_TRUE(build_child_environment(
                  {{"APPIMAGE", "/a"}, {"APPDIR", ""}, {"APPDIR", "/m"}, {"PATH", "/m/bin:/bin"}})
                  .settings.empty());
}

TEST(ChildEnvironment, AListRemovesThenSetsAndTheCallerSetsLast) {
  auto block = EnvironmentBlock::inherit();
  block.set("VESK_TEST_GONE", "1");
  block.set("VESK_TEST_SET", "old");
  apply_environment_list({{"VESK_TEST_GONE", "VESK_TEST_MISSING"}, {{"VESK_TEST_SET", "new"}}},
                         block);
  EXPECT_FALSE(block.get("VESK_TEST_GONE").has_value());
  EXPECT_EQ(block.get("VESK_TEST_SET"), "new");
  block.set("VESK_TEST_SET", "caller");
  EXPECT_EQ(block.get("VESK_TEST_SET"), "caller");
  const auto before = block.get("PATH");
  apply_environment_list({}, block);
  EXPECT_EQ(block.get("PATH"), before);
}

TEST(ChildEnvironment, BlockSetUnsetAndApply) {
  auto block = EnvironmentBlock::inherit();
  block.set("VESK_TEST_VALUE", "a=b");
  EXPECT_EQ(block.get("VESK_TEST_VALUE"), "a=b");
  block.set("VESK_TEST_VALUE", "c");
  EXPECT_EQ(block.get("VESK_TEST_VALUE"), "c");
  block.unset("VESK_TEST_VALUE");
  EXPECT_FALSE(block.get("VESK_TEST_VALUE").has_value());
  block.set("VESK_TEST", "x");
  EXPECT_FALSE(block.get("VESK_TEST_V").has_value());
  char* const* envp = block.envp();
  bool found = false;
  for (; *envp != nullptr; ++envp) found = found || std::string(*envp) == "VESK_TEST=x";
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vesk::core::git
