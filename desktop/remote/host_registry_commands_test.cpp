#include "desktop/remote/host_registry_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/json/json.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

namespace json = core::json;

class RegistryCommands : public ::testing::Test {
 protected:
  RegistryCommands()
      : database_(persistence::open_app_database(persistence::app_database_path(home_.path()))),
        harness_(table()) {
    state_ = harness_.manage(std::make_shared<RemoteState>(home_.path(), database_));
    harness_.manage(std::make_shared<workspace::WorkspaceService>(
        database_, [this] { return home_ / "worktrees"; }));
  }

  static ipc::CommandTable table() {
    ipc::CommandTable table;
    register_registry_commands(table);
    return table;
  }

  // The answer's JSON value; the test fails when the call was rejected.
  json::Value ok(std::string_view command, std::string_view args = "{}") {
    const ipc::Reply reply = harness_.call(command, args);
    EXPECT_TRUE(reply.ok) << command << " " << json::to_string(reply.value);
    return reply.value;
  }
  // The sentence of a rejected call.
  std::string refused(std::string_view command, std::string_view args) {
    const ipc::Reply reply = harness_.call(command, args);
    EXPECT_FALSE(reply.ok) << command;
    return reply.value.is_string() ? reply.value.as_string() : json::to_string(reply.value);
  }

  vesk::testing::TempDir home_;
  std::shared_ptr<persistence::AppDatabase> database_;
  ipc::testing::CommandHarness harness_;
  std::shared_ptr<RemoteState> state_;
};

TEST_F(RegistryCommands, HostsAreSavedListedAndRemovedWithPlainSentences) {
  const json::Value saved =
      ok("remote_host_save", R"({"id":null,"label":" Box ","alias":"box","serverDirectory":null})");
  const std::string id = saved.get("id")->as_string();
  EXPECT_EQ(json::to_string(saved), R"({"id":")" + id +
                                        R"(","label":"Box","alias":"box","serverDirectory":null,)"
                                        R"("status":"offline","connectionDetail":null})");
  EXPECT_EQ(ok("remote_hosts"), json::Value(json::Array{saved}));

  EXPECT_EQ(refused("remote_host_save", R"({"label":"Other","alias":"BOX"})"),
            "That SSH alias is already saved");
  EXPECT_EQ(refused("remote_host_save",
                    R"({"id":"00000000-0000-4000-8000-000000000000","label":"x","alias":"box"})"),
            "No remote host has that ID");
  EXPECT_EQ(ok("remote_host_save",
               R"({"id":")" + id + R"(","label":"Box","alias":"box","serverDirectory":"/srv"})")
                .get("serverDirectory")
                ->as_string(),
            "/srv");

  // A host with a saved checkout stays.
  state_->registry.replace_remote_checkouts(
      {RemoteWorkspace{.id = "w", .host_id = id, .checkout = {.path = "/p", .head = "h"}}});
  EXPECT_EQ(ok("remote_checkouts").as_array().size(), 1u);
  EXPECT_EQ(refused("remote_host_remove", R"({"id":")" + id + "\"}"),
            "Remove this host's saved checkouts first");
  state_->registry.replace_remote_checkouts({});

  // Its sidebar icon goes with it.
  auto icons = [&] {
    return database_->run([](core::sqlite::Connection& c) {
      return c.query_int64("SELECT count(*) FROM sidebar_icons WHERE kind = 'host'");
    });
  };
  database_->run([&](core::sqlite::Connection& c) {
    c.execute("INSERT INTO sidebar_icons VALUES ('host', ?1, X'00')", id);
  });
  EXPECT_EQ(ok("remote_host_remove", R"({"id":")" + id + "\"}"), json::Value(true));
  EXPECT_EQ(icons(), 0);
  EXPECT_EQ(ok("remote_host_remove", R"({"id":")" + id + "\"}"), json::Value(false));
  EXPECT_EQ(ok("remote_hosts"), json::Value(json::Array{}));
}

TEST_F(RegistryCommands, AProbeThatCannotConnectSaysWhyAndLeavesTheHostOffline) {
  EXPECT_EQ(refused("remote_host_probe", R"({"id":"00000000-0000-4000-8000-000000000000"})"),
            "No remote host has that ID");
  const std::string id =
      ok("remote_host_save", R"({"label":"Box","alias":"box"})").get("id")->as_string();
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", home_.path().c_str(), 1);  // no ssh to start
  const std::string why = refused("remote_host_probe", R"({"id":")" + id + "\"}");
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(why.empty());
  // The status the connection keeps shows with the host.
  const json::Value host = ok("remote_hosts").as_array().at(0);
  EXPECT_EQ(host.get("status")->as_string(), "offline");
  EXPECT_EQ(*host.get("connectionDetail"), json::Value(why));
}

// A fault inside a clone (here the host's install breaking without a sentence) is answered with
// the fixed sentence, never the fault's own text.
TEST_F(RegistryCommands, ACloneThatBreaksAnswersTheFixedSentence) {
  const std::string id =
      ok("remote_host_save", R"({"label":"Box","alias":"box"})").get("id")->as_string();
  state_->hosts.entry_for(HostServerConfig{.host_id = id, .alias = "box"})->install =
      [](const HostServerConfig&) -> InstallOutcome {
    throw std::logic_error("install step 3 of 7");
  };
  EXPECT_EQ(refused("remote_project_clone",
                    R"({"hostId":")" + id + R"(","url":"https://example.com/a/b.git"})"),
            "The remote operation could not finish");
}

TEST_F(RegistryCommands, ARegistryThatCannotImportAnswersItsSentence) {
  vesk::testing::write_file(home_ / "remote" / "hosts.json", R"({"version":2,"hosts":[]})");
  EXPECT_EQ(refused("remote_hosts", "{}"),
            "Remote host registry is invalid: unknown format version. It was not changed");
}

TEST_F(RegistryCommands, SetupArgumentsAreCheckedBeforeAnySshRuns) {
  EXPECT_EQ(refused("remote_host_setup_install", R"({"alias":"box","packages":[]})"),
            "Choose the tools to install first.");
  EXPECT_EQ(refused("remote_host_setup_install", R"({"alias":"box","packages":["gh","gh"]})"),
            "Choose the tools to install first.");
  EXPECT_EQ(refused("remote_host_setup_check", R"({"alias":"-oProxyCommand=x"})"),
            "Enter a plain SSH host alias (letters, digits, dots, underscores or hyphens)");
  // An unknown package word refuses the whole argument.
  const std::string docker =
      refused("remote_host_setup_install", R"({"alias":"box","packages":["docker"]})");
  EXPECT_NE(docker.find("packages"), std::string::npos) << docker;
}

}  // namespace
}  // namespace vesk::desktop::remote
