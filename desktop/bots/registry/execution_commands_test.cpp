// The execution settings commands through the dispatcher, over a real policy file and a real
// team store.
#include "desktop/bots/registry/execution_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;

ipc::CommandTable execution_table() {
  ipc::CommandTable table;
  register_execution_commands(table);
  return table;
}

class ExecutionCommands : public ::testing::Test {
 protected:
  ExecutionCommands() {
    // The one bot: a folder with its record. "x" has a folder without one, so it is no bot.
    vesk::testing::write_file(home_ / "bots" / "b" / "bot.json", "{}");
    std::filesystem::create_directories(home_ / "bots" / "x");
    harness_.manage(std::make_shared<BotsRoot>(bots_root_of(home_.path())));
    harness_.manage(std::shared_ptr<teams::TeamService>(std::shared_ptr<teams::TeamService>(),
                                                        &team_.service()));
    remote_ = harness_.manage(std::make_shared<remote::RemoteState>(
        home_.path(),
        persistence::open_app_database(persistence::app_database_path(home_.path()))));
  }

  vesk::testing::TempDir home_;
  teams::testing::TeamDatabase team_{{"b"}};
  CommandHarness harness_{execution_table()};
  std::shared_ptr<remote::RemoteState> remote_;
};

TEST_F(ExecutionCommands, AnswerTheMainWindowForAnExistingBot) {
  expect_command_cases(
      harness_,
      {
          {"unknown bot", "bots_execution_set_mode", R"({"bot":"x","mode":"legacy"})", false,
           R"("there is no bot with that id")", ""},
          {"unknown mode", "bots_execution_set_mode", R"({"bot":"b","mode":"Legacy"})", false, "",
           ""},
          {"legacy", "bots_execution_set_mode", R"({"bot":"b","mode":"legacy"})", true, "null", ""},
          {"grant in legacy", "bots_execution_host_grant",
           R"({"bot":"b","hostId":"local","change":"allow"})", false,
           R"("Select Worktree only before assigning a host exception.")", ""},
          {"worktree", "bots_execution_set_mode", R"({"bot":"b","mode":"worktree"})", true, "null",
           ""},
          {"unregistered host", "bots_execution_host_grant",
           R"({"bot":"b","hostId":"devbox","change":"allow"})", false,
           R"("Select a registered host.")", ""},
          {"local", "bots_execution_host_grant",
           R"({"bot":"b","hostId":"local","change":"allow","taskId":null})", true, "null", ""},
          {"task without id", "bots_execution_host_grant",
           R"({"bot":"b","hostId":"local","change":"allowTask"})", false,
           R"("Select a pending task.")", ""},
      });
  // A saved remote host may have its exception.
  const std::string devbox = remote_->registry.save_remote_host(std::nullopt, "Devbox", "devbox",
                                                                std::nullopt).id;
  const ipc::Reply granted = harness_.call(
      "bots_execution_host_grant", R"({"bot":"b","hostId":")" + devbox + R"(","change":"allow"})");
  ASSERT_TRUE(granted.ok) << core::json::to_string(granted.value);
  const ipc::Reply settings = harness_.call("bots_execution_settings", R"({"bot":"b"})");
  ASSERT_TRUE(settings.ok) << core::json::to_string(settings.value);
  const std::string hosts = core::json::to_string(*settings.value.get("alwaysHosts"));
  EXPECT_NE(hosts.find("\"local\""), std::string::npos) << hosts;
  EXPECT_NE(hosts.find("\"" + devbox + "\""), std::string::npos) << hosts;
  EXPECT_EQ(core::json::to_string(*settings.value.get("tasks")), "[]");

  ipc::CallContext other;
  other.window = "preview";
  for (const char* command : {"bots_execution_settings", "bots_execution_set_mode"}) {
    const ipc::Reply reply = harness_.call(command, R"({"bot":"b","mode":"legacy"})", other);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(core::json::to_string(reply.value),
              R"("Open the bot in Vesk to configure its execution permissions.")");
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
