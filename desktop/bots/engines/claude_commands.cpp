#include "desktop/bots/engines/claude_commands.hpp"

#include <string>

#include "desktop/bots/engines/chatgpt_bot_turn.hpp"
#include "desktop/bots/engines/claude_models.hpp"
#include "desktop/config/config_store.hpp"

namespace vesk::desktop::bots {

using ipc::State;

void register_claude_commands(ipc::CommandTable& table) {
  table.add("bots_models", {"app", "store", "provider"}, "",
            [](ipc::AppHandle& app, State<config::ConfigStore> store, std::string provider) {
              const bool chatgpt_on = store->current_config().bots.chatgpt.enabled;
              // The ChatGPT engine answers its own list once the program runs it.
              std::function<BotModelCatalog()> chatgpt;
              if (auto engine = app.states().get<ChatGptBots>()) {
                chatgpt = [engine] { return chatgpt_model_catalog(engine->engine); };
              }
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
