// The program's own skill that a bot's Claude turn reads from `.claude/skills/vesk`: how to call
// the bot tools through `--cli` from the shell, what they are for, and each tool's arguments.
#pragma once

#include <filesystem>
#include <string>

namespace vesk::desktop::bots {

std::string bot_skill_text(const std::filesystem::path& program);

// Writes the skill into the bot folder's `.claude/skills/vesk`. Throws NoFollowError.
void write_bot_skill(const std::filesystem::path& bot_folder, const std::filesystem::path& program);

}  // namespace vesk::desktop::bots
