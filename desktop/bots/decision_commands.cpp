#include "desktop/bots/decision_commands.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/bots/bots_root.hpp"
#include "desktop/bots/decision_key.hpp"
#include "desktop/bots/decision_model.hpp"
#include "desktop/config/config_store.hpp"

namespace vesk::desktop::bots {

using ipc::State;

void register_decision_commands(ipc::CommandTable& table) {
  table.add("bots_teb_status", {"root"}, "", [](State<BotsRoot> root) {
    return decision_key_status(decision_key_path(root->path));
  });
  table.add("bots_teb_save_key", {"root", "key"}, "", [](State<BotsRoot> root, std::string key) {
    const auto path = decision_key_path(root->path);
    save_decision_key(path, key);
    return decision_key_status(path);
  });
  table.add("bots_teb_clear_key", {"root"}, "", [](State<BotsRoot> root) {
    const auto path = decision_key_path(root->path);
    clear_decision_key(path);
    return decision_key_status(path);
  });
  table.add("bots_teb_test", {"decider"}, "",
            [](State<TebDecider> decider) { return decider->test_decision_key(); });
}

void start_decision_model(ipc::AppHandle& app, const std::filesystem::path& home) {
  TebSettings settings;
  settings.key_file = decision_key_path(bots_root_of(home).path);
  settings.base_url = decider_base_url(std::getenv("VESK_DECIDER_URL"));
  settings.enabled = [store = app.states().get<config::ConfigStore>()] {
    return store && store->current_config().bots.decider.enabled;
  };
  auto decider = std::make_shared<TebDecider>(std::move(settings));
  app.states().manage(std::static_pointer_cast<RoomRouter>(decider));
  app.states().manage(std::move(decider));
}

}  // namespace vesk::desktop::bots
