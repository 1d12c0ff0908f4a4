// The latest message of each bot's own conversations, as one plain line for the bots list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/unix_secs.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/conversations/records.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

struct BotMessagePreview {
  std::string bot;
  std::string thread;
  Author author = Author::User;
  std::string text;
  core::fs::UnixSecs at;
  bool operator==(const BotMessagePreview&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BotMessagePreview, .module("vesk_ide_lib::bots::bot_thread")
    .doc(" A short, plain text preview across a bot's direct conversations.")
    .fields(VESK_FIELD(bot), VESK_FIELD(thread), VESK_FIELD(author), VESK_FIELD(text),
            VESK_FIELD(at)))
// clang-format on

// The newest latest-standing message among the bot's threads (of equal times, the thread listed
// later), or none. A thread that does not resolve or read is passed over.
std::optional<BotMessagePreview> bot_message_preview(const HeldFolder& bot, std::string_view id);

// One preview per bot that has one, in the order of the bots list. Throws BotError when the bots
// cannot be listed; a missing root lists none.
std::vector<BotMessagePreview> bot_message_previews(const std::filesystem::path& root);

}  // namespace vesk::desktop::bots
