#include "desktop/bots/connections/commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/connections/connection_testing.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

// The receiver side as the command sees it: whether a receiver was started, and the receipts of
// direct deliveries.
struct RecordingHost : DirectWebhookHost {
  bool running = false;
  int starts = 0;
  std::vector<std::string> tests;
  uint16_t ensure_receiver() override {
    ++starts;
    running = true;
    return 47999;
  }
  std::optional<uint16_t> receiver_port() override {
    return running ? std::optional<uint16_t>(47999) : std::nullopt;
  }
  void send_test_delivery(const BotConnections&, const Connection& c, uint16_t) override {
    tests.push_back(c.view.id);
  }
  std::vector<ConnectionDelivery> direct_receipts(std::string_view) override {
    std::vector<ConnectionDelivery> receipts;
    for (uint32_t id = 60; id > 0; --id) receipts.push_back({id, id, DeliveryKind::Received, {}});
    return receipts;
  }
};

class ConnectionCommandsTest : public ConnectionsFixture {
 protected:
  ipc::testing::CommandHarness harness_{[] {
    ipc::CommandTable table;
    register_connection_commands(table);
    return table;
  }()};
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  std::vector<std::string> announced_;

  void SetUp() override {
    auto service = std::make_shared<BotConnectionService>(store_);
    harness_.manage<DirectWebhookHost>(host_);
    store_->set_change_listener([this](const std::string& bot) { announced_.push_back(bot); });
    harness_.manage(service);
    harness_.manage(std::make_shared<BotsRoot>(BotsRoot{root_}));
    std::filesystem::create_directories(root_ / "alpha");
    testing::write_file(root_ / "alpha" / "bot.json", "{}");
  }

  ipc::Reply call(const std::string& bot, const std::string& request,
                  const std::string& window = "main") {
    ipc::CallContext context;
    context.window = window;
    return harness_.call("bots_connections",
                         R"({"botId":")" + bot + R"(","request":)" + request + "}", context);
  }
  std::string message(const ipc::Reply& reply) {
    EXPECT_FALSE(reply.ok);
    const json::Value* m = reply.value.get("message");
    return m && m->is_string() ? m->as_string() : json::to_string(reply.value);
  }
};

TEST_F(ConnectionCommandsTest, CallsAreRefusedInTheirOrder) {
  const std::filesystem::path marker = root_ / "alpha" / kConnectionsOwnerFile;
  EXPECT_NE(json::to_string(call("alpha", R"({"action":"nope"})", "other").value)
                .find("unknown variant `nope`"),
            std::string::npos)
      << "a request that does not read is refused before the window";
  EXPECT_EQ(message(call("alpha", R"({"action":"list"})", "other")),
            "Open the bot in Vesk to manage its connections.");
  EXPECT_EQ(
      message(call(
          "ghost",
          R"({"action":"create","relay":"r","token":"t","kind":"githubEvents","repo":"o/r"})")),
      "Choose a repository granted to this bot.");
  EXPECT_EQ(
      message(call("ghost",
                   R"({"action":"create","relay":"r","token":"t","kind":"generic","repo":""})")),
      "there is no bot with that id");

  const ipc::Reply listed = call("alpha", R"({"action":"list"})");
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(json::to_string(listed.value), R"({"connections":[],"signingSecret":null})");
  EXPECT_FALSE(std::filesystem::exists(marker)) << "listing claims no marker";
  EXPECT_TRUE(announced_.empty());
  EXPECT_EQ(host_->starts, 0);
}

TEST_F(ConnectionCommandsTest, TheTriggerRuntimesReceiverIsAStateOfTheCommand) {
  ipc::testing::CommandHarness without_triggers{[] {
    ipc::CommandTable table;
    register_connection_commands(table);
    return table;
  }()};
  without_triggers.manage(std::make_shared<BotConnectionService>(store_));
  without_triggers.manage(std::make_shared<BotsRoot>(BotsRoot{root_}));
  ipc::CallContext context;
  context.window = "main";
  const ipc::Reply reply = without_triggers.call(
      "bots_connections", R"({"botId":"alpha","request":{"action":"list"}})", context);
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value.as_string(),
            "state not managed for field `triggers` on command `bots_connections`. Register the "
            "state at start-up before the command is used.");
}

TEST_F(ConnectionCommandsTest, DirectWebhooksStartTheReceiverWhenTheyNeedIt) {
  const ipc::Reply made = call("alpha", R"({"action":"createDirect","publicOrigin":""})");
  ASSERT_TRUE(made.ok) << json::to_string(made.value);
  EXPECT_TRUE(std::filesystem::exists(root_ / "alpha" / kConnectionsOwnerFile));
  EXPECT_EQ(host_->starts, 1);
  EXPECT_EQ(announced_, std::vector<std::string>{"alpha"});
  const std::string id = made.value.get("connections")->as_array().at(0).get("id")->as_string();
  EXPECT_TRUE(made.value.get("signingSecret")->is_string());
  EXPECT_EQ(made.value.get("connections")->as_array().at(0).get("recent")->as_array().size(), 50u)
      << "a direct webhook lists its newest 50 receipts";

  host_->running = false;
  ASSERT_TRUE(call("alpha", R"({"action":"setEnabled","id":")" + id + R"(","enabled":false})").ok);
  EXPECT_EQ(host_->starts, 1) << "disabling needs no receiver";
  announced_.clear();
  for (const std::string& quiet :
       {std::string(R"({"action":"list"})"), R"({"action":"refresh","id":")" + id + "\"}"}) {
    ASSERT_TRUE(call("alpha", quiet).ok);
  }
  EXPECT_TRUE(announced_.empty());
  EXPECT_EQ(host_->starts, 1);

  ASSERT_TRUE(call("alpha", R"({"action":"test","id":")" + id + "\"}").ok);
  EXPECT_EQ(host_->starts, 2);
  EXPECT_EQ(host_->tests, std::vector<std::string>{id});
  EXPECT_EQ(announced_, std::vector<std::string>{"alpha"});
  host_->running = false;
  const ipc::Reply enabled =
      call("alpha", R"({"action":"setEnabled","id":")" + id + R"(","enabled":true})");
  ASSERT_TRUE(enabled.ok) << json::to_string(enabled.value);
  EXPECT_EQ(host_->starts, 3);
  EXPECT_TRUE(enabled.value.get("connections")->as_array().at(0).get("enabled")->as_bool());
  EXPECT_TRUE(enabled.value.get("signingSecret")->is_null());
}

}  // namespace
}  // namespace vesk::desktop::bots
