// The front end's commands of a bot's settings in `bot.json`: its allowed command patterns, its
// approval mode, its default project and its setup (engine, model, team). Each resolves the bot
// with `existing_bot_folder` and fails with the BotError of the first failing step; the changes
// hold the bot.json lock from reading the file to writing it. Changing the approval mode answers
// only the main window.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// Needs the states BotsRoot and, for a default project, worktrees::RegisteredRepos.
void register_settings_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
