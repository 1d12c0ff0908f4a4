#include "desktop/bots/conversations/decision_commands.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/bots/conversations/decision_key.hpp"
#include "desktop/bots/conversations/decision_model.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/config/config_store.hpp"

namespace vesk::desktop::bots {

using ipc::State;

void register_decision_commands(ipc::CommandTable& table) {
  table.add("bots_teb_status", {"root", "sealer"}, "",
            [](State<BotsRoot> root, State<core::secrets::Sealer> sealer) {
              return decision_key_status(decision_key_path(root->path), *sealer);
            });
  table.add("bots_teb_save_key", {"root", "sealer", "key"}, "",
            [](State<BotsRoot> root, State<core::secrets::Sealer> sealer, std::string key) {
              const auto path = decision_key_path(root->path);
              store_decision_key(path, *sealer, key);
              return decision_key_status(path, *sealer);
            });
  table.add("bots_teb_clear_key", {"root", "sealer"}, "",
            [](State<BotsRoot> root, State<core::secrets::Sealer> sealer) {
              const auto path = decision_key_path(root->path);
              clear_decision_key(path);
              return decision_key_status(path, *sealer);
            });
  table.add("bots_teb_test", {"decider"}, "",
            [](State<TebDecider> decider) { return decider->test_decision_key(); });
}

void start_decision_model(ipc::AppHandle& app, const std::filesystem::path& home) {
  TebSettings settings;
  settings.key_file = decision_key_path(bots_root_of(home).path);
  settings.sealer = app.states().get<core::secrets::Sealer>();
  // A plain key from before sealing is sealed now; a failure leaves it readable as it is.
  if (settings.sealer) {
    try {
      seal_plain_decision_key(settings.key_file, *settings.sealer);
    } catch (const BotError&) {
    }
  }
  settings.base_url = decider_base_url(std::getenv("VESK_DECIDER_URL"));
  settings.enabled = [store = app.states().get<config::ConfigStore>()] {
    return store && store->current_config().bots.decider.enabled;
  };
  auto decider = std::make_shared<TebDecider>(std::move(settings));
  app.states().manage(std::static_pointer_cast<RoomRouter>(decider));
  app.states().manage(std::move(decider));
}

}  // namespace vesk::desktop::bots
