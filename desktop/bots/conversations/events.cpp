#include "desktop/bots/conversations/events.hpp"

namespace vesk::desktop::bots {

void declare_conversation_events(ipc::EventRegistry& registry) {
  registry.record<BotTurnsChanged>();
  registry.record<ChatMessageAdded>();
}

}  // namespace vesk::desktop::bots
