// The bots' execution settings commands as the program serves them: its command table over the
// states its start-up makes, for a bot created on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/app/testing/program_commands.hpp"
#include "desktop/bots/registry/creation.hpp"
#include "desktop/bots/registry/new_bot_policy.hpp"

namespace vesk::desktop::app {
namespace {
namespace fs = std::filesystem;

class BotExecutionSettings : public program_testing::ProgramCommands {
 protected:
  fs::path bots() const { return root_ / "home" / "bots"; }
};

TEST_F(BotExecutionSettings, AnswerForABotOnDiskAndRefuseAnyOtherId) {
  bots::ExecutionPolicyOfNewBots policy(bots());
  const bots::NewBot ana{"Ana", "sky", "claude", std::nullopt, "Be brief.", std::nullopt};
  ASSERT_EQ(bots::create_bot_folder(bots(), ana, policy).id, "ana");
  // A folder without a record is no bot.
  fs::create_directories(bots() / "bo");

  // A new bot starts in "worktree" mode with nothing granted.
  const ipc::Reply fresh = harness_.call("bots_execution_settings", R"({"bot":"ana"})");
  ASSERT_TRUE(fresh.ok) << core::json::to_string(fresh.value);
  EXPECT_EQ(core::json::to_string(*fresh.value.get("mode")), R"("worktree")");
  EXPECT_EQ(core::json::to_string(*fresh.value.get("alwaysHosts")), "[]");
  EXPECT_EQ(core::json::to_string(*fresh.value.get("tasks")), "[]");

  const std::string missing = R"("there is no bot with that id")";
  ipc::testing::expect_command_cases(
      harness_,
      {
          {"no record", "bots_execution_settings", R"({"bot":"bo"})", false, missing, ""},
          {"no folder", "bots_execution_settings", R"({"bot":"cy"})", false, missing, ""},
          {"not an id", "bots_execution_settings", R"({"bot":"../home"})", false, missing, ""},
          {"mode of no bot", "bots_execution_set_mode", R"({"bot":"cy","mode":"legacy"})", false,
           missing, ""},
          {"legacy", "bots_execution_set_mode", R"({"bot":"ana","mode":"legacy"})", true, "null",
           ""},
      });
  const ipc::Reply settings = harness_.call("bots_execution_settings", R"({"bot":"ana"})");
  ASSERT_TRUE(settings.ok) << core::json::to_string(settings.value);
  EXPECT_EQ(core::json::to_string(*settings.value.get("mode")), R"("legacy")");
  EXPECT_FALSE(fs::exists(bots() / "cy"));
}

}  // namespace
}  // namespace vesk::desktop::app
