// A temporary bots root with a catalog store and bot folders, for the catalog's tests.
#pragma once

#include <memory>
#include <string>

#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/registry/creation.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots::test {

inline core::secrets::Sealer catalog_test_sealer() {
  core::secrets::Sealer::Key key{};
  key.fill(7);
  return core::secrets::Sealer(key);
}

struct CatalogHome {
  vesk::testing::TempDir home;
  std::shared_ptr<CatalogStore> store = new_catalog_store(home / "bots", catalog_test_sealer());

  // Makes the bot folder `<bots>/<id>` with a bot named `name`.
  void add_bot(const std::string& id, const std::string& name) const {
    const HeldFolder root = create_held_subdir(open_held_root(home.path()), "bots");
    BotSettings settings = default_bot_settings();
    settings.name = name;
    write_new_bot_files(create_held_subdir(root, id), settings, "");
  }
  std::string add_account(CatalogProvider provider, github::Secret secret) const {
    add_catalog_account(*store, "label", provider, std::move(secret));
    return read_connector_settings(*store).accounts.back().id;
  }
};

inline github::Secret user_secret(std::string token) {
  return github::GitHubUserSecret{"Iv1.client", std::move(token), "ghr_refresh-secret", 10, 20};
}

}  // namespace vesk::desktop::bots::test
