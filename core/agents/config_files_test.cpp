#include "core/agents/config_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

namespace stdfs = std::filesystem;

TEST(ConfigFilesTest, ReplacesThroughATemporaryFileBeside) {
  testing::TempDir temp;
  const stdfs::path settings = temp / "new" / "deeper" / "settings.json";
  replace_config_file(settings, "{}");
  EXPECT_EQ(testing::read_file(settings), "{}");

  const stdfs::path hooks = temp / "hooks";
  testing::write_file(hooks, "old");
  ASSERT_EQ(::chmod(hooks.c_str(), 0444), 0);
  replace_config_file(hooks, "new");
  EXPECT_EQ(testing::read_file(hooks), "new");
  struct stat st{};
  ASSERT_EQ(::stat(hooks.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_FALSE(stdfs::exists(temp / "hooks.tmp"));
  EXPECT_FALSE(stdfs::exists(temp / "new" / "deeper" / "settings.json.tmp"));
}

TEST(ConfigFilesTest, FailureNamesTheTarget) {
  testing::TempDir temp;
  testing::write_file(temp / "blocker", "");
  const stdfs::path target = temp / "blocker" / "settings.json";
  try {
    replace_config_file(target, "{}");
    FAIL();
  } catch (const ConfigWriteError& e) {
    EXPECT_EQ(e.path(), target.string());
    EXPECT_EQ(std::string(e.what()), "could not write " + target.string() + ": Not a directory");
  }
}

TEST(ConfigFilesTest, RemovesToolTransportEntriesInOrder) {
  json::Object object{{"Bash(ls)", true},
                      {"'/opt/vesk' --cli *", true},
                      {"vesk --cli * now", true},
                      {"last", 1}};
  remove_cli_permission_entries(object);
  std::vector<std::string> keys;
  for (const auto& [key, value] : object) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Bash(ls)", "vesk --cli * now", "last"}));
}

TEST(ConfigFilesTest, ParameterLines) {
  EXPECT_EQ(tool_parameter_line("path", json::Value(json::Object{{"type", "string"}}), true),
            "path (string, required)");
  EXPECT_EQ(tool_parameter_line("any", json::Value(json::Object{}), false), "any (any, optional)");
  EXPECT_EQ(tool_parameter_line("odd", json::Value(json::Object{{"type", json::Array{}}}), false),
            "odd (any, optional)");
}

}  // namespace
}  // namespace vesk::core::agents
