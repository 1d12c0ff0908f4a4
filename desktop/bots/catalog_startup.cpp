#include "desktop/bots/catalog_startup.hpp"

#include "core/secrets/sealer.hpp"
#include "desktop/bots/bot_catalog.hpp"
#include "desktop/bots/bots_root.hpp"

namespace vesk::desktop::bots {

void start_catalog(ipc::AppHandle& app, const std::filesystem::path& home) {
  const auto sealer = app.states().get<core::secrets::Sealer>();
  app.states().manage(new_catalog_store(bots_root_of(home).path, *sealer));
}

}  // namespace vesk::desktop::bots
