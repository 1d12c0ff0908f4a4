#include "desktop/bots/connections/polling.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/bots/connections/actions.hpp"
#include "desktop/bots/connections/connection_testing.hpp"
#include "desktop/bots/connections/relay_client.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
namespace ca = connection_action;

TEST(ApplyReadbackTest, TheViewTakesTheRelayStateAndItsNewestDistinctDeliveries) {
  ConnectionView view;
  view.kind = ConnectionKind::Github;
  Readback back;
  back.enabled = true;
  back.signing_version = 2;
  for (uint32_t i = 0; i < 60; ++i) {
    back.deliveries.push_back({i / 2 * 2 == i ? i : i - 1, 100 + i, DeliveryKind::Received,
                               i == 10 ? std::optional<uint64_t>(12) : std::nullopt});
  }
  ASSERT_TRUE(apply_readback(view, back));
  EXPECT_TRUE(view.enabled);
  EXPECT_EQ(view.signing_version, std::nullopt) << "version 2 is only for generic webhooks";
  ASSERT_EQ(view.recent.size(), 30u) << "each of the 30 distinct ids once";
  EXPECT_EQ(view.recent.front().id, 58u);
  EXPECT_EQ(view.recent.back().id, 0u);
  EXPECT_EQ(view.recent[24].run_id, "12");
  EXPECT_FALSE(apply_readback(view, back)) << "the same state again changes nothing";

  for (uint32_t i = 100; i < 160; ++i) back.deliveries.push_back({i, i, DeliveryKind::Test, {}});
  ASSERT_TRUE(apply_readback(view, back));
  ASSERT_EQ(view.recent.size(), 50u);
  EXPECT_EQ(view.recent.front().id, 159u);
  EXPECT_EQ(view.recent.back().id, 110u);

  ConnectionView generic;
  generic.signing_version = 2;
  Readback v1;
  v1.signing_version = 1;
  EXPECT_TRUE(apply_readback(generic, v1));
  EXPECT_EQ(generic.signing_version, std::nullopt);
  v1.signing_version = 7;
  EXPECT_FALSE(apply_readback(generic, v1)) << "an unknown version is ignored";
  v1.signing_version = 2;
  EXPECT_TRUE(apply_readback(generic, v1));
  EXPECT_EQ(generic.signing_version, 2);
}

class ConnectionPollingTest : public ConnectionsFixture {
 protected:
  testing::FakeRelay relay_;
  std::vector<std::string> announced_;

  void SetUp() override {
    store_->set_change_listener([this](const std::string& bot) { announced_.push_back(bot); });
  }

  // An enabled relay connection of the bot.
  std::string enabled_connection(const ConnectionActor& actor) {
    const std::string id = bot_connections_action(*store_, actor,
                                                  ca::Create{relay_.origin(), relay_.admin_key(),
                                                             ConnectionKind::Generic, ""})
                               .connections.back()
                               .id;
    bot_connections_action(*store_, actor, ca::Test{id});
    bot_connections_action(*store_, actor, ca::SetEnabled{id, true});
    return id;
  }

  // The hook ids read back since the last call, in order.
  std::vector<std::string> read_backs() {
    std::vector<std::string> ids;
    const json::Value log = relay_.log();
    const auto& entries = log.as_array();
    for (size_t i = seen_; i < entries.size(); ++i) {
      const auto& e = entries[i].as_object();
      const std::string path = e.find("path")->as_string();
      if (e.find("method")->as_string() == "GET") ids.push_back(path.substr(path.rfind('/') + 1));
    }
    seen_ = entries.size();
    return ids;
  }
  size_t seen_ = 0;
};

TEST_F(ConnectionPollingTest, TurnsGoRoundTheRefreshableConnectionsOfCurrentOwners) {
  uint64_t turn = 0;
  run_polling_turn(*store_, root_, turn);
  EXPECT_EQ(turn, 0u) << "nothing to refresh";
  EXPECT_EQ(relay_.calls(), 0u);

  const ConnectionActor a{"alpha", make_bot("alpha"), {}, {}};
  const ConnectionActor b{"beta", make_bot("beta"), {}, {}};
  const std::string first = enabled_connection(a);
  const std::string second = enabled_connection(b);
  const std::string third = enabled_connection(a);
  // Neither a disabled one nor one of a bot without its marker is read back.
  bot_connections_action(
      *store_, a, ca::Create{relay_.origin(), relay_.admin_key(), ConnectionKind::Generic, ""});
  read_backs();
  for (int i = 0; i < 6; ++i) run_polling_turn(*store_, root_, turn);
  EXPECT_EQ(read_backs(), (std::vector<std::string>{first, second, third, first, second, third}));

  std::filesystem::remove(root_ / "beta" / kConnectionsOwnerFile);
  for (int i = 0; i < 3; ++i) run_polling_turn(*store_, root_, turn);
  EXPECT_EQ(read_backs(), (std::vector<std::string>{first, third}));
  testing::write_file(root_ / "beta" / kConnectionsOwnerFile, std::string(32, 'f'));
  for (int i = 0; i < 3; ++i) run_polling_turn(*store_, root_, turn);
  EXPECT_EQ(read_backs(), (std::vector<std::string>{first, third}));
  EXPECT_EQ(turn, 12u);
}

TEST_F(ConnectionPollingTest, ARefreshStoresAndAnnouncesOnlyChangesItStillOwns) {
  const ConnectionActor a{"alpha", make_bot("alpha"), {}, {}};
  const std::string id = enabled_connection(a);
  announced_.clear();
  const std::string before = testing::read_file(store_->path());
  Connection read = stored().at(0);
  refresh_relay_connection(*store_, read);
  EXPECT_EQ(testing::read_file(store_->path()), before) << "the same state writes nothing";
  EXPECT_TRUE(announced_.empty());

  json::Object received;
  json::Array deliveries;
  json::Object d;
  d.set("id", json::Value(9));
  d.set("at", json::Value(1700000009));
  d.set("kind", json::Value("received"));
  d.set("runId", json::Value(31));
  deliveries.push_back(json::Value(d));
  received.set("deliveries", json::Value(deliveries));
  relay_.set_hook(id, received);

  // The connection changed while the refresh waited for the relay: the newer state wins.
  bot_connections_action(*store_, a, ca::SetEnabled{id, false});
  const std::string changed = testing::read_file(store_->path());
  refresh_relay_connection(*store_, read);
  EXPECT_EQ(testing::read_file(store_->path()), changed);

  read = stored().at(0);
  announced_.clear();
  refresh_relay_connection(*store_, read);
  const Connection now = stored().at(0);
  EXPECT_EQ(now.generation, read.generation + 1);
  ASSERT_EQ(now.view.recent.size(), 1u);
  EXPECT_EQ(now.view.recent[0].run_id, "31");
  EXPECT_EQ(announced_, std::vector<std::string>{"alpha"});
}

TEST_F(ConnectionPollingTest, TheThreadStopsWhenItsOwnerEnds) {
  auto polling = start_connection_polling(store_, root_);
  ASSERT_TRUE(polling);
  polling.reset();
}

}  // namespace
}  // namespace vesk::desktop::bots
