// The recall block of a turn's prompt: the paragraphs of the bot's memory topics that share the
// most words with the person's message, quoted as the bot's own notes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

// The distinct words of a message: lower-cased runs of letters and digits of at least 4
// characters, in the order they first appear.
std::vector<std::string> recall_words(std::string_view message);

// The recall block for the message; empty when the message is too short or nothing matches.
// Never fails: unreadable topics count as none.
std::string memory_recall_prompt(const HeldFolder& bot, std::string_view message);

}  // namespace vesk::desktop::bots
