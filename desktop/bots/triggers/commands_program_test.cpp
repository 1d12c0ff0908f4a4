// `bots_triggers` in the running program: a bot's direct webhook offered as a source, a rule
// saved disabled, enabled, and removed once. On a new home, the first direct webhook is made,
// tested and enabled as soon as the program answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/json.hpp"
#include "core/secrets/sealer.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;

// A loopback port that was free a moment ago.
std::string free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return std::to_string(ntohs(address.sin_port));
}

class TriggerCommandsProgramTest : public ::testing::Test {
 protected:
  TriggerCommandsProgramTest() {
    std::ofstream(folders_.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
    const fs::path bot = folders_.home / "bots" / "ana";
    vesk::testing::write_file(bot / "bot.json", R"({"name":"Ana"})");
    vesk::testing::write_file(bot / "INSTRUCTIONS.md", "Be brief.");
    // The program's sealer, so that the stored secret opens under its key.
    auto sealer = std::make_shared<const core::secrets::Sealer>(
        core::secrets::open_sealer(core::secrets::secret_key_path(folders_.data / "dev.vesk.ide")));
    BotConnections connections(bot_connections_path(folders_.home), sealer);
    Connection source;
    source.bot = "ana";
    source.incarnation = claim_connections_owner(bot);
    source.token = std::string(64, 's');
    source.view.id = "0123456789abcdef0123456789abcdef";
    source.view.url = "http://127.0.0.1:47180/hooks/" + source.view.id;
    source.view.local_url = source.view.url;
    source.view.signing_version = 2;
    source.view.enabled = true;
    source.view.tested = true;
    const auto lock = connections.lock_file();
    save_bot_connections(connections, {source});
  }

  json::Value triggers(vesk::testing::RunningIde& ide, const std::string& request) {
    return ide.call("bots_triggers", R"({"botId":"ana","request":)" + request + "}");
  }

  vesk::testing::TempDir dir_;
  vesk::testing::IdeFolders folders_ = vesk::testing::IdeFolders::under(dir_.path());
};

TEST_F(TriggerCommandsProgramTest, ListsSavesEnablesAndRemovesRules) {
  // A port of its own for the receiver the runner starts, away from every other program's.
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders_, {{"VESK_BOT_WEBHOOK_PORT", free_port()}});
  json::Value reply = triggers(ide, R"({"action":"list"})");
  ASSERT_EQ(reply.get("ok")->as_bool(), true) << json::to_string(reply);
  EXPECT_EQ(json::to_string(*reply.get("data")),
            R"({"triggers":[],"sources":[{"id":"0123456789abcdef0123456789abcdef",)"
            R"("label":"Direct webhook","kind":"generic","active":true}],"runs":[]})");

  reply = triggers(ide, R"({"action":"save","config":{"name":"Deliveries",)"
                        R"("sourceId":"0123456789abcdef0123456789abcdef",)"
                        R"("events":["webhook.received"],"ignoreDrafts":false,)"
                        R"("instructions":"Look at it."}})");
  ASSERT_EQ(reply.get("ok")->as_bool(), true) << json::to_string(reply);
  const json::Value& rule = reply.get("data")->get("triggers")->as_array().at(0);
  EXPECT_EQ(rule.get("enabled")->as_bool(), false);
  const std::string id = rule.get("id")->as_string();

  reply = triggers(ide, R"({"action":"enable","id":")" + id + R"(","enabled":true})");
  ASSERT_EQ(reply.get("ok")->as_bool(), true) << json::to_string(reply);
  EXPECT_EQ(reply.get("data")->get("triggers")->as_array().at(0).get("enabled")->as_bool(), true);

  reply = triggers(ide, R"({"action":"remove","id":")" + id + R"("})");
  ASSERT_EQ(reply.get("ok")->as_bool(), true) << json::to_string(reply);
  EXPECT_TRUE(reply.get("data")->get("triggers")->as_array().empty());
  reply = triggers(ide, R"({"action":"remove","id":")" + id + R"("})");
  EXPECT_EQ(json::to_string(*reply.get("error")),
            R"({"kind":"changeRefused","message":"This trigger or connection is no longer )"
            R"(available."})");
}

// A home with nothing in it but the settings: the runner makes the bots root for its lease, so
// it takes the lease on its only try and the first webhook is received.
TEST(NewHomeWebhooks, TheFirstDirectWebhookIsMadeTestedAndEnabledRightAfterStart) {
  vesk::testing::TempDir dir;
  const auto folders = vesk::testing::IdeFolders::under(dir.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders, {{"VESK_BOT_WEBHOOK_PORT", free_port()}});
  const json::Value made_bot =
      ide.call("bots_create", R"({"bot":{"name":"Ana","color":"teal","provider":"claude",)"
                              R"("instructions":"Be brief.","model":null,"team":null}})");
  ASSERT_EQ(made_bot.get("ok")->as_bool(), true) << json::to_string(made_bot);
  const auto connections = [&](const std::string& request) {
    return ide.call("bots_connections", R"({"botId":"ana","request":)" + request + "}");
  };
  json::Value reply;
  EXPECT_TRUE(vesk::testing::eventually(
      [&] {
        reply = connections(R"({"action":"createDirect","publicOrigin":""})");
        return reply.get("ok")->as_bool();
      },
      std::chrono::seconds(5)))
      << json::to_string(reply);
  ASSERT_EQ(reply.get("ok")->as_bool(), true);
  EXPECT_EQ(fs::status(folders.home / "bots").permissions(), fs::perms::owner_all);
  const std::string id =
      reply.get("data")->get("connections")->as_array().at(0).get("id")->as_string();
  reply = connections(R"({"action":"test","id":")" + id + "\"}");
  ASSERT_EQ(reply.get("ok")->as_bool(), true) << json::to_string(reply);
  // The test marks the webhook tested and is not one of its deliveries.
  const json::Value& tested = reply.get("data")->get("connections")->as_array().at(0);
  EXPECT_TRUE(tested.get("tested")->as_bool());
  EXPECT_TRUE(tested.get("recent")->as_array().empty()) << json::to_string(tested);
  reply = connections(R"({"action":"setEnabled","id":")" + id + R"(","enabled":true})");
  ASSERT_EQ(reply.get("ok")->as_bool(), true) << json::to_string(reply);
  const json::Value& view = reply.get("data")->get("connections")->as_array().at(0);
  EXPECT_TRUE(view.get("tested")->as_bool());
  EXPECT_TRUE(view.get("enabled")->as_bool());
}

}  // namespace
}  // namespace vesk::desktop::bots
