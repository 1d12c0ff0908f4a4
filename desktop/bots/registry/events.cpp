#include "desktop/bots/registry/events.hpp"

#include "core/error/whole_text.hpp"

namespace vesk::desktop::bots {

void declare_bot_events(ipc::EventRegistry& registry) {
  registry.record<ChatGptAuthChanged>();
  registry.record<BotReplyDelta>();
  registry.record<BotCommandsChanged>();
  registry.record<BotConnectionsChanged>();
  registry.record<ChannelStatus>();
}

std::optional<std::string> emit_bot_commands_changed(ipc::AppHandle& app, const std::string& bot) {
  try {
    return ipc::emit(app, BotCommandsChanged{bot});
  } catch (const std::exception& e) {
    // At shutdown the registry may be gone already.
    return core::error_message(e);
  }
}

}  // namespace vesk::desktop::bots
