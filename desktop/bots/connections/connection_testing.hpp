// Test parts of the connection tests: a store in a temporary home with bot folders whose markers
// are claimed, a catalog given as a table, and the fake relay.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/bots/connections/connections.hpp"
#include "testing/fake_relay.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {

// The catalog as a table: the grants of each bot incarnation; owners are read from the folders.
struct TableCatalog : ConnectionCatalog {
  std::filesystem::path root;
  struct Grant {
    std::string bot;
    std::string incarnation;
    std::string repository_id;
    GitEventGrant grant;
  };
  std::vector<Grant> grants;
  bool grants_hold = true;

  bool bot_owner_matches(std::string_view bot, std::string_view owner) const override {
    return bots::bot_owner_matches(root, bot, owner);
  }
  std::optional<GitEventGrant> github_grant(std::string_view bot, std::string_view incarnation,
                                            std::string_view repository_id) const override {
    for (const Grant& g : grants) {
      if (g.bot == bot && g.incarnation == incarnation && g.repository_id == repository_id) {
        return g.grant;
      }
    }
    return std::nullopt;
  }
  bool confirms_grant(std::string_view, std::string_view, const GitEventGrant&) const override {
    return grants_hold;
  }
};

class ConnectionsFixture : public ::testing::Test {
 protected:
  testing::TempDir home_;
  std::filesystem::path root_ = home_ / "bots";
  std::shared_ptr<BotConnections> store_ =
      std::make_shared<BotConnections>(bot_connections_path(home_.path()), test_sealer());

  static std::shared_ptr<const core::secrets::Sealer> test_sealer() {
    core::secrets::Sealer::Key key{};
    key.fill(3);
    return std::make_shared<const core::secrets::Sealer>(key);
  }

  // A bot folder with its marker claimed; the marker.
  std::string make_bot(const std::string& id) {
    const std::filesystem::path folder = root_ / id;
    std::filesystem::create_directories(folder);
    testing::write_file(folder / "bot.json", "{}");
    return claim_connections_owner(folder);
  }
  // The bot deleted and made again under the same id: a new marker.
  std::string remake_bot(const std::string& id) {
    std::filesystem::remove_all(root_ / id);
    return make_bot(id);
  }

  std::vector<Connection> stored() {
    const auto lock = store_->lock_file();
    return load_bot_connections(*store_);
  }
  void store(const std::vector<Connection>& all) {
    const auto lock = store_->lock_file();
    save_bot_connections(*store_, all);
  }
};

}  // namespace vesk::desktop::bots
