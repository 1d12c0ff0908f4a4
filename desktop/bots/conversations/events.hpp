// The two events of a conversation's turns and messages: "bot-turns-changed" only invalidates
// (the screen reads the turns and the conversation again), "chat-message-added" carries the
// message saved to a conversation.
#pragma once

#include <string>

#include "core/json/json.hpp"
#include "desktop/bots/conversations/records.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::bots {

struct BotTurnsChanged {
  std::string thread;
};
// clang-format off
VESK_JSON_RECORD(BotTurnsChanged, .module("vesk_ide_lib::bots::bot_turn_ipc")
    .doc(" A bot's turns changed: one was queued, started, answered, cancelled, or interrupted. The screen\n"
         " reads the turns and the conversation again. `thread` is the chat's key, `bot:<id>:<thread>`.")
    .fields(VESK_FIELD(thread)))
// clang-format on

struct ChatMessageAdded {
  std::string thread;
  ChatMessage message;
};
// clang-format off
VESK_JSON_RECORD(ChatMessageAdded, .module("vesk_ide_lib::bots::bots_events")
    .doc(" A message was saved to a channel's conversation, so the chat shows it as soon as it is written.")
    .fields(VESK_FIELD(thread), VESK_FIELD(message)))
// clang-format on

// Records both payloads in the registry.
void declare_conversation_events(ipc::EventRegistry& registry);

}  // namespace vesk::desktop::bots
