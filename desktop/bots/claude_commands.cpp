#include "desktop/bots/claude_commands.hpp"

#include <string>

#include "desktop/bots/claude_models.hpp"
#include "desktop/config/config_store.hpp"

namespace vesk::desktop::bots {

using ipc::State;

void register_claude_commands(ipc::CommandTable& table) {
  table.add("bots_models", {"store", "provider"}, "",
            [](State<config::ConfigStore> store, std::string provider) {
              const bool chatgpt_on = store->current_config().bots.chatgpt.enabled;
              // The ChatGPT engine answers its own list once it is part of the program.
              std::function<BotModelCatalog()> chatgpt;
              if (!chatgpt_on) {
                chatgpt = [] {
                  return empty_model_catalog(ModelCatalogState::Disabled,
                                             std::string(kChatGptDisabledDetail));
                };
              }
              return provider_model_catalog(provider, chatgpt);
            });
}

}  // namespace vesk::desktop::bots
