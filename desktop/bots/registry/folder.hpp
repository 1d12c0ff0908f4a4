// Bot folders under the bots root: `<root>/<id>` is a bot when the id passes the bot id rule and
// the folder, no link, holds a regular `bot.json`, no link either. Every bot file is reached
// through the no-follow layer. Operations are synchronous file work for the blocking pool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/bots/registry/record.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kBotFolderLog = "vesk_ide_lib::bots::bot_folder";
inline constexpr std::string_view kBotJson = "bot.json";
inline constexpr std::string_view kInstructionsFile = "INSTRUCTIONS.md";

// The bot's folder, held from the bots root down. Throws BotError: UnknownBot ("there is no bot
// with that id") when the id fails the rule or the folder, or its `bot.json`, is missing, a link or
// of the wrong kind; FolderAccess for any other failure of the file system.
HeldFolder open_bot_folder(const std::filesystem::path& root, std::string_view id);
// The path `<root>/<id>` of an existing bot, checked as above.
std::filesystem::path existing_bot_folder(const std::filesystem::path& root, std::string_view id);

// The settings of the folder's `bot.json`. Throws NoFollowError, or json::Error with the
// reader's message when the text does not parse.
BotSettings read_bot_json_in(const HeldFolder& folder);
// Stores the record as the folder's `bot.json`, replacing it in one rename. Throws NoFollowError.
void write_bot_json(const HeldFolder& folder, const BotSettings& settings);
// The text of the folder's `INSTRUCTIONS.md`, which must be UTF-8. Throws NoFollowError.
std::string read_bot_instructions(const HeldFolder& folder);

// Every bot under the root, sorted by name (bytes) and then id. A missing root lists none; a
// folder whose `bot.json` cannot be read is left out with a warning. Links are never listed.
// Throws BotError (FolderAccess) when the root cannot be read.
std::vector<BotSummary> list_bots(const std::filesystem::path& root);

// The bot as its details tab shows it. Throws BotError.
BotDetail read_bot_detail(const std::filesystem::path& root, std::string_view id);

// Removes the bot's whole folder; links inside are removed, their targets left. Throws BotError.
void delete_bot_folder(const std::filesystem::path& root, std::string_view id);

}  // namespace vesk::desktop::bots
