// The front-end events of the bots (their threads are named by the conversation key). Each
// payload is sent under its type's name in kebab case ("bot-commands-changed"); optional values
// are written as null. The message saved to a channel (`ChatMessageAdded`) is declared with the
// conversation records it carries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/registry/chat_gpt_status.hpp"
#include "desktop/bots/registry/conversation_key.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::bots {

struct BotReplyDelta {
  std::string thread;
  std::string author;
  std::string text;
};
// clang-format off
VESK_JSON_RECORD(BotReplyDelta, .module("vesk_ide_lib::bots::bots_events")
    .doc(" A piece of a reply, as its engine writes it. `thread` is the chat it belongs to (`bot:<id>:<thread>`\n"
         " for a thread of a bot's own chat, `channel:<id>` for a channel) and `author` the bot writing it.")
    .fields(VESK_FIELD(thread), VESK_FIELD(author), VESK_FIELD(text)))
// clang-format on

struct ChannelStatus {
  std::string thread;
  std::string phase;  // "routing", "answering" or "idle"
  std::optional<std::string> author;
  std::vector<std::string> waiting;
};
// clang-format off
VESK_JSON_RECORD(ChannelStatus, .module("vesk_ide_lib::bots::bots_events")
    .doc(" Where a channel's answer stands: `routing` while the router picks who answers, `answering` while a\n"
         " member writes (`author`), and `idle` once nothing is left. `waiting` are the members still to answer.")
    .fields(VESK_FIELD(thread), VESK_FIELD(phase), VESK_FIELD(author), VESK_FIELD(waiting)))
// clang-format on

struct BotConnectionsChanged {
  std::string bot;
};
// clang-format off
VESK_JSON_RECORD(BotConnectionsChanged, .module("vesk_ide_lib::bots::bots_events")
    .doc(" A bot's connection state or deliveries changed. The UI reads the snapshot through IPC.")
    .fields(VESK_FIELD(bot)))
// clang-format on

struct ChatGptAuthChanged {
  ChatGptStatus status;
};
// clang-format off
VESK_JSON_RECORD(ChatGptAuthChanged, .module("vesk_ide_lib::bots::bots_events")
    .doc(" The ChatGPT sign-in changed: an attempt started, ended, or a sign-out finished.")
    .fields(VESK_FIELD(status)))
// clang-format on

struct BotCommandsChanged {
  std::string bot;
};
// clang-format off
VESK_JSON_RECORD(BotCommandsChanged, .module("vesk_ide_lib::bots::bots_events")
    .doc(" The background commands of one bot changed.")
    .fields(VESK_FIELD(bot)))
// clang-format on

// Records the bots' event payloads in the registry.
void declare_bot_events(ipc::EventRegistry& registry);

// Sends "bot-commands-changed" for the bot; answers the failure of the send, which callers drop.
std::optional<std::string> emit_bot_commands_changed(ipc::AppHandle& app, const std::string& bot);

}  // namespace vesk::desktop::bots
